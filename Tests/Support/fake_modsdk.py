#!/usr/bin/env python3
"""A stand-in for the ModSdk program in the Mods tests. Its first two arguments come from the settings' argument
text: the file it appends to and what it does. It appends {"event": "start", "argv": [...], "pid": pid} (its whole
argument vector after the script), then, after an optional pause, {"event": "end"}, and exits with the chosen code.
What it does: "CODE" or "CODE/SECONDS" (exit code, pause), or "kill" (ends itself by SIGKILL)."""
import json
import os
import signal
import sys
import time


def note(path, record):
    with open(path, "a", encoding="utf-8") as out:
        out.write(json.dumps(record) + "\n")


def main():
    path, action = sys.argv[1], sys.argv[2]
    note(path, {"event": "start", "argv": sys.argv[1:], "pid": os.getpid()})
    if action == "kill":
        os.kill(os.getpid(), signal.SIGKILL)
    code, _, pause = action.partition("/")
    if pause:
        time.sleep(float(pause))
    note(path, {"event": "end"})
    sys.exit(int(code))


main()
