#!/usr/bin/env python3
"""The example host's shell, run as a script and as a person would.

usage: shell_test.py PROGRAM SCHEMA_DIR BUNDLE_DIR WORK_DIR commands|console|hostile|terminal [TRANSCRIPT]

commands: every command in a table, through -c and through standard input, as text and as JSON
(each document valid against shell-reply.schema.json), with its exit status and its effect.
console:  a console beside the shell sees each change the shell makes (an event in its stream and
          its snapshot), and the shell sees each change made through the console; an update runs the
          new build of a replaced file (RELAY_SHELL_BUILDS: two builds of one bundle), watched or not.
hostile:  lines that are too long, control characters, invalid UTF-8, bad patterns and filters are
          refused with their reason; the host goes on and ends normally.
terminal: under tmux: a prompt, Tab completion, history with the up arrow, Ctrl-C ending log -f,
          Ctrl-D quitting; the host then ends with status 0. With TRANSCRIPT, the pane is written there.
"""
import http.client
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "support"))
import validate_json  # noqa: E402

# Only a hang becomes a failure at these; nothing waits for them to pass.
DEADLINE = 30.0

PROGRAM, SCHEMA_DIR, BUNDLE_DIR, WORK_DIR = (pathlib.Path(each).resolve() for each in sys.argv[1:5])
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)
    return condition


def validator():
    store = {}
    for each in SCHEMA_DIR.glob("*.schema.json"):
        store[each.resolve().as_uri()] = json.loads(each.read_text())
    uri = (SCHEMA_DIR / "shell-reply.schema.json").resolve().as_uri()
    return validate_json.make_validator(store[uri], uri, store)


VALIDATOR = validator()


def documents(stdout, what):
    found = []
    for line in stdout.splitlines():
        document = json.loads(line)
        errors = [error.message for error in VALIDATOR.iter_errors(document)]
        check(not errors, f"{what}: {line[:200]} is valid: {errors}")
        found.append(document)
    return found


def run(text, stdin, extra):
    """Runs the shell on the commands `text` through -c, or on the lines `stdin` when given."""
    command = [str(PROGRAM), "shell", *extra]
    if stdin is None:
        return subprocess.run(command + ["-c", text], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=DEADLINE)
    return subprocess.run(command, input=stdin.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=DEADLINE)


def by_name(document, name):
    return [row for row in document.get("bundles", []) if row["name"] == name]


