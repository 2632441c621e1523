#!/usr/bin/env python3
"""Coverage per folder from llvm-cov's JSON summary, as a Markdown table.

Usage: coverage_table.py ROOT SUMMARY_JSON LCOV UNCOVERED_OUT

The driver core's layers get a row each and a row together; the emulator,
the simulated machine, the tool and the host platform one each. Branches of
the core that no test took are written to UNCOVERED_OUT as file:line.
"""
import json
import os
import sys

CORE = ["device", "transport", "hw", "monitor", "update", "client", "control", "driver"]
OTHERS = ["emulator", "sim", "tools", "platform/host", "platform", "public"]
KINDS = ["lines", "functions", "branches"]


def folder_of(path):
    for name in CORE + OTHERS:
        if path.startswith(name + "/"):
            return name
    return None


def empty():
    return {kind: [0, 0] for kind in KINDS}


def add(total, summary):
    for kind in KINDS:
        total[kind][0] += summary[kind]["covered"]
        total[kind][1] += summary[kind]["count"]


def percent(pair):
    covered, count = pair
    return "–" if count == 0 else f"{100.0 * covered / count:.1f} %"


def main():
    root, summary_path, lcov_path, uncovered_path = sys.argv[1:5]
    root = os.path.realpath(root) + "/"
    with open(summary_path, encoding="utf-8") as f:
        files = json.load(f)["data"][0]["files"]
    totals = {}
    core = empty()
    for entry in files:
        path = os.path.realpath(entry["filename"])
        if not path.startswith(root):
            continue
        folder = folder_of(path[len(root):])
        if folder is None:
            continue
        add(totals.setdefault(folder, empty()), entry["summary"])
        if folder in CORE:
            add(core, entry["summary"])

    print("| folder | lines | functions | branches |")
    print("|---|---|---|---|")
    rows = [(name, totals[name]) for name in CORE if name in totals]
    rows.append(("core layers together", core))
    rows += [(name, totals[name]) for name in OTHERS if name in totals]
    for name, t in rows:
        print(f"| {name} | {percent(t['lines'])} | {percent(t['functions'])} | {percent(t['branches'])} |")

    uncovered = []
    current = None
    with open(lcov_path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("SF:"):
                path = os.path.realpath(line[3:].strip())
                relative = path[len(root):] if path.startswith(root) else None
                current = relative if relative and folder_of(relative) in CORE else None
            elif line.startswith("BRDA:") and current:
                number, _block, branch, taken = line[5:].strip().split(",")
                if taken in ("-", "0"):
                    uncovered.append(f"{current}:{number} branch {branch}")
    with open(uncovered_path, "w", encoding="utf-8") as f:
        f.write("\n".join(uncovered) + ("\n" if uncovered else ""))
    print(f"\n{len(uncovered)} branches of the driver core never taken: {uncovered_path}")


if __name__ == "__main__":
    main()
