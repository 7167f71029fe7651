#!/usr/bin/env python3
"""Reports the lines and branch directions of the modules' code that the
replayed corpora took, from llvm-cov's JSON exports of every binary, lists
every branch direction never taken, and checks each against the list of
branches that are unreachable by construction.

    coverage_branches.py SOURCE_ROOT UNREACHABLE_LIST EXPORT_JSON...

A branch is named by its file, the text of its condition and the direction
(true or false), so that the list survives edits that move lines. The same
branch compiled into several programs (a header's inline function, the
support library in both modules) counts as taken when any copy took it.
Exits 1 when a direction is neither taken nor listed, or a listed one no
longer matches a branch that is not taken.
"""
import json
import os
import sys


def main():
    root, unreachable_path = sys.argv[1:3]
    taken = {}  # (file, line, column, end line, end column) -> [true count, false count]
    lines = {}  # file -> {line: count}, from the segments that start a line's code
    for coverage_json in sys.argv[3:]:
        with open(coverage_json) as f:
            export = json.load(f)
        for data in export["data"]:
            for entry in data["files"]:
                path = os.path.relpath(entry["filename"], root)
                for branch in entry.get("branches", []):
                    line, column, end_line, end_column, true_count, false_count = branch[:6]
                    key = (path, line, column, end_line, end_column)
                    counts = taken.setdefault(key, [0, 0])
                    counts[0] += true_count
                    counts[1] += false_count
                counted = lines.setdefault(path, {})
                for segment in entry.get("segments", []):
                    line, _, count, has_count, is_region_entry = segment[:5]
                    if has_count and is_region_entry:
                        counted[line] = counted.get(line, 0) + count

    print(f"{'file':34} {'lines':>14} {'branch directions':>20}")
    for path in sorted(lines):
        line_total = len(lines[path])
        line_hit = sum(1 for c in lines[path].values() if c > 0)
        keys = [k for k in taken if k[0] == path]
        branch_total = 2 * len(keys)
        branch_hit = sum((taken[k][0] > 0) + (taken[k][1] > 0) for k in keys)
        print(f"{path:34} {line_hit:>6} of {line_total:<5} {branch_hit:>9} of {branch_total:<5}")

    listed = {}
    with open(unreachable_path) as f:
        for number, raw in enumerate(f, 1):
            text = raw.strip()
            if not text or text.startswith("#"):
                continue
            parts = [p.strip() for p in text.split(" | ")]
            if len(parts) != 4 or parts[2] not in ("true", "false"):
                sys.exit(f"{unreachable_path}:{number}: expected 'file | condition | true or false | reason'")
            listed[(parts[0], parts[1], parts[2])] = parts[3]

    sources = {}

    def condition(path, line, column, end_line, end_column):
        if path not in sources:
            with open(os.path.join(root, path)) as f:
                sources[path] = f.read().split("\n")
        lines = sources[path]
        if line == end_line:
            return lines[line - 1][column - 1:end_column - 1].strip()
        text = lines[line - 1][column - 1:] + " " + " ".join(l.strip() for l in lines[line:end_line - 1])
        return " ".join((text + " " + lines[end_line - 1][:end_column - 1]).split())

    total = directions = 0
    unexplained, explained, used = [], [], set()
    for key in sorted(taken):
        path, line = key[0], key[1]
        total += 2
        for direction, count in zip(("true", "false"), taken[key]):
            if count > 0:
                directions += 1
                continue
            text = condition(*key)
            name = (path, text, direction)
            where = f"{path}:{line}: ({text}) never {direction}"
            if name in listed:
                used.add(name)
                explained.append(f"  {where}\n      unreachable: {listed[name]}")
            else:
                unexplained.append(f"  {where}")

    print(f"\nBranch directions of image/, archive/ and common/: {directions} of {total} taken.")
    if explained:
        print(f"Not taken, unreachable by construction ({len(explained)}):")
        print("\n".join(explained))
    stale = [n for n in listed if n not in used]
    if stale:
        print(f"Listed as unreachable but no longer a branch not taken ({len(stale)}):")
        for path, text, direction in stale:
            print(f"  {path}: ({text}) {direction}")
    if unexplained:
        print(f"NOT COVERED ({len(unexplained)}):")
        print("\n".join(unexplained))
    if unexplained or stale:
        sys.exit(1)
    print("Every other branch direction was taken.")


if __name__ == "__main__":
    main()
