#!/usr/bin/env python3
"""What a backend sees after an outage: a crowd of clients whose push connections dropped together, simulated from
the library's reconnect and presence-refresh rules (the "Messaging.VellConnect" and "PresenceClient" defaults).

  reconnect-sim.py [--clients N] [--admit R] [--outage S] [--rule jittered|lockstep] [--seed X] --summary
  reconnect-sim.py [--clients N] [--admit R] [--outage S] --plot FILE.svg
  (--interval I and --period P stand for FailedConnectionDelayIntervalSeconds and PresenceAutoUpdateInSeconds)

Every push connection drops at time 0; for S seconds (the outage) every reconnect fails; afterwards the front end
admits at most R new connections in any second and turns the others away (each a failed attempt). A client that
failed its k-th attempt (k from 0) waits its delay D(k) = min(max(k * 2.5, 1) * I, 180) seconds (I = 5):
  jittered (the library): the first reconnect after the drop at a random point of the first delay (0 to I), each
    later wait drawn from [D(k) / 2, D(k)]; once connected, the first presence refresh at a random point of the
    period (P = 60 s; the refreshes then keep that phase).
  lockstep (the rule before): the first reconnect on the next tick, each later wait exactly D(k); the first refresh
    a whole period after the reconnect.
--summary prints one JSON line: the largest share of all reconnect attempts in any 1 s window (and that window's
attempts per client), the seconds from the end of the outage until 99 % are connected and until 99 % have refreshed
their presence, and the largest share of those refreshes in any 1 s window. --plot writes the attempts and the
refreshes per second of both rules as an SVG, with the admission rate (made with the standard library alone).
"""
import argparse
import json
import math
import random
import sys

MULTIPLIER, LONGEST = 2.5, 180.0
BIN = 0.01


class Rules:
    """The configuration's figures: the first reconnect delay and the presence refresh period, in seconds."""
    interval = 5.0
    period = 60.0


def delay(attempt):
    return min(max(attempt * MULTIPLIER, 1.0) * Rules.interval, LONGEST)


def simulate(clients, admit, outage, rule, seed, horizon=1800.0):
    """(attempt times, connect times, refresh times) of one run, the refreshes the first after each reconnect."""
    rnd = random.Random(seed)
    jittered = rule == "jittered"
    bins = {}

    def schedule(at, attempt):
        bins.setdefault(int(at / BIN), []).append((at, attempt))

    for _ in range(clients):
        schedule(rnd.uniform(0.0, Rules.interval) if jittered else 0.0, 0)
    attempts, connected = [], []
    window = []  # admitted times within the last second, oldest first
    first = 0
    index = 0
    last = int(horizon / BIN)
    while bins and index <= last:
        due = bins.pop(index, None)
        index += 1
        if not due:
            continue
        due.sort()
        for at, attempt in due:
            attempts.append(at)
            if at >= outage:
                while first < len(window) and window[first] <= at - 1.0:
                    first += 1
                if len(window) - first < admit:
                    window.append(at)
                    connected.append(at)
                    continue
            wait = delay(attempt)
            schedule(at + (wait * rnd.uniform(0.5, 1.0) if jittered else wait), attempt + 1)
    refreshed = sorted(at + (Rules.period * (1.0 - rnd.random()) if jittered else Rules.period) for at in connected)
    return attempts, connected, refreshed


def largest_window(times):
    """The most times within any 1 s."""
    times = sorted(times)
    best = start = 0
    for end, at in enumerate(times):
        while at - times[start] > 1.0:
            start += 1
        best = max(best, end - start + 1)
    return best


def after_outage(times, clients, outage, share=0.99):
    """Seconds from the end of the outage until share of the clients are in times; None when they never are."""
    needed = int(clients * share + 0.999999)
    return times[needed - 1] - outage if len(times) >= needed else None


def summary(clients, admit, outage, rule, seed):
    attempts, connected, refreshed = simulate(clients, admit, outage, rule, seed)
    peak = largest_window(attempts)
    return {"rule": rule, "clients": clients, "admit": admit, "outage": outage, "attempts": len(attempts),
            "connected": len(connected), "reconnect_share": peak / len(attempts),
            "reconnect_peak_per_client": peak / clients,
            "reconnect_t99": after_outage(sorted(connected), clients, outage),
            "presence_t99": after_outage(refreshed, clients, outage),
            "presence_share": largest_window(refreshed) / max(1, len(refreshed))}


def per_second(times, seconds):
    counts = [0] * seconds
    for at in times:
        if 0 <= at < seconds:
            counts[int(at)] += 1
    return counts


