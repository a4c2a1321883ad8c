#!/usr/bin/env python3
"""mivo --json as a program reads it: every line one JSON object that Python's json module
parses, with the fields the manual lists, for every kind of statement, strings holding
control characters and bytes that are not UTF-8 included.  usage: json_lines_test.py MIVO"""
import json
import os
import subprocess
import sys
import tempfile

mivo = os.path.abspath(sys.argv[1])
FIELDS = {"input", "kind", "name", "normal_form", "beta", "steps", "seconds", "outcome",
          "message"}
session = (b'two := lmb: f x . f (f x);\n'
           b'two two;\n'
           b'ctl := "a\x01b\x1b[2J";\n'
           b'bad := "\xff\xfe ok";\n'
           b'@limit steps 50;\n'
           b'w := (lmb: x . x x) (lmb: x . x x);\n'
           b'@limit off;\n'
           b'@expect two => lmb: g y . g (g y);\n'
           b'@expect two => lmb: g y . g y;\n'
           b'x := 1 );\n'
           b'(lmb: x . x) a =b> a =b> a;\n'
           b'// a comment;\n'
           b'xy := lmb: z . z;\n'
           b'@env;\n'
           b'len nil := 0;\n'
           b'@lambda;\n'
           b'@quit;\n')
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


with tempfile.TemporaryDirectory() as work:
    run = subprocess.run([mivo, "--json", "-q", "--no-log"], input=session, cwd=work,
                         capture_output=True, check=False)
    lines = run.stdout.split(b"\n")[:-1]
    objects = []
    for line in lines:
        try:
            objects.append(json.loads(line))
        except ValueError as error:
            failures.append(f"not JSON: {line!r}: {error}")
    for o in objects:
        missing = FIELDS - set(o)
        check(not missing, f"fields {missing} missing from {o}")

    def find(prefix):
        return next((o for o in objects if o.get("input", "").startswith(prefix)), {})

    expected = [
        ("two :=", "definition", "done", "lmb: x0 x1 . x0 (x0 x1)"),
        ("two two", "term", "done", "lmb: x0 x1 . x0 (x0 (x0 (x0 x1)))"),
        ("ctl :=", "definition", "done", '"a\x01b\x1b[2J"'),
        ("bad :=", "definition", "done", '"\ufffd\ufffd ok"'),
        ("@limit steps", "command", "done", None),
        ("w :=", "definition", "stopped by a limit", None),
        ("@expect two => lmb: g y . g (g y)", "expectation", "held", None),
        ("@expect two => lmb: g y . g y;", "expectation", "did not hold", None),
        ("x := 1 )", "definition", "failed", None),
        ("(lmb: x . x) a =b>", "chain", "did not hold", None),
        ("// a comment", "comment", "done", None),
        ("len nil", "definition", "done", None),
    ]
    for prefix, kind, outcome, normal_form in expected:
        o = find(prefix)
        check(o.get("kind") == kind, f"{prefix}: kind {o.get('kind')}, not {kind}")
        check(o.get("outcome") == outcome, f"{prefix}: outcome {o.get('outcome')}, not {outcome}")
        check(o.get("normal_form") == normal_form,
              f"{prefix}: normal form {o.get('normal_form')!r}, not {normal_form!r}")
    two = find("two :=")
    check(two.get("name") == "two" and two.get("beta") == 0 and two.get("steps") == 12,
          f"the definition's name and counts: {two}")
    check(isinstance(two.get("seconds"), (int, float)), "seconds is a number")
    links = [o for o in objects if o.get("kind") == "link"]
    check([o.get("outcome") for o in links] == ["held", "did not hold"],
          f"the chain's two links: {links}")
    check(links and links[1].get("place") == "line 1, column 22" and links[1].get("claim") == "=b>",
          f"the failing link's place and claim: {links[1:] }")
    check("generation error" in find("x := 1 )").get("message", ""), "a failure's message")
    # The notice for a name of x and more goes through the output channel: into its
    # statement's message, never as a line of its own between the objects.
    check(find("xy :=").get("message", "").startswith("Defining xy\n"),
          f"the Defining notice in its statement's message: {find('xy :=')}")

    # "@reset" compiles the prelude again: its statements are not the user's, and make no object.
    run = subprocess.run([mivo, "--json", "-q", "--no-log"], input=b"@reset;\n@quit;\n",
                         cwd=work, capture_output=True, check=False)
    inputs = [json.loads(line).get("input") for line in run.stdout.decode().splitlines()]
    check(inputs == ["@reset;", "@quit;"], f"@reset writes one object: {inputs}")

    with open(os.path.join(work, "a.l"), "w") as f:
        f.write("@expect lmb: x . x => lmb: y . y;\n")
    run = subprocess.run([mivo, "--check", "--json", "a.l"], cwd=work, capture_output=True,
                         check=False)
    checked = [json.loads(line) for line in run.stdout.decode().splitlines()]
    check(checked and checked[0].get("outcome") == "held", f"--check --json: {checked}")
    check(checked and checked[-1] == {"kind": "summary", "files": 1, "passed": 1, "failed": 0},
          f"--check --json summary: {checked[-1:]}")
    check(run.returncode == 0, f"--check --json status {run.returncode}")

for failure in failures:
    print("FAIL:", failure)
if not failures:
    print("every line is JSON, with the fields and values of its statement")
sys.exit(1 if failures else 0)
