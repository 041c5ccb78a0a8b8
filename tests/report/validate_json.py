#!/usr/bin/python3
"""Validates JSON documents against a JSON Schema (formats are not checked).

Usage: validate_json.py SCHEMA INSTANCE...  Exit status 0 when every instance is valid, 1 when
one is not (its errors are printed), 2 when the schema itself is wrong.
"""
import json
import sys

import jsonschema


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    try:
        validator_class.check_schema(schema)
    except jsonschema.exceptions.SchemaError as error:
        print(f"{argv[1]}: {error.message}")
        return 2
    validator = validator_class(schema)
    status = 0
    for path in argv[2:]:
        with open(path, encoding="utf-8") as f:
            instance = json.load(f)
        for error in sorted(validator.iter_errors(instance), key=lambda e: list(e.path)):
            print(f"{path}: {'/'.join(map(str, error.path))}: {error.message}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
