#!/usr/bin/env bash
# Merges the inputs of long fuzz runs into the committed corpus of a target,
# keeping only those that add coverage beyond the seeds, which every build
# writes anew and the test suite replays anyway:
#
#   scripts/merge_corpus.sh TARGET FOLDER...
#
# The new fuzz/corpus/TARGET holds the inputs that, after the seeds, add a
# feature (libFuzzer's -merge=1, run by the sanitize build's fuzz_TARGET).
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
shift
build=$PWD/build/sanitize
[[ -x $build/fuzz_$target ]] || { echo "build the sanitize preset first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$build/fuzz/seeds/$target" "$work/merged"
folders=()
for folder in "$@" "fuzz/corpus/$target"; do [[ -d $folder ]] && folders+=("$(realpath "$folder")"); done
(cd "$work" && "$build/fuzz_$target" -merge=1 "$work/merged" "${folders[@]}" >"$work/merge.log" 2>&1) ||
  { tail -20 "$work/merge.log" >&2; exit 1; }
for seed in "$build/fuzz/seeds/$target"/*; do rm -f "$work/merged/$(basename "$seed")"; done
rm -rf "fuzz/corpus/$target"
mkdir -p "fuzz/corpus/$target"
cp "$work/merged"/* "fuzz/corpus/$target"/ 2>/dev/null || true
echo "fuzz/corpus/$target: $(ls "fuzz/corpus/$target" | wc -l) inputs, $(du -sh "fuzz/corpus/$target" | cut -f1)"