def plot(path, clients, admit, outage, seed):
    seconds = 480
    runs = {rule: simulate(clients, admit, outage, rule, seed) for rule in ("lockstep", "jittered")}

    def refreshes(first):
        """Every refresh within the plot: each client keeps the phase of its first one."""
        return [at + Rules.period * period for at in first for period in range(int(seconds / Rules.period) + 1)]

    series = [("lockstep: reconnects", per_second(runs["lockstep"][0], seconds), "#c0392b", ""),
              ("jittered: reconnects", per_second(runs["jittered"][0], seconds), "#2471a3", ""),
              ("lockstep: presence refreshes", per_second(refreshes(runs["lockstep"][2]), seconds), "#e59866", "4 3"),
              ("jittered: presence refreshes", per_second(refreshes(runs["jittered"][2]), seconds), "#76d7c4",
               "4 3")]
    decades = max(1, len(str(max(max(values) for _, values, _, _ in series))))
    width, height, left, right, up, down = 900, 440, 80, 20, 40, 50
    plot_w, plot_h = width - left - right, height - up - down

    def x(at):
        return left + plot_w * at / seconds

    def y(value):
        return up + plot_h * (1.0 - math.log10(max(value, 1)) / decades)

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" font-size="12">'
           % (width, height), '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="20" font-size="14">%s clients, a %d s outage, then %s new connections/s admitted: '
           'requests per second (log scale)</text>' % (left, format(clients, ","), outage, format(admit, ","))]
    out.append('<rect x="%.1f" y="%d" width="%.1f" height="%d" fill="#f2f2f2"/>' % (x(0), up, x(outage) - x(0),
                                                                                   plot_h))
    out.append('<text x="%.1f" y="%d" text-anchor="middle">outage</text>' % ((x(0) + x(outage)) / 2, up - 4))
    for decade in range(decades + 1):
        value = 10 ** decade
        out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#ddd"/>' % (left, width - right, y(value),
                                                                                 y(value)))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>' % (left - 6, y(value) + 4,
                                                                          format(value, ",")))
    for at in range(0, seconds + 1, 60):
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%d s</text>' % (x(at), height - down + 18, at))
    out.append('<line x1="%.1f" x2="%.1f" y1="%.1f" y2="%.1f" stroke="#27ae60" stroke-dasharray="2 2"/>'
               % (x(outage), width - right, y(admit), y(admit)))
    out.append('<text x="%.1f" y="%.1f" fill="#27ae60">admitted</text>' % (width - right - 60, y(admit) - 4))
    for row, (name, values, colour, dash) in enumerate(series):
        points = " ".join("%.1f,%.1f" % (x(at + 0.5), y(value)) for at, value in enumerate(values))
        out.append('<polyline fill="none" stroke="%s" stroke-width="1.5" stroke-dasharray="%s" points="%s"/>'
                   % (colour, dash, points))
        out.append('<rect x="%d" y="%d" width="250" height="16" fill="white" opacity="0.8"/>'
                   % (width - 305, up + 4 + 16 * row))
        out.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="%s" stroke-width="1.5" stroke-dasharray="%s"/>'
                   % (width - 300, width - 270, up + 14 + 16 * row, up + 14 + 16 * row, colour, dash))
        out.append('<text x="%d" y="%d">%s</text>' % (width - 264, up + 18 + 16 * row, name))
    out.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="black"/>' % (left, width - right, up + plot_h,
                                                                           up + plot_h))
    out.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="black"/>' % (left, left, up, up + plot_h))
    out.append("</svg>")
    with open(path, "w") as target:
        target.write("\n".join(out) + "\n")
    for rule, (attempts, connected, refreshed) in runs.items():
        print("%s: peak %d reconnects/s; 99%% connected %s s and refreshed %s s after the outage" % (
            rule, max(per_second(attempts, seconds)), after_outage(sorted(connected), clients, outage),
            after_outage(refreshed, clients, outage)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clients", type=int, default=1000000)
    parser.add_argument("--admit", type=int, default=None, help="new connections per second (default: 20 per 150)")
    parser.add_argument("--outage", type=float, default=60.0)
    parser.add_argument("--rule", choices=("jittered", "lockstep"), default="jittered")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--interval", type=float, default=Rules.interval)
    parser.add_argument("--period", type=float, default=Rules.period)
    parser.add_argument("--summary", action="store_true")
    parser.add_argument("--plot")
    given = parser.parse_args()
    Rules.interval, Rules.period = given.interval, given.period
    admit = given.admit if given.admit is not None else max(1, given.clients * 20 // 150)
    if given.plot:
        plot(given.plot, given.clients, admit, given.outage, given.seed)
    if given.summary:
        print(json.dumps(summary(given.clients, admit, given.outage, given.rule, given.seed)))
    if not given.plot and not given.summary:
        parser.error("--summary or --plot")
    return 0


if __name__ == "__main__":
    sys.exit(main())
