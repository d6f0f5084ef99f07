#!/usr/bin/env python3
"""Runs the sample's two runs (scripts/run-sample.sh) on a build tree that holds it, against the local backend, and
checks that a healthy run stays quiet: every feature works, no run logs an Error, each logs at most the given
number of Warnings, none of them from the Linux layers, and no Warning repeats as a per-tick or per-call line would.
  check-sample-warnings.py <source root> <build tree> <most Warnings per run>"""
import collections
import os
import re
import subprocess
import sys

# Categories of the platform layers below the services: a Warning there is this port's own, never the game's.
LINUX_LAYERS = ("LogGenericPlatformMisc", "LogGenericPlatformTime", "LogHAL", "LogWindows", "LogPaths",
                "LogPlatformFile", "LogThreadingWindows", "LogFileManager")
# A line said more often than this in two runs is a flood, not an event of the sample's.
MOST_REPEATS = 20
# An analytics flush slower than 1 ms (on a loaded machine, its thread was only preempted) lists its payload's
# events, a Warning line each: the listing is that one Warning's, counted with it.
FLUSH_LISTING = re.compile(r"^\[LogAnalytics\] Warning:     \S+,\d+$", re.M)
# Each run's first Warning: the sample points the library at the local backend.
RUN_START = re.compile(r"^\[LogTAV\] Warning: SDKConfigUrl=", re.M)


def listing_lines_per_run(stderr, runs):
    """How many of each run's Warning lines list a flush's events; none when the runs cannot be told apart."""
    starts = [match.start() for match in RUN_START.finditer(stderr)]
    if len(starts) != runs:
        return [0] * runs
    ends = starts[1:] + [len(stderr)]
    return [len(FLUSH_LISTING.findall(stderr, start, end)) for start, end in zip(starts, ends)]


def main():
    source, tree, most = sys.argv[1], os.path.abspath(sys.argv[2]), int(sys.argv[3])
    env = dict(os.environ, TAV_SAMPLE_TREE=tree)
    run = subprocess.run([os.path.join(source, "scripts/run-sample.sh")], cwd=source, env=env,
                         capture_output=True, text=True, errors="replace", timeout=900)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    failures = []
    if run.returncode != 0:
        failures.append("the sample failed (exit status %d)" % run.returncode)
    summaries = re.findall(r"the SDK logged (\d+) errors and (\d+) warnings", run.stdout)
    if len(summaries) != 2:
        failures.append("%d run summaries instead of 2" % len(summaries))
    listings = listing_lines_per_run(run.stderr, len(summaries))
    for index, ((_, warnings), listing) in enumerate(zip(summaries, listings)):
        counted = int(warnings) - listing
        if listing:
            print("check-sample-warnings: run %d: %d lines listing a slow analytics flush's events count as its one "
                  "Warning" % (index + 1, listing))
        if counted > most:
            failures.append("run %d logged %d warnings, more than %d" % (index + 1, counted, most))
    lines = re.findall(r"^\[(\w+)\] Warning: (.*)$", FLUSH_LISTING.sub("", run.stderr), re.M)
    for category, text in re.findall(r"^\[(\w+)\] (?:Error|Fatal): (.*)$", run.stderr, re.M):
        failures.append("an Error in a healthy run: [%s] %s" % (category, text))
    for category, text in lines:
        if category in LINUX_LAYERS:
            failures.append("a Linux layer warned: [%s] %s" % (category, text))
    # Ids, addresses and counts differ between repetitions of one line.
    shapes = collections.Counter(re.sub(r"0x[0-9a-fA-F]+|[0-9a-f]{8,}|\d+", "#", text) for _, text in lines)
    for shape, count in shapes.items():
        if count > MOST_REPEATS:
            failures.append("said %d times: %s" % (count, shape))
    for failure in failures:
        print("check-sample-warnings: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
