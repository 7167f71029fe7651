#!/usr/bin/env bash
# Builds every target and runs every test:
#   native    unit and end-to-end tests (spi natively and spi.exe under Wine),
#             the desktop's GdkPixbuf loader and file type through the
#             system's own programs, the install step, and set-up's reading
#             of dpkg
#   portable  the native suite again with the modules' portable code alone
#             (SPI_FAST_PATHS off: the checked loop, the walk entry by entry)
#   sanitize  the unit and desktop tests again under AddressSanitizer and
#             UBSan, the fuzz corpus replayed, and each fuzz target run for
#             a short time
#   win32     the .spi modules in 32-bit Windows processes under Wine
#   win64     the .sph modules in 64-bit Windows processes under Wine
# and the release zip, which the native tests unpack and run in a fresh Wine
# prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# A merge left unfinished shows as conflict markers in a tracked text file.
if git rev-parse --git-dir >/dev/null 2>&1 && git grep -nI -e '^<<<<<<< ' -e '^>>>>>>> ' -- . >&2; then
  echo "FAILED: conflict markers in the files above" >&2
  exit 1
fi

jobs=$(nproc)
presets=(native portable sanitize win32 win64)
failed=()

# Everything is built first: the native end-to-end tests run the Windows builds' spi.exe.
for preset in "${presets[@]}"; do
  echo "==== building $preset" >&2
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; }; then
    failed+=("$preset (build)")
  fi
done

# The release zip of the Windows builds just made, for the native tests.
echo "==== packing the release zip" >&2
scripts/release.sh >/dev/null || failed+=("release zip")

for preset in win32 win64 native portable sanitize; do
  echo "==== testing $preset" >&2
  ctest --preset "$preset" -j "$jobs" || failed+=("$preset")
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "All tests passed: native, portable, sanitize, win32 and win64." >&2
