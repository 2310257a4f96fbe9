#!/usr/bin/env python3
"""The tests the test command runs as each processor class: those that can
give another result there than in the native run.

    class_tests.py BUILD RECORDS DIFFERING LABELS GTEST_FILTER EXCLUDE MATCH OUT CLASS...

BUILD is the build directory; RECORDS holds what each test read in the
native run (tests/support/slot_record.h: "<program>\t<test>\t<reads>" lines,
one file a process); DIFFERING is the output of slot_classes --differing.
Of the tests of BUILD with one of the LABELS (comma-separated: shard, case,
ct_plain, trace), less those whose name matches the regular expression
EXCLUDE or does not match MATCH (either may be empty), a class runs:
  - each GoogleTest case GTEST_FILTER keeps (its exclusions: the rows of tier
    tables and the slow cases) that read a slot, a feature or the record that
    the class answers otherwise; a shard runs those of its program, named in
    OUT/<class>.list ("<program>\t<test>" lines, TARN_TEST_LIST of
    test_main.cpp), a case test runs when its case does;
  - each constant-time program's plain run that read one;
  - a test with no record (not run natively, or ended before its record was
    written) in every class.
Prints one line a class: "<class>\t<cases left to the native run>\t<regular
expression of the ctest names to run>" (empty: none).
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
    # Each test of the labels: (ctest name, label, program, case or arguments).
    tests = []
    for t in listing["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        label = next((l for l in props.get("LABELS", []) if l in labels), None)
        name = t["name"]
        if label is None or (exclude and re.search(exclude, name)) or (match and not re.search(match, name)):
            continue
        command = t.get("command", [])
        program = os.path.basename(command[0]) if command else ""
        if label == "ct_plain":
            tests.append((name, label, program, "/".join(command[1:])))
            continue
        case = next((a[len("--gtest_filter="):] for a in command if a.startswith("--gtest_filter=")), None)
        if label == "shard":
            tests.append((name, label, program, None))
        elif case is not None:
            tests.append((name, label, program, case))
    # The cases of the programs whose shards run, as their case tests name them.
    cases = {}
    for t in listing["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        if "case" in props.get("LABELS", []):
            command = t.get("command", [])
            case = next((a[len("--gtest_filter="):] for a in command if a.startswith("--gtest_filter=")), None)
            if command and case:
                cases.setdefault(os.path.basename(command[0]), []).append(case)

    os.makedirs(out, exist_ok=True)
    for c in classes:
        differ = answers.get(c)

        def runs(program, test):
            r = reads.get((program, test))
            return differ is None or r is None or bool(r & differ)

        names, left, listed, counted = [], 0, [], set()
        for name, label, program, what in tests:
            if label == "shard":
                chosen = [k for k in cases.get(program, []) if gtest_filter_keeps(k, gtest_filter)]
                kept = [k for k in chosen if runs(program, k)]
                if program not in counted:
                    counted.add(program)
                    left += len(chosen) - len(kept)
                    listed += [(program, k) for k in kept]
                if kept:
                    names.append(name)
                continue
            if label != "ct_plain" and not gtest_filter_keeps(what, gtest_filter):
                continue
            if runs(program, what):
                names.append(name)
                if label == "case":
                    listed.append((program, what))
            else:
                left += 1
        with open(os.path.join(out, c + ".list"), "w") as f:
            for program, k in sorted(set(listed)):
                f.write(f"{program}\t{k}\n")
        regex = "^(" + "|".join(escape(n) for n in names) + ")$" if names else ""
        print(f"{c}\t{left}\t{regex}")


if __name__ == "__main__":
    main()
