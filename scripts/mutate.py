#!/usr/bin/env python3
"""Plants simple faults in the driver core one at a time and counts those the tests catch.

Mutations: a comparison turned (< <=, > >=, == !=), a constant off by one, a
condition negated, a call that frees, signals, completes or releases a lock
removed, a returned status replaced by success (and a returned false by
true). Each mutant is built in a copy of the tree (build-mutate/), and the
test programs that cover its folder run until the first failure; a mutant
is caught when a test fails or times out. Mutants that do not compile are
counted apart. The selection is deterministic: every site of the chosen
files, sorted, then a seeded sample.

Known equivalent mutants are listed in scripts/mutate_equivalent.txt as
`file:line:kind` with a reason; the report counts them apart.
"""
import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build-mutate")
SOURCE = os.path.join(WORK, "src")
BUILD = os.path.join(WORK, "build")

# The test programs that cover each folder of the core.
PROGRAMS = {
    "device": ["driver_tests", "platform_driver_tests", "e2e_tests"],
    "transport": ["transport_tests", "write_path_tests", "driver_tests", "e2e_tests"],
    "hw": ["hw_tests", "e2e_tests"],
    "monitor": ["monitor_tests", "e2e_tests"],
    "update": ["update_tests", "update_machine_tests", "video_screen_tests", "screen_tests", "e2e_tests"],
    "client": ["client_tests", "update_machine_tests", "screen_tests", "e2e_tests"],
    "control": ["control_tests", "e2e_tests"],
    "driver": ["driver_tests", "platform_driver_tests", "e2e_tests"],
}

SWAPS = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
RELEASE_CALL = re.compile(
    r"^(\s*)((?:\w+::)*(?:Free\w*|Release\w*|SetEvent|KeSetEvent|Signal\w*|Unlock\w*|CompleteRequest|IoDecrement)\(.*\);)\s*$")
STATUS_RETURN = re.compile(r"\breturn (\w*[Ss]tatus\w*);")
FALSE_RETURN = re.compile(r"\breturn false;")
NUMBER = re.compile(r"(?<![\w.])(0x[0-9A-Fa-f]+|\d+)(?![\w.'])")
COMPARISON = re.compile(r" (<=|>=|==|!=|<|>) ")


