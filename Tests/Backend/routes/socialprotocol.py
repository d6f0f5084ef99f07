"""A small page that speaks the social overlay's page protocol in a real browser, for the protocol's own tests (the
backend's full social page lives elsewhere): GET /overlay-test/social-protocol asks "getVersion", registers its state
listener through "onStatesListenerUpdated" (again until the host knows the page), keeps what every push names
and the first message of each document, then
asks "getFeatures" and sends one "display-update" intent. It reports what it holds to /control/overlay/pages after
each step."""
from aiohttp import web

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Social protocol</title></head><body><script>
(function () {
  var seen = {page: location.pathname, version: null, features: null, pushes: [], documents: {}, intent: null,
              registered: false, errors: []};
  function report() {
    fetch('/control/overlay/pages', {method: 'POST', body: JSON.stringify(seen), keepalive: true});
  }
  function wait(ms) { return new Promise(function (done) { setTimeout(done, ms); }); }
  function call(name, args) { return window.social[name].apply(window.social, args); }
  var firstPush = null;
  var pushed = new Promise(function (done) { firstPush = done; });
  window.tav.addStateListener(function (messages) {
    messages.forEach(function (message) {
      seen.pushes.push({name: message.name, reason: message.reason});
      if (!(message.name in seen.documents)) seen.documents[message.name] = message;
    });
    report();
    firstPush();
  });
  // Until the host knows the page: for two minutes at least, since a loaded machine's host can take well past 10 s.
  async function register() {
    for (var attempt = 0; attempt < 1200; ++attempt) {
      try {
        await call('onStatesListenerUpdated', [1, ['account', 'application', 'friends', 'presence']]);
        return true;
      } catch (e) {
        await wait(100);
      }
    }
    return false;
  }
  (async function () {
    try {
      // One value resolves as itself.
      seen.version = await call('getVersion', []);
      seen.registered = await register();
      report();
      await pushed;
      seen.features = await call('getFeatures', []);
      seen.intent = await call('sendIntent', [{feature: 'application', name: 'display-update', payload: {}}]);
    } catch (e) {
      seen.errors.push(String(e));
    }
    report();
  })();
})();
</script></body></html>"""


def setup(app, state):
    async def social_protocol(request):
        return web.Response(text=PAGE, content_type="text/html")

    app.router.add_get("/overlay-test/social-protocol", social_protocol, name="overlay-test-social-protocol")
    return []
