#!/usr/bin/env python3
"""Validates JSON documents against one of the package's schemas (schema/*.schema.json).

usage: validate_json.py SCHEMA_FILE DOCUMENT_FILE...

A document file "-" is read from standard input. The schemas beside SCHEMA_FILE are what its
references name; nothing is fetched. Exits 0 when every document is valid, 1 naming each error
otherwise, 2 on bad usage or an invalid schema.
"""
import json
import pathlib
import sys

import jsonschema


def load(path):
    if path == "-":
        return json.load(sys.stdin)
    with open(path, encoding="utf-8") as stream:
        return json.load(stream)


def make_validator(schema, uri, store):
    # jsonschema 4.18 and later resolve references through the referencing library; Debian 12's
    # 4.10 through RefResolver.
    try:
        import referencing
        import referencing.jsonschema
    except ImportError:
        resolver = jsonschema.RefResolver(base_uri=uri, referrer=schema, store=store)
        return jsonschema.Draft202012Validator(schema, resolver=resolver)
    registry = referencing.Registry().with_resources(
        (each_uri, referencing.jsonschema.DRAFT202012.create_resource(each))
        for each_uri, each in store.items())
    return jsonschema.Draft202012Validator({"$ref": uri}, registry=registry)


def main(arguments):
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    schema_path = pathlib.Path(arguments[0]).resolve()
    store = {}
    for each in schema_path.parent.glob("*.schema.json"):
        schema = load(str(each))
        jsonschema.Draft202012Validator.check_schema(schema)
        store[each.as_uri()] = schema
    schema = store.get(schema_path.as_uri())
    if schema is None:
        print(f"no schema {schema_path}", file=sys.stderr)
        return 2
    validator = make_validator(schema, schema_path.as_uri(), store)
    failed = False
    for path in arguments[1:]:
        for error in sorted(validator.iter_errors(load(path)), key=lambda e: list(e.absolute_path)):
            location = "/".join(str(step) for step in error.absolute_path)
            print(f"{path}: /{location}: {error.message}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
