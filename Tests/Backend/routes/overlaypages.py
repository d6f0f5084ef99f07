"""The small pages the overlay's browsers load: each carries its steps (a JSON list in the element "tav-steps":
{"call": name, "args": [...]} into one bridge object, {"navigate": url}, {"status": n} reports that only a test host
plays) and a script that plays them in a real browser and reports what the page saw (the bootstrap's host properties,
each reply) to /control/overlay/pages, which lists the reports. A plain-HTTP site of its own (state.elsewhere_url)
serves /elsewhere, a page of another origin that calls "receipt". /social is the social overlay's page: it reports
the query it was loaded with and whether the host's start-up script (window.tav) and bootstrap (deveru) ran, asks for
the friends and platform-requests features, keeps its friends document from the pushes and logs each friend as it
then holds it ("social overlay: friends <name> (<type>)", an accepted friend's type as "friends")
and carries out each platform request on the backend's friend graph for the page's account, answering it with
"request-result"."""
import html
import json

from aiohttp import web

PLAYER = """
(function () {
  var element = document.getElementById('tav-steps');
  var steps = JSON.parse(element.textContent);
  var object = element.getAttribute('data-object');
  var seen = {page: location.pathname, host: null, replies: []};
  try { seen.host = window.deveru.getHostProperties(); } catch (e) { seen.host = String(e); }
  function report() {
    fetch('/control/overlay/pages', {method: 'POST', body: JSON.stringify(seen), keepalive: true});
  }
  report();
  var chain = Promise.resolve();
  steps.forEach(function (step) {
    if ('navigate' in step) {
      chain = chain.then(function () { location.href = step.navigate; });
      return;
    }
    if (!('call' in step)) return;
    chain = chain.then(function () {
      var target = window[object];
      if (!target || typeof target[step.call] !== 'function') {
        seen.replies.push({call: step.call, ok: false, missing: true});
        return report();
      }
      return target[step.call].apply(target, step.args).then(
        function (values) { seen.replies.push({call: step.call, ok: true, values: values}); report(); },
        function () { seen.replies.push({call: step.call, ok: false}); report(); });
    });
  });
})();
"""


def steps_page(title, bridge_object, steps, status=200, body=""):
    """A page that plays steps into window.<bridge_object>; body is more HTML before the steps."""
    data = json.dumps(steps).replace("</", "<\\/")
    text = ("<!doctype html><html><head><meta charset=\"utf-8\"><title>" + html.escape(title) + "</title></head><body>"
            + body + "<script type=\"application/json\" id=\"tav-steps\" data-object=\"" + html.escape(bridge_object)
            + "\">" + data + "</script><script>" + PLAYER + "</script></body></html>")
    return web.Response(status=status, text=text, content_type="text/html")


def add_report_routes(app, reports):
    async def add_report(request):
        try:
            reports.append(json.loads(await request.text()))
        except ValueError:
            reports.append({"unreadable": True})
        return web.json_response({})

    async def list_reports(request):
        return web.json_response(reports)

    app.router.add_post("/control/overlay/pages", add_report, name="control-overlay-pages-add")
    app.router.add_get("/control/overlay/pages", list_reports, name="control-overlay-pages")


SOCIAL = """
(function () {
  var seen = {page: location.pathname, query: {}, tav: false, host: null};
  new URLSearchParams(location.search).forEach(function (value, name) { seen.query[name] = value; });
  seen.tav = !!(window.tav && typeof window.tav.notifyStateListeners === 'function');
  try { seen.host = window.deveru.getHostProperties(); } catch (e) { seen.host = String(e); }
  function post(report) {
    fetch('/control/overlay/pages', {method: 'POST', body: JSON.stringify(report), keepalive: true});
  }
  post(seen);
  function log(line) { post({page: location.pathname, log: line}); }
  // The player's side of a platform request, on the backend's friend graph.
  function carry(action, userId) {
    var graph = {sendInvite: 'invite', acceptInvite: 'accept', rejectInvite: 'reject', blockUser: 'block'}[action];
    if (!graph || !seen.query.accountId || !userId) return Promise.resolve(false);
    return fetch('/control/friends', {method: 'POST', body: JSON.stringify({action: graph, a: seen.query.accountId, b: userId})})
      .then(function (answer) { return answer.ok; }, function () { return false; });
  }
  var answered = {};
  // The page's friends document, kept as the pushes change it (an update carries only what changed).
  var friends = {};
  function applyFriends(message) {
    if (message.state) friends = {};
    (message.remove || []).forEach(function (key) { delete friends[key]; });
    (message.state || []).concat(message.add || [], message.update || []).forEach(function (entry) {
      var held = friends[entry.key] || {};
      Object.keys(entry).forEach(function (member) { held[member] = entry[member]; });
      friends[entry.key] = held;
      if (held.displayName) {
        log('social overlay: friends ' + held.displayName + ' (' + ({accepted: 'friends'}[held.type] || held.type) + ')');
      }
    });
  }
  if (window.tav && window.tav.addStateListener) {
    window.tav.addStateListener(function (messages) {
      document.getElementById('state').textContent = JSON.stringify(messages);
      (messages || []).forEach(function (message) {
        if (message.name === 'friends') applyFriends(message);
        var entries = (message.state || []).concat(message.add || [], message.update || []);
        entries.forEach(function (entry) {
          if (message.name !== 'pending-platform-requests' || answered[entry.id]) return;
          answered[entry.id] = true;
          var target = (entry.params && entry.params.target) || {};
          carry(entry.action, target.userId).then(function (ok) {
            log('social overlay: ' + entry.action + ' ' + target.displayName + (ok ? ' done' : ' failed'));
            window.social.sendIntent({feature: 'platform-requests', name: 'request-result',
                                      payload: {requestId: entry.id, action: entry.action, success: ok}});
          });
        });
      });
    });
  }
  // The page's features, asked for until the host knows the page.
  (function register(attempt) {
    if (!window.social || attempt > 100) return;
    window.social.onStatesListenerUpdated(1, ['account', 'application', 'friends', 'presence', 'platform-requests'])
      .catch(function () { setTimeout(function () { register(attempt + 1); }, 100); });
  })(0);
})();
"""


def setup(app, state):
    state.overlay_reports = []
    state.clear_hooks.append(state.overlay_reports.clear)
    add_report_routes(app, state.overlay_reports)

    async def social(request):
        return web.Response(text="<!doctype html><html><head><meta charset=\"utf-8\"><title>Social</title></head><body>"
                                 "<pre id=\"state\"></pre><script>" + SOCIAL + "</script></body></html>",
                            content_type="text/html")

    app.router.add_get("/social", social, name="overlay-social")
    return []


def setup_elsewhere(app, state):
    async def elsewhere(request):
        receipt = {"TransactionId": "tx-elsewhere", "TransactionState": "PURCHASED", "Offers": []}
        return steps_page("Elsewhere", "purchaseflow", [{"call": "receipt", "args": [receipt]},
                                                         {"call": "requestclose", "args": ["WasSuccessful"]}])

    app.router.add_get("/elsewhere", elsewhere, name="overlay-elsewhere")
    add_report_routes(app, state.overlay_reports)
