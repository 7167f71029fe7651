#!/usr/bin/env bash
# Source coverage of the modules' code (image/, archive/, common/) by the fuzz
# corpora, replayed: every target's committed corpus, regressions and seeds,
# and any further folders of inputs named on the command line (a long run's
# scratch corpus), each folder given to the target of its name.
#
#   scripts/coverage.sh [TARGET=FOLDER ...]
#
# Builds the replay programs and both modules with clang's source-based
# coverage (-fprofile-instr-generate -fcoverage-mapping) in build/coverage,
# replays, merges the profiles of each binary (llvm-profdata) and exports
# them (llvm-cov), and reports the binaries together: build/coverage/report.txt
# (lines and branch directions taken, by file, and every branch direction
# that no input took), build/coverage/html/BINARY/ (every line and branch).
# Each of those must be named in scripts/coverage_unreachable.txt, by its file
# and the label of its tag in the code ("// coverage: LABEL"), with the reason
# it cannot be reached; the script fails on any other, and on any entry of
# that list that is stale: a label no longer in the code, or a branch that an
# input now takes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

root=$PWD
build=$root/build/coverage
targets=(is_supported picture decode round_trip archive get_file faults)
flags="-fprofile-instr-generate -fcoverage-mapping"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_seeds $(printf 'replay_%s ' "${targets[@]}")

profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
declare -A extra=()
for argument in "$@"; do
  extra[${argument%%=*}]+=" $(realpath "${argument#*=}")"
done
for target in "${targets[@]}"; do
  inputs=("$build/fuzz/seeds/$target")
  for folder in corpus regressions; do
    [[ -d fuzz/$folder/$target ]] && inputs+=("$root/fuzz/$folder/$target")
  done
  # shellcheck disable=SC2206
  inputs+=(${extra[$target]:-})
  # %m: one profile per instrumented binary (the program and each module).
  LLVM_PROFILE_FILE="$profiles/$target-%p-%m.profraw" "$build/replay_$target" "${inputs[@]}"
done
# One profile for each binary: the two modules' exports share names (IsSupported,
# GetPluginInfo), and one merged profile would mix their counts.
declare -A raws=()
for raw in "$profiles"/*.profraw; do
  functions=$(llvm-profdata show --all-functions "$raw")
  if grep -q GetPictureInfo <<<"$functions"; then object=ostrel.so
  elif grep -q GetArchiveInfo <<<"$functions"; then object=vanrik.so
  else object=replay_$(basename "$raw" | sed -E 's/-[0-9]+-[0-9_]+[.]profraw$//')
  fi
  raws[$object]+=" $raw"
done
exports=()
sources=("$root/image" "$root/archive" "$root/common")
rm -rf "$build/html"
for object in "${!raws[@]}"; do
  # shellcheck disable=SC2086
  llvm-profdata merge -sparse ${raws[$object]} -o "$profiles/$object.profdata"
  llvm-cov export -format=text -instr-profile="$profiles/$object.profdata" "$build/$object" "${sources[@]}" \
    >"$profiles/$object.json"
  llvm-cov show -format=html -show-branches=count -output-dir="$build/html/$object" \
    -instr-profile="$profiles/$object.profdata" "$build/$object" "${sources[@]}" >/dev/null
  exports+=("$profiles/$object.json")
done
python3 scripts/coverage_branches.py "$root" scripts/coverage_unreachable.txt "${exports[@]}" | tee "$build/report.txt"
exit "${PIPESTATUS[0]}"