# name, commands, exit status, text on stdout (regex), text on stderr (regex), a check of the
# documents, extra options. The last command of a changing case lists the bundles, so that the
# effect is seen in the framework through a snapshot taken after it.
CASES = [
    ("lb", "lb", 0, r"^ID +STATE +NAME +FILE +FILTER\n0 +ACTIVE +system_bundle .*\n1 +ACTIVE +greeter +libex_greeter\.so +passes\n"
     r"(.*\n)*3 +INSTALLED +pro-reports +libex_pro_reports\.so +fails\n", r"^$",
     lambda d: len(d[0]["bundles"]) == 7 and by_name(d[0], "greeter")[0]["state"] == "ACTIVE", ()),
    ("lb_pattern", "lb *tools", 0, r"^ID.*\n2 +ACTIVE +linux-tools .*\n6 +INSTALLED +windows-tools .*\n$", r"^$",
     lambda d: [row["id"] for row in d[0]["bundles"]] == [2, 6], ()),
    ("stop", "stop greeter; lb greeter", 0, r"^greeter \(1\) is stopped\nID.*\n1 +RESOLVED +greeter ", r"^$",
     lambda d: by_name(d[1], "greeter")[0]["state"] == "RESOLVED", ()),
    ("start", "stop 1; start 1; lb greeter", 0, r"greeter \(1\) is active\nID.*\n1 +ACTIVE +greeter", r"^$",
     lambda d: d[1]["ok"] and by_name(d[2], "greeter")[0]["state"] == "ACTIVE", ()),
    ("start_file", "start libex_pro_reports.so; lb pro-reports", 0, r"pro-reports \(3\) is active\nID.*\n3 +ACTIVE", r"^$",
     lambda d: by_name(d[1], "pro-reports")[0]["state"] == "ACTIVE", ()),
    ("restart", "load example::IStorage; restart storage; lb storage; held", 0,
     r"storage \(4\) was stopped and started again\n.*\n4 +ACTIVE", r"^$",
     lambda d: by_name(d[2], "storage")[0]["state"] == "ACTIVE" and any(
         row["name"] == "example::IStorage" for row in d[3]["held"]), ()),
    ("install", "install libex_windows_tools.so; lb windows-tools", 0, r"windows-tools \(6\) is active\n", r"^$",
     lambda d: d[0]["bundle"] == 6 and by_name(d[1], "windows-tools")[0]["state"] == "ACTIVE", ()),
    ("install_outside", "install ../x.so", 1, r"^$", r"^error: \.\./x\.so is not a file of the bundle directory\n$",
     lambda d: not d[0]["ok"] and d[0]["status"] == 1, ()),
    ("uninstall", "uninstall welcome; lb welcome", 0, r"^welcome \(5\) is uninstalled\nID +STATE +NAME +FILE +FILTER\n$", r"^$",
     lambda d: d[1]["bundles"] == [], ()),
    ("update", "update greeter; lb greeter", 0, r"^greeter \(1\) was updated from libex_greeter\.so: its new build is bundle 7\nID.*\n7 +ACTIVE +greeter", r"^$",
     lambda d: (d[0]["bundle"], d[0]["previous"]) == (7, 1) and by_name(d[1], "greeter")[0]["id"] == 7, ()),
    ("headers", "headers greeter", 0, r"^HEADER +VALUE\n(.*\n)*bundle\.symbolic_name +ex_greeter\n", r"^$",
     lambda d: d[0]["headers"]["bundle.symbolic_name"] == "ex_greeter", ()),
    ("inspect", "inspect storage", 0, r"^ROLE +SERVICE +INTERFACES +FROM +HELD AS\nprovides +[0-9]+ +example::IStorage +\(service\.id=[0-9]+\)\n",
     r"^$", lambda d: d[0]["provides"][0]["heldAs"] != [], ()),
    ("services", "services example::IGreeter", 0, r"^ID +INTERFACES +BUNDLE +USED BY +HELD AS\n[0-9]+ +example::IGreeter +1 ", r"^$",
     lambda d: [row["interfaces"] for row in d[0]["services"]] == [["example::IGreeter"]], ()),
    ("services_filter", "services (objectclass=example::IStorage)", 0, r"example::IStorage +4 ", r"^$",
     lambda d: len(d[0]["services"]) == 2, ()),
    ("held", "held", 0, r"^HELD AS +SERVICE +INTERFACES +BUNDLE\n\(service\.id=", r"^$",
     lambda d: len(d[0]["held"]) >= 2, ()),
    ("load", "load example::IGreeter; held", 0, r"services held under example::IGreeter\n(.*\n)*example::IGreeter +[0-9]+ +example::IGreeter +1\n",
     r"^$", lambda d: any(row["name"] == "example::IGreeter" for row in d[1]["held"]), ()),
    ("unload", "load example::IGreeter; unload example::IGreeter; held", 0, r"nothing held under example::IGreeter now\n", r"^$",
     lambda d: all(row["name"] != "example::IGreeter" for row in d[2]["held"]), ()),
    ("unload_unknown", "unload nothing.held", 1, r"^$", r"^error: no services are held under nothing\.held\n$",
     lambda d: d[0]["status"] == 1, ()),
    ("reload", "reload; lb greeter", 0, r"^reloaded: [0-9]+ bundles recorded, [0-9]+ services held\n", r"^$",
     lambda d: by_name(d[1], "greeter")[0]["state"] == "ACTIVE", ()),
    ("unload_all", "unload-all; held; lb greeter", 0, r"every held service given back", r"^$",
     lambda d: d[1]["held"] == [] and by_name(d[2], "greeter")[0]["state"] == "RESOLVED", ()),
    ("explain", "explain pro-reports", 0, r"^pro-reports \(3\):\n(.*\n)*.*does not pass", r"^$",
     lambda d: d[0]["explanation"]["passes"] is False, ()),
    ("graph", "graph", 0, r"^digraph bundles {\n(.*\n)*}\n$", r"^$", lambda d: d[0]["graph"].startswith("digraph"), ()),
    ("log", "stop greeter; log -n 1", 0, r"\[info\] Shell: stop greeter: done\n$", r"^$",
     lambda d: d[1]["log"][-1]["message"] == "Shell: stop greeter: done", ()),
    ("log_bad", "log -n many", 2, r"^$", r"^error: log -n takes a count from 0 to 999999, not 'many'\n$",
     lambda d: d[0]["status"] == 2, ()),
    ("events_unwatched", "events", 1, r"^$", r"^error: events come from the watcher and the follower: run the shell with --watch, --console or --follow\n$",
     lambda d: d[0]["status"] == 1, ()),
    ("events_followed", "events", 0, r"^$", r"^$", lambda d: d[0]["events"] == [], ("--follow",)),
    ("events_watched", "events", 0, r"^installed libex_greeter\.so(.*\n)*started libex_greeter\.so \(greeter\)\n", r"^$",
     lambda d: {"installed", "started", "skipped"} <= {event["event"] for event in d[0]["events"]}, ("--watch",)),
    ("watched_stop_start", "stop greeter; start greeter; events; lb greeter", 0, r"greeter \([0-9]+\) is active\n", r"^$",
     lambda d: by_name(d[3], "greeter")[0]["state"] == "ACTIVE", ("--watch",)),
    ("watched_uninstall_refused", "uninstall greeter; lb greeter", 1, r"\n[0-9]+ +ACTIVE +greeter ",
     r"error: greeter \([0-9]+\): the watcher follows its file libex_greeter\.so: ",
     lambda d: d[0]["status"] == 1 and by_name(d[1], "greeter")[0]["state"] == "ACTIVE", ("--watch",)),
    ("watched_update", "update greeter; lb greeter", 0, r"^greeter \(([0-9]+)\) runs the current build of libex_greeter\.so already\nID.*\n\1 +ACTIVE +greeter ",
     r"^$", lambda d: d[0]["ok"] and "previous" not in d[0] and by_name(d[1], "greeter")[0]["id"] == d[0]["bundle"], ("--watch",)),
    ("help", "help", 0, r"^COMMAND +ARGUMENTS +WHAT IT DOES\nlb +\[PATTERN\] ", r"^$",
     lambda d: [row["name"] for row in d[0]["commands"]][:2] == ["lb", "start"], ()),
    ("help_one", "help restart", 0, r"^COMMAND.*\nrestart +ID\|NAME +stops and starts", r"^$",
     lambda d: len(d[0]["commands"]) == 1, ()),
    ("help_unknown", "help nothing", 2, r"^$", r"^error: no command 'nothing'; 'help' lists the commands\n$",
     lambda d: d[0]["status"] == 2, ()),
    ("unknown", "frobnicate; lb greeter", 2, r"^ID.*\n1 +ACTIVE", r"^error: unknown command 'frobnicate'; 'help' lists the commands\n$",
     lambda d: d[0]["status"] == 2 and d[1]["ok"], ()),
    ("arguments", "stop", 2, r"^$", r"^error: stop takes ID\|NAME, not 0 arguments\n$", lambda d: d[0]["status"] == 2, ()),
    ("no_bundle", "restart nothing", 1, r"^$", r"^error: no bundle named 'nothing'; ", lambda d: d[0]["status"] == 1, ()),
    ("first_failure", "stop nothing; frobnicate; lb greeter", 1, r"^ID", r"error: no bundle named(.*\n)*error: unknown command",
     lambda d: [doc["status"] for doc in d] == [1, 2, 0], ()),
    ("quit", "quit; stop greeter", 0, r"^$", r"^$", lambda d: len(d) == 1, ()),
    ("config_no_admin", "config list", 1, r"^$", r"^error: no ConfigurationAdmin service is registered ",
     lambda d: d[0]["status"] == 1, ()),
    ("config_misused", "config frobnicate", 2, r"^$",
     r"^error: config takes list, show PID, set PID KEY=VALUE\.\.\., or delete PID\n$", lambda d: d[0]["status"] == 2, ()),
    ("config_bad_assignment", "config set relay.test.x novalue", 2, r"^$", r"^error: 'novalue' is no KEY=VALUE; ",
     lambda d: d[0]["status"] == 2, ()),
    ("help_config", "help config", 0, r"^COMMAND.*\nconfig +list\|show PID\|set PID KEY=VALUE\.\.\.\|delete PID +the ", r"^$",
     lambda d: len(d[0]["commands"]) == 1, ()),
]

