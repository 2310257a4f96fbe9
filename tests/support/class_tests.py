#!/usr/bin/env python3
"""The tests the test command runs as each processor class: those that can
give another result there than in the native run.

    class_tests.py BUILD RECORDS DIFFERING LABELS GTEST_FILTER EXCLUDE MATCH OUT CLASS...

BUILD is the build directory; RECORDS holds what each test read in the
native run (tests/support/slot_record.h: "<program>\t<test>\t<reads>" lines,
one file a process); DIFFERING is the output of slot_classes --differing.
Of the tests of BUILD with one of the LABELS (comma-separated: shard, case,
ct_plain, trace) that match MATCH (a regular expression; empty: all), a
class runs:
  - each GoogleTest case that read a slot, a feature or the record that the
    class answers otherwise (a row of a tier table reads what its body reads
    besides the slots it holds: its record says "row", and the features its
    check of what it needs asked are its gate, "gate:" words, which count
    only for the traces, whose coverage check counts a row's skip; elsewhere
    a class lacking them would only skip it); a shard runs those of its
    program, named in OUT/<class>.list ("<program>\t<test>" lines,
    TARN_TEST_LIST of test_main.cpp), a case test runs when its case does;
  - each constant-time program's plain run that read one;
  - a test with no record (not run natively, or ended before its record was
    written) in every class;
  - a test of no GoogleTest case (the trace coverage check and its reset,
    fixtures of the others) with the others, when any runs.
Every other test is left to the native run: by its record, or by name, the
cases GTEST_FILTER excludes (the slow ones) and the tests whose name matches
the regular expression EXCLUDE (empty: none).
Prints one line a class: "<class>\t<left by record>\t<of them rows of tier
tables>\t<left by name>\t<tests>\t<regular expressions of the ctest names to
run>" (separated by the unit separator, U+001F, several where one would be
too long for ctest; empty: none), where <tests> counts every test of the labels, each
case of a shard's program once: those run, and those left.
"""
import fnmatch
import glob
import json
import os
import re
import subprocess
import sys


def gtest_matches(name, patterns):
    return any(fnmatch.fnmatchcase(name, p) for p in patterns.split(":") if p)


def gtest_filter_keeps(name, flt):
    positive, _, negative = flt.partition("-")
    return gtest_matches(name, positive or "*") and not gtest_matches(name, negative)


def escape(name):
    """name as a ctest (CMake) regular expression matching it alone."""
    return re.sub(r"([.^$*+?()\[\]{}|\\])", r"\\\1", name)


# CMake compiles a regular expression into at most 32 KiB, with a few bytes
# for each alternative besides its characters, and takes a group or two
# ("Expression too big", "Too many parentheses"): a long list of names is cut
# into several alternations.
REGEX_MAX = 30000


def regexes(names):
    """Regular expressions that together match exactly the ctest names."""
    out, part, size = [], [], 0
    for n in (escape(n) for n in names):
        if part and size + len(n) + 8 > REGEX_MAX:
            out.append(part)
            part, size = [], 0
        part.append(n)
        size += len(n) + 8
    if part:
        out.append(part)
    return ["^(" + "|".join(p) + ")$" for p in out]


def main():
    build, records, differing, labels, gtest_filter, exclude, match, out = sys.argv[1:9]
    classes = sys.argv[9:]
    labels = set(labels.split(","))

    reads = {}
    for f in glob.glob(os.path.join(records, "*")):
        if f.endswith(".list"):
            continue
        for line in open(f, errors="replace"):
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 3:
                reads.setdefault((fields[0], fields[1]), set()).update(fields[2].split())

    answers = {}
    for line in open(differing):
        words = line.split()
        if words:
            answers[words[0]] = set(words[1:])

    listing = json.loads(subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                                        check=True, capture_output=True, text=True).stdout)

    def case_of(command):
        return next((a[len("--gtest_filter="):] for a in command if a.startswith("--gtest_filter=")), None)

    # Each test of the labels: (ctest name, label, program, case or arguments).
    tests = []
    by_name = 0
    for t in listing["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        label = next((l for l in props.get("LABELS", []) if l in labels), None)
        name = t["name"]
        if label is None or props.get("DISABLED") or (match and not re.search(match, name)):
            continue
        command = t.get("command", [])
        program = os.path.basename(command[0]) if command else ""
        if label == "shard":
            tests.append((name, label, program, None))
        elif exclude and re.search(exclude, name):
            by_name += 1
        elif label == "ct_plain":
            tests.append((name, label, program, "/".join(command[1:])))
        else:
            tests.append((name, label, program, case_of(command)))
    # The cases of the programs whose shards run, as their case tests name
    # them; a disabled case runs nowhere.
    cases = {}
    for t in listing["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        if "case" in props.get("LABELS", []) and not props.get("DISABLED"):
            command = t.get("command", [])
            case = case_of(command)
            if command and case:
                cases.setdefault(os.path.basename(command[0]), []).append(case)

    os.makedirs(out, exist_ok=True)
    for c in classes:
        differ = answers.get(c)

        def runs(label, program, test):
            r = reads.get((program, test))
            if differ is None or r is None:
                return True
            gate = {w[len("gate:"):] for w in r if w.startswith("gate:")}
            return bool(r & differ) or (label == "trace" and bool(gate & differ))

        names, fixtures, listed, kept = [], [], [], {}
        run = left = rows = 0
        named = by_name

        def judge(label, program, k):
            """Whether case (or plain run) k of program runs; counts it either way."""
            nonlocal run, left, rows, named
            if label != "ct_plain" and not gtest_filter_keeps(k, gtest_filter):
                named += 1
                return False
            if runs(label, program, k):
                run += 1
                return True
            left += 1
            rows += "row" in reads.get((program, k), ())
            return False

        for name, label, program, what in tests:
            if label == "shard":
                if program not in kept:
                    kept[program] = [k for k in cases.get(program, []) if judge(label, program, k)]
                    listed += [(program, k) for k in kept[program]]
                if kept[program]:
                    names.append(name)
            elif what is None:
                fixtures.append(name)
            elif judge(label, program, what):
                names.append(name)
                if label == "case":
                    listed.append((program, what))
        # The fixtures run with the tests that require them.
        if names:
            run += len(fixtures)
        else:
            left += len(fixtures)
        with open(os.path.join(out, c + ".list"), "w") as f:
            for program, k in sorted(set(listed)):
                f.write(f"{program}\t{k}\n")
        # Names may hold spaces ("Row/name  # GetParam() = ..."): the
        # expressions are separated by the unit separator.
        print(f"{c}\t{left}\t{rows}\t{named}\t{run + left + named}\t{chr(0x1F).join(regexes(names))}")


if __name__ == "__main__":
    main()
