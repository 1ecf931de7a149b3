#!/usr/bin/env python3
"""The console's documentation (docs/console.md): its lists of the routes and actions and of the
watch events' kinds are those of the tables in the code, and the event schema's kinds are the same
list.
Usage: lists_match_readme.py SOURCE_DIR"""
import json
import re
import sys
from pathlib import Path

root = Path(sys.argv[1])
readme = (root / "docs" / "console.md").read_text()
failures = []


def same(what, code, documented):
    if code != documented:
        failures.append(f"{what}: the code has {sorted(code)}, the README {sorted(documented)}")
    if not code:
        failures.append(f"{what}: no rows found in the code")


def table_after(heading):
    start = readme.index(heading)
    rows = []
    for line in readme[start:].splitlines()[1:]:
        if line.startswith("|"):
            rows.append([cell.strip() for cell in line.strip("|").split("|")])
        elif rows:
            break
    return rows[2:]


suffix = {"exact": "", "id": "ID", "action": "NAME"}
router = (root / "src/console/router.cpp").read_text()
code_routes = {(path + suffix[match], verb.upper(), access)
               for path, match, verb, access in re.findall(
                   r'\{"([^"]+)", PathMatch::(\w+), verb::(\w+), Access::(\w+), &\w+\}', router)}
readme_routes = {(row[0].strip("`"), row[1], row[2]) for row in table_after("Its routes")}
same("routes", code_routes, readme_routes)

needs = {"bundleId": '{"id": N}', "name": "name", "nothing": "none"}
actions = (root / "src/console/actions.cpp").read_text()
code_actions = {(name, needs[need]) for name, need in re.findall(r'\{"([\w-]+)", Needs::(\w+)', actions)}
readme_actions = {(row[0].strip("`"), "name" if '"name"' in row[1] else row[1].strip("`"))
                  for row in table_after("Actions, one table")}
same("actions", code_actions, readme_actions)

events = (root / "include/relay/us_container/events.h").read_text()
code_kinds = re.findall(r'\{WatchEvent::Kind::(\w+), "(\w+)"', events)
if any(kind != word for kind, word in code_kinds):
    failures.append(f"a kind's word is not its name: {code_kinds}")
words = [word for _, word in code_kinds]
listed = readme[readme.index("Watch events' kinds"):]
listed = listed[:listed.index(".\n")]
same("event kinds in the README", set(words), set(re.findall(r"`(\w+)`", listed.split(":", 1)[1])))
schema = json.loads((root / "schema/watch-event.schema.json").read_text())
same("event kinds in the schema", set(words), set(schema["properties"]["event"]["enum"]))

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