# With the ConfigurationAdmin bundle started beside the framework (skipped without one).
ADMIN = os.environ.get("RELAY_TEST_CONFIGURATION_ADMIN")
WITH_ADMIN = ("--framework-bundle", ADMIN or "")
CONFIG_CASES = [
    ("config_set_show", "config set relay.test.greeting count=5 text=hi tags=[1,2]; config show relay.test.greeting; config list",
     0, r"^relay\.test\.greeting is set\nKEY +VALUE\ncount +5\ntags +\[1,2\]\ntext +\"hi\"\nPID +FACTORY +PROPERTIES\n"
     r"relay\.test\.greeting +- +\{\"count\":5,\"tags\":\[1,2\],\"text\":\"hi\"\}\n$", r"^$",
     lambda d: d[1]["configuration"] == {"pid": "relay.test.greeting", "properties": {"count": 5, "tags": [1, 2], "text": "hi"}}
     and [c["pid"] for c in d[2]["configurations"]] == ["relay.test.greeting"], WITH_ADMIN),
    ("config_set_keeps", "config set relay.test.x a=1; config set relay.test.x b=true; config show relay.test.x", 0,
     r"KEY +VALUE\na +1\nb +true\n$", r"^$", lambda d: d[2]["configuration"]["properties"] == {"a": 1, "b": True}, WITH_ADMIN),
    ("config_set_refused", "config set relay.test.x a=1; config set relay.test.x a=2 b=null; config show relay.test.x", 1,
     r"KEY +VALUE\na +1\n$", r"^error: b is null, which no property can be\n$",
     lambda d: [x["status"] for x in d] == [0, 1, 0] and d[2]["configuration"]["properties"] == {"a": 1}, WITH_ADMIN),
    ("config_factory", "config set relay.test.pool~first size=4; config list", 0,
     r"relay\.test\.pool~first +relay\.test\.pool +\{\"size\":4\}\n", r"^$",
     lambda d: d[1]["configurations"][0]["factoryPid"] == "relay.test.pool", WITH_ADMIN),
    ("config_delete", "config set relay.test.x a=1; config delete relay.test.x; config show relay.test.x; config delete relay.test.x",
     1, r"relay\.test\.x is deleted\n$", r"^error: no configuration relay\.test\.x; 'config list' lists them\nerror: no configuration relay\.test\.x\n$",
     lambda d: [x["status"] for x in d] == [0, 0, 1, 1], WITH_ADMIN),
    ("config_files_watched", "config show relay.test.greeting; log -n 40", 0, r"^KEY +VALUE\ntext +\"from a file\"\n", r"^$",
     lambda d: d[0]["configuration"]["properties"] == {"text": "from a file"} and any(
         r["message"] == "Watcher installed configuration relay.test.greeting from config/relay.test.greeting.json"
         for r in d[1]["log"]), ("--watch",) + WITH_ADMIN),
]


