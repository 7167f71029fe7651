#!/usr/bin/env bash
# Builds every target and runs every test: the native unit tests, and the
# 32-bit (.spi) and 64-bit (.sph) modules in real Windows processes under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
failed=()
for preset in native win32 win64; do
  echo "==== $preset" >&2
  if ! { cmake --preset "$preset" >/dev/null &&
         cmake --build --preset "$preset" -j "$jobs" &&
         ctest --preset "$preset" -j "$jobs"; }; then
    failed+=("$preset")
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "All tests passed on native, win32 and win64." >&2
