#!/usr/bin/env python3
"""Reports the lines and branch directions of the modules' code that the
replayed corpora took, from llvm-cov's JSON exports of every binary, lists
every branch direction never taken, and checks each against the list of
branches that are unreachable by construction.

    coverage_branches.py SOURCE_ROOT UNREACHABLE_LIST EXPORT_JSON...

A listed branch is named by its file, a label and the direction (true or
false), so that the list survives edits that move lines, reword a condition
or rename its function. The label comes from a tag in the code, a comment at
the branch:

    if (rows > height_) rows = height_;  // coverage: spread-beyond-height

or on a line of its own just before it, naming the next line's branches:

    // coverage: cpuid-leaf-1, sse2-missing
    if (CpuidLeaf1(&eax, &ebx, &ecx, &edx) == 0 || (edx & bit_SSE2) == 0) return ...;

A tag names every condition that starts on its line, in order, "-" for one
that needs no label. The same branch compiled into several programs (a
header's inline function, the support library in both modules) counts as
taken when any copy took it. Exits 1 when a direction is neither taken nor
listed, when a listed one is stale (its label is in no tag of its file, or
names a branch that some input took), or when a tag does not name its
line's conditions one for one.
"""
import json
import os
import re
import sys

TAG = re.compile(r"//\s*coverage:\s*(.*?)\s*$")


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
                sys.exit(f"{unreachable_path}:{number}: expected 'file | label | true or false | reason'")
            listed[(parts[0], parts[1], parts[2])] = parts[3]

    sources = {}

    def source(path):
        if path not in sources:
            with open(os.path.join(root, path)) as f:
                sources[path] = f.read().split("\n")
        return sources[path]

    def condition(path, line, column, end_line, end_column):
        lines = source(path)
        if line == end_line:
            return lines[line - 1][column - 1:end_column - 1].strip()
        text = lines[line - 1][column - 1:] + " " + " ".join(l.strip() for l in lines[line:end_line - 1])
        return " ".join((text + " " + lines[end_line - 1][:end_column - 1]).split())

    # Every tag of the measured files: (file, line it names) -> its labels.
    tags, tag_lines, problems = {}, {}, []
    for path in sorted({k[0] for k in taken} | {name[0] for name in listed}):
        if not os.path.exists(os.path.join(root, path)):
            continue
        for number, text in enumerate(source(path), 1):
            match = TAG.search(text)
            if not match:
                continue
            own_line = text.strip().startswith("//")
            labels = [label.strip() for label in match.group(1).split(",")]
            tags[(path, number + 1 if own_line else number)] = labels
            tag_lines[(path, number + 1 if own_line else number)] = number
            for label in labels:
                if label != "-" and any(label in other for key, other in tags.items()
                                        if key[0] == path and key != (path, number + 1 if own_line else number)):
                    problems.append(f"  {path}:{number}: label {label} is on another tag of the file too")

    # Each tagged line's conditions, in order, get its labels.
    label_of = {}
    by_line = {}
    for key in taken:
        by_line.setdefault((key[0], key[1]), []).append(key)
    for place, labels in sorted(tags.items()):
        keys = sorted(by_line.get(place, []), key=lambda k: (k[2], k[3], k[4]))
        if len(keys) != len(labels):
            found = ", ".join(condition(*k) for k in keys) or "none"
            problems.append(f"  {place[0]}:{tag_lines[place]}: the tag names {len(labels)} conditions, "
                            f"its line has {len(keys)}: {found}")
            continue
        for key, label in zip(keys, labels):
            if label != "-":
                label_of[key] = label
    known_labels = {(path, label) for (path, _), labels in tags.items() for label in labels}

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
            label = label_of.get(key)
            name = (path, label, direction)
            where = f"{path}:{line}: ({text}) never {direction}"
            if label is not None and name in listed:
                used.add(name)
                explained.append(f"  {where} [{label}]\n      unreachable: {listed[name]}")
            else:
                unexplained.append(f"  {where}" + (f" [{label}]" if label else " (no tag)"))

    print(f"\nBranch directions of image/, archive/ and common/: {directions} of {total} taken.")
    if explained:
        print(f"Not taken, unreachable by construction ({len(explained)}):")
        print("\n".join(explained))
    stale = [n for n in listed if n not in used]
    if stale:
        print(f"Listed as unreachable but stale ({len(stale)}):")
        for path, label, direction in stale:
            why = "taken by an input" if (path, label) in known_labels else "no tag of the file has this label"
            print(f"  {path}: [{label}] {direction}: {why}")
    if problems:
        print(f"Tags that do not fit their lines ({len(problems)}):")
        print("\n".join(problems))
    if unexplained:
        print(f"NOT COVERED ({len(unexplained)}):")
        print("\n".join(unexplained))
    if unexplained or stale or problems:
        sys.exit(1)
    print("Every other branch direction was taken.")


if __name__ == "__main__":
    main()