def blank_comments_and_strings(text):
    """The text with comments, string and character literals turned to spaces, positions kept."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif text[i] in "\"'" and not (text[i] == "'" and i > 0 and text[i - 1].isalnum()):
            quote, j = text[i], i + 1
            while j < n and text[j] != quote:
                j += 2 if text[j] == "\\" else 1
            j += 1
        else:
            i += 1
            continue
        for k in range(i, min(j, n)):
            if out[k] != "\n":
                out[k] = " "
        i = j
    return "".join(out)


def matching_paren(text, open_at):
    depth = 0
    for k in range(open_at, len(text)):
        if text[k] == "(":
            depth += 1
        elif text[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


def sites(path):
    """Every mutation of one file: (offset, length, replacement, kind, description)."""
    text = open(os.path.join(ROOT, path), encoding="utf-8").read()
    code = blank_comments_and_strings(text)
    found = []
    line_start = 0
    for line in code.splitlines(keepends=True):
        stripped = line.strip()
        directive = stripped.startswith("#")
        if not directive and "static_assert" not in line and "template" not in line:
            for m in COMPARISON.finditer(line):
                op = m.group(1)
                found.append((line_start + m.start(1), len(op), SWAPS[op], "comparison", f"{op} -> {SWAPS[op]}"))
            for m in NUMBER.finditer(line):
                literal = m.group(1)
                if "[" in line[: m.start()] and "]" in line[m.end():]:
                    continue  # array bounds make compile errors, not faults
                value = int(literal, 16) if literal.startswith("0x") else int(literal)
                replacement = (hex(value + 1) if literal.startswith("0x") else str(value + 1))
                found.append((line_start + m.start(1), len(literal), replacement, "constant", f"{literal} -> {replacement}"))
            for m in re.finditer(r"\bif \(", line):
                open_at = line_start + m.end() - 1
                close_at = matching_paren(code, open_at)
                if close_at > 0:
                    condition = text[open_at + 1:close_at]
                    found.append((open_at + 1, len(condition), f"!({condition})", "negated", "condition negated"))
            original = text[line_start:line_start + len(line)]
            call = RELEASE_CALL.match(original.rstrip("\n"))
            if call and RELEASE_CALL.match(line.rstrip("\n")):
                start = line_start + len(call.group(1))
                found.append((start, len(call.group(2)), ";", "removed", f"removed {call.group(2)[:60]}"))
            for m in STATUS_RETURN.finditer(line):
                found.append((line_start + m.start(1), len(m.group(1)), "plat::kStatusSuccess", "status",
                              f"return {m.group(1)} -> success"))
            for m in FALSE_RETURN.finditer(line):
                found.append((line_start + m.start() + 7, 5, "true", "status", "return false -> true"))
        line_start += len(line)
    return text, found


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def run(command, cwd, timeout=None, quiet=True):
    return subprocess.run(command, cwd=cwd, timeout=timeout, stdout=subprocess.DEVNULL if quiet else None,
                          stderr=subprocess.DEVNULL if quiet else None).returncode


def prepare(jobs):
    """A copy of the tracked tree (with uncommitted edits) and its build."""
    files = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, check=True, capture_output=True).stdout
    if os.path.isdir(SOURCE):
        shutil.rmtree(SOURCE)
    for name in files.decode().split("\0"):
        if not name or not os.path.isfile(os.path.join(ROOT, name)):
            continue
        target = os.path.join(SOURCE, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(ROOT, name), target)
    env = dict(os.environ, CCACHE_BASEDIR=WORK, CCACHE_NOHASHDIR="true")
    subprocess.run(["cmake", "-S", SOURCE, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DUSBDISP_BENCH=OFF"], check=True, env=env, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, f"-j{jobs}"], check=True, env=env, stdout=subprocess.DEVNULL)


def test_numbers(programs):
    """ctest's numbers of the tests each program's discovered tests run as."""
    listing = subprocess.run(["ctest", "--test-dir", BUILD, "--show-only=json-v1"], check=True,
                             capture_output=True).stdout
    numbers = []
    for index, test in enumerate(json.loads(listing)["tests"], start=1):
        command = test.get("command") or [""]
        if os.path.basename(command[0]) in programs:
            numbers.append(index)
    return numbers


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folders", default="update,client,transport,control")
    parser.add_argument("--files", nargs="*", help="files to mutate instead of whole folders")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=100, help="mutants to run (0: all)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--timeout", type=int, default=600, help="seconds for one mutant's tests")
    parser.add_argument("--report", default=os.path.join(WORK, "report.txt"))
    args = parser.parse_args()

    if args.files:
        files = sorted(args.files)
    else:
        files = sorted(os.path.join(folder, name) for folder in args.folders.split(",")
                       for name in os.listdir(os.path.join(ROOT, folder)) if name.endswith((".cpp", ".h")))
    candidates = []
    texts = {}
    for path in files:
        texts[path], found = sites(path)
        candidates += [(path,) + site for site in sorted(found)]
    rng = random.Random(args.seed)
    chosen = candidates if args.count == 0 or args.count >= len(candidates) else sorted(
        rng.sample(candidates, args.count))
    equivalent = {}
    listed = os.path.join(ROOT, "scripts", "mutate_equivalent.txt")
    if os.path.exists(listed):
        for entry in open(listed, encoding="utf-8"):
            if entry.strip() and not entry.startswith("#"):
                key, _, reason = entry.partition(" ")
                equivalent[key] = reason.strip()

    print(f"mutate: {len(candidates)} sites in {len(files)} files, running {len(chosen)} (seed {args.seed})")
    prepare(args.jobs)
    numbers = {}
    results = []
    for path, offset, length, replacement, kind, description in chosen:
        folder = path.split("/")[0]
        if folder not in numbers:
            numbers[folder] = test_numbers(set(PROGRAMS.get(folder, [])))
        text = texts[path]
        line = line_of(text, offset)
        key = f"{path}:{line}:{kind}"
        target = os.path.join(SOURCE, path)
        with open(target, "w", encoding="utf-8") as f:
            f.write(text[:offset] + replacement + text[offset + length:])
        started = time.monotonic()
        try:
            if run(["cmake", "--build", BUILD, f"-j{args.jobs}"], SOURCE) != 0:
                verdict = "not compiled"
            else:
                selection = ",".join(["0", "0", "0"] + [str(n) for n in numbers[folder]])
                try:
                    failed = run(["ctest", "--test-dir", BUILD, "-I", selection, f"-j{args.jobs}",
                                  "--stop-on-failure", "--timeout", "120"], SOURCE, timeout=args.timeout) != 0
                    verdict = "caught" if failed else ("equivalent" if key in equivalent else "survived")
                except subprocess.TimeoutExpired:
                    verdict = "caught (time-out)"
        finally:
            with open(target, "w", encoding="utf-8") as f:
                f.write(text)
        results.append((verdict, key, description))
        print(f"  {verdict:17} {key} {description} ({time.monotonic() - started:.0f} s)", flush=True)
    # The copy is whole again: the next run starts from a clean build.
    run(["cmake", "--build", BUILD, f"-j{args.jobs}"], SOURCE)

    counted = [r for r in results if r[0] != "not compiled"]
    caught = sum(1 for r in counted if r[0].startswith("caught"))
    equivalents = sum(1 for r in counted if r[0] == "equivalent")
    survivors = [r for r in counted if r[0] == "survived"]
    live = len(counted) - equivalents
    score = 100.0 * caught / live if live else 100.0
    lines = [f"planted {len(results)}, compiled {len(counted)}, caught {caught}, equivalent {equivalents}, "
             f"survived {len(survivors)}: {score:.1f} % of the non-equivalent mutants caught (seed {args.seed})"]
    lines += [f"survived {key} {description}" for _, key, description in survivors]
    lines += [f"equivalent {key} {equivalent[key]}" for verdict, key, _ in counted if verdict == "equivalent"]
    os.makedirs(os.path.dirname(args.report), exist_ok=True)
    with open(args.report, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
