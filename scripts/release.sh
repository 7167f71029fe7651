#!/usr/bin/env bash
# Builds the 32-bit and 64-bit modules and packs them for Windows users:
# build/release/ostrel-vanrik-VERSION-windows.zip with both .spi, both .sph,
# the README and the LICENSE.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" --target ostrel vanrik >/dev/null
done

stage=build/release/ostrel-vanrik-$version
rm -rf "$stage" "$stage-windows.zip"
mkdir -p "$stage"
cp build/win32/ostrel.spi build/win32/vanrik.spi build/win64/ostrel.sph build/win64/vanrik.sph README.md LICENSE "$stage/"
(cd build/release && zip -q -r "ostrel-vanrik-$version-windows.zip" "ostrel-vanrik-$version")
echo "build/release/ostrel-vanrik-$version-windows.zip"