def copy_bundles(name):
    directory = WORK_DIR / name
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    for each in BUNDLE_DIR.glob("*.so"):
        shutil.copy2(each, directory / each.name)
    os.chmod(directory, 0o755)
    if name.startswith("config_files"):
        (directory / "config").mkdir(mode=0o755)
        (directory / "config" / "relay.test.greeting.json").write_text('{"text": "from a file"}')
    return directory


def config_cases():
    """The cases with ConfigurationAdmin, when there is one and the host can start it."""
    if not ADMIN:
        print("no ConfigurationAdmin bundle: the config cases with one are left out", file=sys.stderr)
        return []
    usage = subprocess.run([str(PROGRAM), "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=DEADLINE).stdout.decode(errors="replace")
    if "--framework-bundle" not in usage:
        print("the host has no --framework-bundle: the config cases with one are left out", file=sys.stderr)
        return []
    return CONFIG_CASES


# The shell's section of the documentation.
README = SCHEMA_DIR.parent / "docs" / "example-host.md"
TIME = re.compile(r"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z")


def readme_part(start, end):
    text = README.read_text()
    return text[text.index(start) + len(start):text.index(end)]


def readme_table_test():
    """The README's command table is the shell's own, row for row."""
    result = run("help", None, ["--format", "json"])
    expected = [((row["name"] + " " + row["arguments"]).strip(), row["help"])
                for row in json.loads(result.stdout)["commands"]]
    rows = re.findall(r"^\| `([^`]+)` \| (.*) \|$", readme_part("## The shell", "<!-- shell transcript -->"),
                      re.M)
    listed = [(usage.replace("\\|", "|"), text.replace("\\|", "|")) for usage, text in rows]
    check(listed == expected, f"the README's command table is the shell's: {listed} != {expected}")


def update_without_file_test():
    """An update whose file is gone leaves the running build as it is."""
    directory = copy_bundles("update_without_file")
    host = Host("--bundles", str(directory), console=False)
    check(host.ask("lb greeter")["bundles"][0]["state"] == "ACTIVE", "greeter runs")
    (directory / "libex_greeter.so").unlink()
    answer = host.ask("update greeter")
    check(not answer["ok"] and answer["reason"].endswith("libex_greeter.so is gone; the bundle stays as it is"),
          f"an update without its file is refused: {answer}")
    listed = host.ask("lb greeter")["bundles"]
    check(listed and listed[0]["state"] == "ACTIVE" and listed[0]["id"] == 1, f"the old build runs on: {listed}")
    check(host.end() == 1, "the host ends with the failed update's status")


def commands_test():
    readme_table_test()
    update_without_file_test()
    for name, text, status, out, err, judge, extra in CASES + config_cases():
        options = list(extra)
        if "--watch" in options or name.startswith("config_files"):
            options += ["--bundles", str(copy_bundles(name))]
        for doors in ("-c", "stdin"):
            stdin = text.replace("; ", "\n") + "\n" if doors == "stdin" else None
            result = run(text, stdin, options)
            what = f"{name} through {doors}"
            stdout = result.stdout.decode(errors="replace")
            stderr = result.stderr.decode(errors="replace")
            check(result.returncode == status, f"{what}: status {result.returncode}, not {status}; {stderr}")
            check(re.search(out, stdout), f"{what}: stdout {stdout!r} matches {out!r}")
            check(re.search(err, stderr), f"{what}: stderr {stderr!r} matches {err!r}")
            result = run(text, stdin, options + ["--format", "json"])
            check(result.returncode == status, f"{what} as JSON: status {result.returncode}, not {status}")
            docs = documents(result.stdout.decode(), what)
            try:
                check(judge(docs), f"{what} as JSON: the documents show the effect: {docs}")
            except (IndexError, KeyError, TypeError) as error:
                check(False, f"{what} as JSON: {error!r} in {docs}")


class Host:
    """A shell with the console beside it, fed on standard input, answering in JSON."""

    def __init__(self, *extra, console=True):
        serve = ["--console", "0"] if console else []
        self.process = subprocess.Popen([str(PROGRAM), "shell", "--format", "json", *serve, *extra],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if not console:
            return
        line = self.process.stderr.readline().decode()
        found = re.search(r"console at (http://127\.0\.0\.1:([0-9]+)/)#token=([0-9a-f]+)", line)
        assert found, line
        self.base, self.port, self.token = found.group(1), int(found.group(2)), found.group(3)

    def ask(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()
        return documents(self.process.stdout.readline().decode(), line)[0]

    def get(self, path):
        request = urllib.request.Request(self.base + path.lstrip("/"),
                                         headers={"Authorization": "Bearer " + self.token})
        with urllib.request.urlopen(request, timeout=DEADLINE) as response:
            return json.loads(response.read())

    def act(self, action, body):
        request = urllib.request.Request(self.base + "api/actions/" + action, data=json.dumps(body).encode(),
                                         headers={"Authorization": "Bearer " + self.token,
                                                  "Content-Type": "application/json"}, method="POST")
        try:
            with urllib.request.urlopen(request, timeout=DEADLINE) as response:
                return json.loads(response.read())
        except urllib.error.HTTPError as error:
            return json.loads(error.read())

    def end(self, signal=False):
        """Ends the shell with SIGTERM, its input still open, or with the end of its input."""
        if signal:
            self.process.terminate()
        else:
            self.process.stdin.close()
        try:
            status = self.process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
            check(False, "the host ends")
        self.process.stdin.close()
        self.process.stdout.close()
        self.process.stderr.close()
        return status


class Stream:
    """The console's event stream, read line by line."""

    def __init__(self, port, token):
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=DEADLINE)
        self.connection.request("GET", "/api/events", headers={"Authorization": "Bearer " + token})
        self.response = self.connection.getresponse()

    def wait_for(self, kind, pattern):
        """The data of the first event of `kind` whose data matches `pattern`."""
        kind_seen = None
        while True:
            try:
                line = self.response.fp.readline().decode()
            except OSError:
                return None
            if not line:
                return None
            if line.startswith("event: "):
                kind_seen = line[len("event: "):].strip()
            elif line.startswith("data: ") and kind_seen == kind and re.search(pattern, line):
                return json.loads(line[len("data: "):])

    def close(self):
        self.connection.close()


def state_in_snapshot(host, name):
    for bundle in host.get("/api/snapshot")["bundles"]:
        if bundle.get("componentName") == name:
            return bundle["state"], bundle["id"]
    return None, None


def held_in_snapshot(host, name):
    return any(name in service["heldAs"] for service in host.get("/api/snapshot")["services"])


def bundle_is(name, state):
    """The console's snapshot shows the bundle `name` in `state` (None: not installed)."""
    return lambda host: state_in_snapshot(host, name)[0] == state


def held_is(name, held):
    return lambda host: held_in_snapshot(host, name) == held


# Each change in the shell, and what the console's snapshot shows afterwards.
UNWATCHED_CHANGES = [("stop greeter", bundle_is("greeter", "RESOLVED")), ("start greeter", bundle_is("greeter", "ACTIVE")),
                     ("restart storage", bundle_is("storage", "ACTIVE")), ("uninstall welcome", bundle_is("welcome", None)),
                     ("install libex_welcome.so", bundle_is("welcome", "ACTIVE")), ("update greeter", bundle_is("greeter", "ACTIVE")),
                     ("load example::IGreeter", held_is("example::IGreeter", True)),
                     ("unload example::IGreeter", held_is("example::IGreeter", False)),
                     ("reload", bundle_is("greeter", "ACTIVE")), ("unload-all", bundle_is("greeter", "RESOLVED")),
                     ("start greeter", bundle_is("greeter", "ACTIVE")), ("start storage", bundle_is("storage", "ACTIVE")),
                     ("start welcome", bundle_is("welcome", "ACTIVE"))]
# The watcher owns its files' bundles: stop, start, restart and update go through it.
WATCHED_CHANGES = [("stop greeter", bundle_is("greeter", "RESOLVED")), ("start greeter", bundle_is("greeter", "ACTIVE")),
                   ("restart storage", bundle_is("storage", "ACTIVE")), ("stop welcome", bundle_is("welcome", "RESOLVED")),
                   ("start libex_welcome.so", bundle_is("welcome", "ACTIVE")), ("update greeter", bundle_is("greeter", "ACTIVE")),
                   ("load example::IGreeter", held_is("example::IGreeter", True)),
                   ("unload example::IGreeter", held_is("example::IGreeter", False))]


def shell_state(host, name):
    listed = host.ask("lb " + name)["bundles"]
    return (listed[0]["state"], listed[0]["id"]) if listed else (None, None)


def shell_holds(host, name):
    return any(row["name"] == name for row in host.ask("held")["held"])


# Each change through the console's actions, by the body it takes, and what the shell shows afterwards.
REVERSE = [("stop", "greeter", lambda host: shell_state(host, "greeter")[0] == "RESOLVED"),
           ("start", "greeter", lambda host: shell_state(host, "greeter")[0] == "ACTIVE"),
           ("restart", "storage", lambda host: shell_state(host, "storage")[0] == "ACTIVE"),
           ("load-service", {"name": "example::IGreeter"}, lambda host: shell_holds(host, "example::IGreeter")),
           ("unload-service", {"name": "example::IGreeter"}, lambda host: not shell_holds(host, "example::IGreeter")),
           ("update", "greeter", lambda host: shell_state(host, "greeter")[0] == "ACTIVE"),
           ("reload", None, lambda host: shell_state(host, "greeter")[0] == "ACTIVE"),
           ("start-named", {"name": "libex_pro_reports.so"}, lambda host: shell_state(host, "pro-reports")[0] == "ACTIVE")]
UNWATCHED_REVERSE = REVERSE + [("uninstall", "welcome", lambda host: shell_state(host, "welcome")[0] is None),
                               ("unload", None, lambda host: host.ask("held")["held"] == [])]


def console_test():
    console_beside(UNWATCHED_CHANGES, UNWATCHED_REVERSE)
    console_beside(WATCHED_CHANGES, REVERSE, "--watch", "--bundles", str(copy_bundles("console_watched")))
    update_test()
    update_test("--watch")


def console_beside(changes, reverse, *extra):
    host = Host(*extra)
    stream = Stream(host.port, host.token)
    if extra:
        events = host.ask("events")["events"]
        check({"installed", "started"} <= {event["event"] for event in events},
              f"the shell has the watcher's events: {events}")
    # Each change in the shell: its record in the console's stream, its effect in the snapshot.
    for line, seen in changes:
        answer = host.ask(line)
        check(answer["ok"], f"{line}: done in the shell: {answer}")
        event = stream.wait_for("log", re.escape("Shell: " + line + ": done"))
        check(event is not None, f"{line}: the console's stream tells it")
        check(seen(host), f"{line}: the console's snapshot shows its effect: {host.get('/api/snapshot')['bundles']}")
    answer = host.ask("stop nothing")
    check(stream.wait_for("log", r"Shell: stop nothing: failed: no bundle named") is not None,
          "a failed change is told as failed in the console's stream")
    # And the reverse: each change through the console, its outcome in the console's stream, its
    # effect in the shell.
    for action, subject, seen in reverse:
        if isinstance(subject, str):
            body = {"id": state_in_snapshot(host, subject)[1]}
        else:
            body = subject or {}
        outcome = host.act(action, body)
        check(outcome["ok"], f"the console's {action} {body}: {outcome}")
        told = stream.wait_for("action", re.escape(f'"action":"{action}"'))
        check(told is not None and told["ok"], f"the console's stream tells its {action}: {told}")
        check(seen(host), f"the shell sees the console's {action} {body}")
    if extra:
        # The same refusal through either door.
        _, greeter = state_in_snapshot(host, "greeter")
        outcome = host.act("uninstall", {"id": greeter})
        answer = host.ask("uninstall greeter")
        check(not outcome["ok"] and answer["reason"].endswith(outcome["reason"]),
              f"the console and the shell refuse a watched bundle's uninstall alike: {outcome} {answer}")
    check(host.ask("start greeter")["ok"], "the shell starts greeter")
    seen, _ = state_in_snapshot(host, "greeter")
    check(seen == "ACTIVE", f"the console sees the shell's start: {seen}")
    stream.close()
    # SIGTERM ends a shell that waits for its next line, as the end of its input does.
    status = host.end(signal=bool(extra))
    check(status == 1, f"the host ends with the status of the first failed command, not {status}")


VERSIONED = "libwd_versioned.so"


def put_build(directory, build):
    """Replaces the bundle file whole, as a deploy does: a loaded library is never rewritten in place."""
    staging = directory.parent / (directory.name + "-staging")
    staging.mkdir(exist_ok=True)
    shutil.copyfile(build, staging / VERSIONED)
    os.replace(staging / VERSIONED, directory / VERSIONED)


def running_build(host):
    """What the code of the running build put in its service's property "build"."""
    builds = [service["properties"]["build"] for service in host.get("/api/snapshot")["services"]
              if "build" in service["properties"]]
    return builds[0] if len(builds) == 1 else builds


def update_test(*extra):
    """`update` of a replaced file runs its new build, under the same component name (not the file's
    name), through the shell and through the console; with --watch through the watcher."""
    builds = [pathlib.Path(each) for each in os.environ.get("RELAY_SHELL_BUILDS", "").split(os.pathsep) if each]
    if not check(len(builds) == 2, f"RELAY_SHELL_BUILDS names two builds: {builds}"):
        return
    directory = WORK_DIR / ("update" + "".join(each.strip("-") for each in extra))
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    os.chmod(directory, 0o755)
    put_build(directory, builds[0])
    host = Host("--bundles", str(directory), *extra)
    stream = Stream(host.port, host.token)
    what = "watched" if extra else "unwatched"
    first = host.ask("lb versioned")["bundles"]
    check(first and first[0]["state"] == "ACTIVE" and first[0]["file"] == VERSIONED, f"{what}: v1 runs: {first}")
    check(running_build(host) == "v1", f"{what}: the first build's code runs: {running_build(host)}")

    put_build(directory, builds[1])
    answer = host.ask("update versioned")
    check(answer["ok"], f"{what}: the shell's update: {answer}")
    check(stream.wait_for("log", re.escape("Shell: update versioned: done")) is not None,
          f"{what}: the console's stream tells the shell's update")
    now = host.ask("lb versioned")["bundles"]
    check(now and now[0]["state"] == "ACTIVE" and now[0]["id"] != first[0]["id"], f"{what}: a new build runs: {now}")
    check(running_build(host) == "v2", f"{what}: the new build's code runs: {running_build(host)}")
    check(host.ask("headers versioned")["headers"].get("bundle.version") == "2.0.0", f"{what}: its manifest is new")
    if extra:
        events = [event["event"] for event in host.ask("events")["events"] if event.get("file") == VERSIONED]
        check(events == ["installed", "started", "updated"], f"{what}: the watcher told one update: {events}")

    put_build(directory, builds[0])
    outcome = host.act("update", {"id": now[0]["id"]})
    check(outcome["ok"], f"{what}: the console's update: {outcome}")
    again = host.ask("lb versioned")["bundles"]
    check(again and again[0]["state"] == "ACTIVE" and again[0]["id"] != now[0]["id"],
          f"{what}: the shell sees the console's update: {again}")
    check(running_build(host) == "v1", f"{what}: the console's update runs the file's build: {running_build(host)}")

    stream.close()
    check(host.end() == 0, f"{what}: the host ends with status 0")


HOSTILE = [
    ("long_line", b"lb " + b"x" * 5000, r"refused: the line holds 5003 bytes; at most 4096 are read"),
    ("huge_line", b"x" * (4 << 20), r"refused: the line holds 4194304 bytes; at most 4096 are read"),
    ("control", b"lb \x1b[2Jgreeter", r"refused: the line holds the control character 0x1b at byte 4"),
    ("nul", b"stop \x00greeter", r"refused: the line holds the control character 0x00 at byte 6"),
    ("not_utf8", b"start \xff\xfe", r"refused: the line is not UTF-8: start \\xff\\xfe"),
    ("overlong", b"start \xc0\xaf", r"refused: the line is not UTF-8"),
    ("bad_filter", b"services (&(a=b)", r"'\(&\(a=b\)' is no LDAP filter \("),
    ("bad_load", b"load (nope", r"cannot load \(nope: "),
    ("bad_pattern", b"lb [abc", r"the pattern '\[abc' opens a \[ that it does not close"),
    ("quote", b"stop 'greeter", r"the quote ' is not closed"),
    ("backslash", b"stop greeter\\", r"a backslash ends the line"),
    ("huge_id", b"stop 99999999999999999999999", r"no bundle named '99999999999999999999999'"),
    ("many_words", b"lb " + b"a " * 1000, r"lb takes \[PATTERN\], not 1000 arguments"),
    ("deep_filter", b"load " + b"(&" * 680 + b"(a=b)" + b")" * 680, r"(cannot load|no service matches) \(&\(&\(&"),
]


def interrupt_test():
    """SIGINT ends a following command of -c; the commands after it run, and the host goes on."""
    process = subprocess.Popen([str(PROGRAM), "shell", "--format", "json", "-c", "log -f; lb greeter"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first = documents(process.stdout.readline().decode(), "log -f")
    check(first and first[0]["command"] == "log", f"log -f answers first: {first}")
    process.send_signal(signal.SIGINT)
    try:
        rest, _ = process.communicate(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        process.kill()
        rest, _ = process.communicate()
    docs = documents(rest.decode(), "after SIGINT")
    check([doc["command"] for doc in docs] == ["log", "lb"] and docs[0].get("followed") is True,
          f"SIGINT ended log -f and lb ran: {docs}")
    check(process.returncode == 0, f"the host ended normally, not with {process.returncode}")


def hostile_test():
    interrupt_test()
    for name, line, reason in HOSTILE:
        for doors in ("-c", "stdin"):
            what = f"{name} through {doors}"
            command = [str(PROGRAM), "shell"]
            if doors == "-c":
                if b"\x00" in line or len(line) > 100000:
                    continue  # an argument cannot hold NUL, and the system caps its length
                command += ["-c", os.fsdecode(line + b"\nlb greeter")]
                stdin = None
            else:
                stdin = line + b"\nlb greeter\n"
            result = subprocess.run(command, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=DEADLINE, stdin=None if stdin else subprocess.DEVNULL)
            stderr = result.stderr.decode(errors="replace")
            check(result.returncode in (1, 2), f"{what}: refused with status 1 or 2, not {result.returncode}")
            check(re.search(reason, stderr), f"{what}: {stderr[:300]!r} says {reason!r}")
            check(re.search(r"\n1 +ACTIVE +greeter", result.stdout.decode()),
                  f"{what}: the host goes on: {result.stdout[:200]!r}")
            check(b"\x1b" not in result.stderr, f"{what}: no control character reaches the terminal")


def terminal_test(transcript):
    session = f"relay-shell-{os.getpid()}"
    state = WORK_DIR / "terminal-state"
    shutil.rmtree(state, ignore_errors=True)
    status_file = WORK_DIR / "terminal-status"
    status_file.unlink(missing_ok=True)
    command = (f"XDG_STATE_HOME={state} NO_COLOR=1 {PROGRAM} shell; echo $? > {status_file}; "
               f"echo HOST-ENDED; sleep {int(DEADLINE)}")
    subprocess.run(["tmux", "-L", session, "kill-server"], stderr=subprocess.DEVNULL)
    subprocess.run(["tmux", "-L", session, "new-session", "-d", "-s", session, "-x", "120", "-y", "50", command],
                   check=True)
    keys = lambda *each: subprocess.run(["tmux", "-L", session, "send-keys", "-t", session, *each], check=True)
    global_tmux = ["tmux", "-L", session]
    try:
        pane = lambda pattern, what: wait_pane_on(global_tmux, session, pattern, what)
        pane(r"relay>$", "a prompt")
        keys("lb gree", "Tab")
        pane(r"relay> lb greeter$", "Tab completes a bundle name")
        keys("Enter")
        pane(r"1 +ACTIVE +greeter +libex_greeter\.so +passes\nrelay>$", "the completed command runs")
        keys("sto", "Tab")
        pane(r"relay> stop$", "Tab completes a command")
        keys("C-u", "restart greeter", "Enter")
        pane(r"greeter \(1\) was stopped and started again\nrelay>$", "restart")
        keys("Up", "Up")
        pane(r"relay> lb greeter$", "the up arrow brings back the line before last")
        keys("Enter")
        pane(r"again\nrelay> lb greeter\nID.*\n1 +ACTIVE +greeter[^\n]*\nrelay>$", "the line from history runs")
        keys("log -n 1 -f", "Enter")
        pane(r"Shell: restart greeter: done$", "log -f shows the last record and follows")
        keys("C-c")
        pane(r"\nrelay>$", "Ctrl-C ends log -f, not the host")
        keys("help quit", "Enter")
        pane(r"quit +ends the shell[^\n]*\nrelay>$", "the shell answers after Ctrl-C")
        keys("C-d")
        text = pane(r"HOST-ENDED", "Ctrl-D ends the shell")
        check(status_file.read_text().strip() == "0", f"the host ended with status {status_file.read_text()!r}")
        history = (state / "relay-host" / "history").read_text()
        check("restart\\040greeter" in history, f"the history is kept in the state directory: {history!r}")
        colour_test(global_tmux, session, state)
        made = "\n".join(line.rstrip() for line in text.split("HOST-ENDED")[0].rstrip().splitlines()) + "\n"
        if transcript:
            pathlib.Path(transcript).write_text(made)
        shown = readme_part("<!-- shell transcript -->\n```\n", "```\n<!-- end of shell transcript -->")
        check(TIME.sub("TIME", shown) == TIME.sub("TIME", made),
              f"the README's transcript is the one this test makes:\n{made}")
    finally:
        subprocess.run(global_tmux + ["kill-server"], stderr=subprocess.DEVNULL)


def colour_test(tmux, session, state):
    """Colour at a terminal, none with NO_COLOR set, nor into a pipe."""
    for no_color, coloured in (("", True), ("NO_COLOR=1 ", False)):
        marker = WORK_DIR / "colour-ended"
        marker.unlink(missing_ok=True)
        subprocess.run(tmux + ["respawn-pane", "-k", "-t", session,
                               f"XDG_STATE_HOME={state} {no_color}{PROGRAM} shell -c 'lb greeter; nothing'; "
                               f"touch {marker}; sleep {int(DEADLINE)}"], check=True)
        deadline = time.monotonic() + DEADLINE
        while not marker.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        text = subprocess.run(tmux + ["capture-pane", "-e", "-p", "-t", session], stdout=subprocess.PIPE,
                              check=True).stdout.decode()
        check(("\x1b[1mID" in text and "\x1b[31merror: unknown command" in text) == coloured,
              f"colour {'at a terminal' if coloured else 'with NO_COLOR'}: {text!r}")


def wait_pane_on(tmux, session, pattern, what):
    deadline = time.monotonic() + DEADLINE
    while True:
        text = subprocess.run(tmux + ["capture-pane", "-p", "-t", session], stdout=subprocess.PIPE,
                              check=True).stdout.decode()
        trimmed = "\n".join(line.rstrip() for line in text.splitlines()).rstrip("\n")
        if re.search(pattern, trimmed):
            return trimmed
        if time.monotonic() > deadline:
            check(False, f"{what}: the pane shows {pattern!r}; it shows:\n{text}")
            raise SystemExit(1)
        time.sleep(0.05)


def main():
    WORK_DIR.mkdir(parents=True, exist_ok=True)
    mode = sys.argv[5]
    {"commands": commands_test, "console": console_test, "hostile": hostile_test,
     "terminal": lambda: terminal_test(sys.argv[6] if len(sys.argv) > 6 else None)}[mode]()
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
