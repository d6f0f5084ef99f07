"""The small pages the overlay's browsers load: each carries its steps (a JSON list in the element "tav-steps":
{"call": name, "args": [...]} into one bridge object, {"navigate": url}, {"status": n} reports that only a test host
plays) and a script that plays them in a real browser and reports what the page saw (the bootstrap's host properties,
each reply) to /control/overlay/pages, which lists the reports. A plain-HTTP site of its own (state.elsewhere_url)
serves /elsewhere, a page of another origin that calls "receipt". /social is the social overlay's page: it reports
the query it was loaded with and whether the host's start-up script (window.tav) and bootstrap (deveru) ran, asks for
the friends and platform-requests features, keeps its friends document from the pushes and logs each friend as it
then holds it ("social overlay: friends <name> (<type>)", an accepted friend's type as "friends")
and carries out each platform request on the backend's friend graph for the page's account, answering it with
"request-result". It also sends the intents /control/overlay/social/intent names for its account (those marked "when":
"lobby" once its game-info says it is in a lobby) and logs each pending game invite by its sender's name. A steps page
may stall (stalled_steps_page): its held requests are listed by /control/overlay/stalled until the backend is
cleared; a "flood" step makes many calls at once and reports how they settled."""
import asyncio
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
    if ('flood' in step) {
      // {"call", "count"}: that many calls at once, then the next step once every one has settled; how many settled
      // each way is window.tavFlood meanwhile and reported at the end.
      chain = chain.then(function () {
        var target = window[object], count = step.flood.count;
        var flood = window.tavFlood = seen.flood = {sent: count, ok: 0, failed: 0};
        return new Promise(function (done) {
          function settle(good) {
            if (good) ++flood.ok; else ++flood.failed;
            if (flood.ok + flood.failed < count) return;
            report();
            done();
          }
          for (var i = 0; i < count; ++i)
            target[step.flood.call]().then(function () { settle(true); }, function () { settle(false); });
        });
      });
      return;
    }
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


def steps_text(title, bridge_object, steps, body=""):
    data = json.dumps(steps).replace("</", "<\\/")
    return ("<!doctype html><html><head><meta charset=\"utf-8\"><title>" + html.escape(title) + "</title></head><body>"
            + body + "<script type=\"application/json\" id=\"tav-steps\" data-object=\"" + html.escape(bridge_object)
            + "\">" + data + "</script><script>" + PLAYER + "</script></body></html>")


def steps_page(title, bridge_object, steps, status=200, body=""):
    """A page that plays steps into window.<bridge_object>; body is more HTML before the steps."""
    return web.Response(status=status, text=steps_text(title, bridge_object, steps, body), content_type="text/html")


async def hold(state, path):
    """Holds a request until the backend is cleared (ten minutes at most); /control/overlay/stalled lists it."""
    release = state.stall_release
    state.stalled.append(path)
    try:
        await asyncio.wait_for(release.wait(), 600)
    except asyncio.TimeoutError:
        pass
    finally:
        state.stalled.remove(path)


