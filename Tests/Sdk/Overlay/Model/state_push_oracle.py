#!/usr/bin/env python3
"""The state pushes of a randomized run, checked outside the library: Python's json reads every push text, jsonschema
(draft-04) validates each message against its document's schema with member order as the schema lists it, and the
JavaScript page model (node) applies every push and compares its view with the delivered copy.

usage: state_push_oracle.py <test program> <schema file> <page model>
"""
import json
import os
import subprocess
import sys
import tempfile

import jsonschema

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from overlay_model_schemas import Pairs, check_order, run_dumping_test  # noqa: E402


def main():
    program, schema_path, page_model = sys.argv[1:4]
    with open(schema_path, encoding="utf-8") as handle:
        root = json.load(handle)
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        dump = os.path.join(folder, "state-pushes.tsv")
        if not run_dumping_test(program, "StatePushTest.RandomizedRunsStayValidAndDumpForThePageModel",
                                "TAV_STATE_PUSH_DUMP", dump):
            return 1
        messages = 0
        with open(dump, encoding="utf-8") as handle:
            for line in handle:
                kind, _, text = line.rstrip("\n").split("\t", 2)
                if kind != "push" or not text:
                    continue
                ordered = json.loads(text, object_pairs_hook=Pairs)
                for message, plain in zip(ordered, json.loads(text)):
                    messages += 1
                    model = "doc." + plain["name"]
                    schema = {"definitions": root["definitions"], "$ref": "#/definitions/" + model}
                    for error in jsonschema.Draft4Validator(schema).iter_errors(plain):
                        problems.append("%s: %s" % (model, error.message))
                    check_order(message, schema, root, model, problems)
        page = subprocess.run(["node", page_model, dump], capture_output=True, text=True)
        print(page.stdout[-4000:], page.stderr[-2000:])
        if page.returncode != 0:
            problems.append("the page model disagrees")
    for problem in problems[:40]:
        print(problem)
    print("%d messages, %d problems" % (messages, len(problems)))
    return 1 if problems or not messages else 0


if __name__ == "__main__":
    sys.exit(main())
