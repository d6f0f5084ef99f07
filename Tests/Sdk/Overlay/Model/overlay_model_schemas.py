#!/usr/bin/env python3
"""The overlay model table's JSON, checked outside the library: Python's json reads every record the table test
writes, jsonschema (draft-04) validates it against the schema written from the records' tables, and the raw text's
member order is the order of the schema's properties.

usage: overlay_model_schemas.py <test program> <schema file>
"""
import json
import os
import subprocess
import sys
import tempfile

import jsonschema


class Pairs(list):
    """An object's members as (key, value) pairs, in the text's order."""


def resolve(schema, root):
    while "$ref" in schema:
        schema = root["definitions"][schema["$ref"].rsplit("/", 1)[1]]
    return schema


def check_order(value, schema, root, where, problems):
    schema = resolve(schema, root)
    if isinstance(value, Pairs):
        order = list(schema.get("properties", {}))
        keys = [key for key, _ in value]
        positions = [order.index(key) for key in keys if key in order]
        if positions != sorted(positions) or len(positions) != len(keys):
            problems.append("%s: members %s, table order %s" % (where, keys, order))
        for key, member in value:
            if key in schema.get("properties", {}):
                check_order(member, schema["properties"][key], root, where + "/" + key, problems)
    elif isinstance(value, list):
        for index, element in enumerate(value):
            check_order(element, schema.get("items", {}), root, "%s/%d" % (where, index), problems)


def run_dumping_test(program, test, variable, dump):
    """Runs one test of the program with the dump variable set; False (having said why) when it fails."""
    run = subprocess.run([program, "--gtest_filter=" + test], env=dict(os.environ, **{variable: dump}),
                         capture_output=True, text=True)
    if run.returncode != 0:
        print(run.stdout[-4000:], run.stderr[-4000:])
        print("%s failed" % test)
    return run.returncode == 0


def main():
    program, schema_path = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as handle:
        root = json.load(handle)
    with tempfile.TemporaryDirectory() as folder:
        dump = os.path.join(folder, "overlay-models.tsv")
        if not run_dumping_test(program, "OverlayModelTest.RecordsWriteThePagesTextAndMatchTheirSchemas",
                                "TAV_OVERLAY_MODEL_DUMP", dump):
            return 1
        with open(dump, encoding="utf-8") as handle:
            rows = [line.rstrip("\n").split("\t", 1) for line in handle if line.strip()]
    if not rows:
        print("the dump is empty")
        return 1
    problems = []
    for model, text in rows:
        if model not in root["definitions"]:
            problems.append("%s: no schema" % model)
            continue
        schema = {"definitions": root["definitions"], "$ref": "#/definitions/" + model}
        document = json.loads(text)
        for error in jsonschema.Draft4Validator(schema).iter_errors(document):
            problems.append("%s %s: %s" % (model, text, error.message))
        check_order(json.loads(text, object_pairs_hook=Pairs), schema, root, model, problems)
    for problem in problems:
        print(problem)
    print("%d records, %d problems" % (len(rows), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