async def stalled_steps_page(request, state, stall, title, bridge_object, steps):
    """A steps page that stalls as asked: "headers" never answers, "body" sends the page but never ends it (its
    document never finishes parsing), "image" holds one image of it; None serves it whole."""
    if stall == "headers":
        await hold(state, request.path)
        return web.Response(status=503)
    if stall == "body":
        response = web.StreamResponse(headers={"Content-Type": "text/html"})
        await response.prepare(request)
        await response.write(steps_text(title, bridge_object, steps).replace("</body></html>", "").encode())
        await hold(state, request.path)
        return response
    body = "<img src=\"/overlay-test/never.png\">" if stall == "image" else ""
    return steps_page(title, bridge_object, steps, body=body)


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
  // A collection document kept as the pushes change it (an update carries only what changed); each entry the push
  // touched, as the page then holds it, goes to shown.
  function applyCollection(held, message, shown) {
    if (message.state) Object.keys(held).forEach(function (key) { delete held[key]; });
    (message.remove || []).forEach(function (key) { delete held[key]; });
    (message.state || []).concat(message.add || [], message.update || []).forEach(function (entry) {
      var kept = held[entry.key] || {};
      Object.keys(entry).forEach(function (member) { kept[member] = entry[member]; });
      held[entry.key] = kept;
      shown(kept);
    });
  }
  // The friends the page shows, the game it is shown, and the invites its player received.
  var friends = {};
  var gameInfo = {};
  var invites = {};
  function applyDocuments(message) {
    if (message.name === 'friends') {
      applyCollection(friends, message, function (friend) {
        if (!friend.displayName) return;
        log('social overlay: friends ' + friend.displayName + ' (' + ({accepted: 'friends'}[friend.type] || friend.type) + ')');
      });
    }
    if (message.name === 'game-info' && message.state) {
      Object.keys(message.state).forEach(function (member) { gameInfo[member] = message.state[member]; });
    }
    if (message.name === 'pending-game-invites') {
      applyCollection(invites, message, function (invite) {
        log('social overlay: pending game invite from ' + (invite.displayName || '?'));
      });
    }
  }
  // Intents a test or the sample names for this page's account, sent once the page's game allows them ("when":
  // "lobby": once its game-info says it is in a lobby).
  var queued = [];
  function sendQueued() {
    queued = queued.filter(function (item) {
      if (item.when === 'lobby' && !gameInfo.isLobby) return true;
      window.social.sendIntent(item.intent).then(
        function () { log('social overlay: sent ' + item.intent.name); },
        function () { log('social overlay: ' + item.intent.name + ' refused'); });
      return false;
    });
  }
  if (seen.query.accountId) {
    setInterval(function () {
      fetch('/control/overlay/social/intent?accountId=' + encodeURIComponent(seen.query.accountId))
        .then(function (answer) { return answer.json(); })
        .then(function (items) { queued = queued.concat(items); sendQueued(); }, function () {});
    }, 250);
  }
  if (window.tav && window.tav.addStateListener) {
    window.tav.addStateListener(function (messages) {
      document.getElementById('state').textContent = JSON.stringify(messages);
      (messages || []).forEach(function (message) {
        applyDocuments(message);
        // Only a collection's state is a list: a single record's (account-info, game-info) has no concat, and
        // throwing here would drop the rest of the push, an initialization's game-info and invites among them.
        if (message.name !== 'pending-platform-requests') return;
        var entries = (message.state || []).concat(message.add || [], message.update || []);
        entries.forEach(function (entry) {
          if (answered[entry.id]) return;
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
  // The page's features, asked for until the host knows the page: for two minutes at least, since a loaded
  // machine's host can take well past 10 s to know it.
  (function register(attempt) {
    if (!window.social || attempt > 1200) return;
    window.social.onStatesListenerUpdated(1, ['account', 'application', 'friends', 'presence', 'platform-requests',
                                              'game'])
      .catch(function () { setTimeout(function () { register(attempt + 1); }, 100); });
  })(0);
})();
"""


def setup(app, state):
    state.overlay_reports = []
    state.clear_hooks.append(state.overlay_reports.clear)
    add_report_routes(app, state.overlay_reports)

    # Requests held by stalled pages, let go when the backend is cleared.
    state.stalled = []
    state.stall_release = asyncio.Event()

    def release_stalls():
        state.stall_release.set()
        state.stall_release = asyncio.Event()

    state.clear_hooks.append(release_stalls)

    async def never(request):
        await hold(state, request.path)
        return web.Response(status=404)

    async def stalled(request):
        return web.json_response(state.stalled)

    app.router.add_get("/overlay-test/never.png", never, name="overlay-test-never")
    app.router.add_get("/control/overlay/stalled", stalled, name="control-overlay-stalled")

    async def social(request):
        return web.Response(text="<!doctype html><html><head><meta charset=\"utf-8\"><title>Social</title></head><body>"
                                 "<pre id=\"state\"></pre><script>" + SOCIAL + "</script></body></html>",
                            content_type="text/html")

    app.router.add_get("/social", social, name="overlay-social")

    # Intents for a page to send, by the page's account: {"accountId", "intent", "when"?}; the page takes them.
    state.social_intents = {}
    state.clear_hooks.append(state.social_intents.clear)

    async def add_intent(request):
        try:
            body = json.loads(await request.text())
        except ValueError:
            return web.json_response({"error": "unreadable"}, status=400)
        if not isinstance(body, dict) or not isinstance(body.get("intent"), dict) or not body.get("accountId"):
            return web.json_response({"error": "accountId and intent"}, status=400)
        state.social_intents.setdefault(body["accountId"], []).append(
            {"intent": body["intent"], "when": body.get("when")})
        return web.json_response({})

    async def take_intents(request):
        return web.json_response(state.social_intents.pop(request.query.get("accountId", ""), []))

    app.router.add_post("/control/overlay/social/intent", add_intent, name="control-overlay-social-intent-add")
    app.router.add_get("/control/overlay/social/intent", take_intents, name="control-overlay-social-intent")
    return []


def setup_elsewhere(app, state):
    async def elsewhere(request):
        receipt = {"TransactionId": "tx-elsewhere", "TransactionState": "PURCHASED", "Offers": []}
        return steps_page("Elsewhere", "purchaseflow", [{"call": "receipt", "args": [receipt]},
                                                         {"call": "requestclose", "args": ["WasSuccessful"]}])

    app.router.add_get("/elsewhere", elsewhere, name="overlay-elsewhere")
    add_report_routes(app, state.overlay_reports)
