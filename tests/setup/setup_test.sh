#!/usr/bin/env bash
# scripts/setup.sh against a fake dpkg: a package counts as present only when
# it is installed for the architecture it is needed for, whatever else dpkg
# lists beside it.
#
#   setup_test.sh PATH/TO/setup.sh
set -euo pipefail
setup=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT

cat >"$fake/dpkg" <<'FAKE'
#!/bin/sh
case "$1" in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) echo i386 ;;
esac
FAKE
# Not root: setup then names what is missing and stops.
printf '#!/bin/sh\necho 1000\n' >"$fake/id"
# The answer to setup.sh's query, one line per installed architecture
# (package, architecture, state): each package asked for installed for amd64
# (NAME:ARCH for ARCH), except those in $ABSENT; then the lines of $EXTRA
# (other architectures, other states).
cat >"$fake/dpkg-query" <<'FAKE'
#!/bin/sh
shift 2
for p in "$@"; do
  case " $ABSENT " in *" $p "*) continue ;; esac
  name=${p%%:*} arch=amd64
  [ "$name" != "$p" ] && arch=${p#*:}
  echo "$name $arch installed"
done
printf '%b' "$EXTRA"
FAKE
chmod +x "$fake"/*

failures=0
# expect LABEL STATUS FIRST_LINE ABSENT EXTRA
expect() {
  local status=0 out
  out=$(env PATH="$fake:$PATH" ABSENT="$4" EXTRA="$5" bash "$setup" 2>&1) || status=$?
  if [[ $status -ne $2 || "$(head -n1 <<<"$out")" != "$3" ]]; then
    echo "FAILED: $1: status $status, said: $out" >&2
    failures=$((failures + 1))
  fi
}

expect "i386 copies beside the native ones" 0 "" "googletest" \
  'libpng-dev i386 installed\nzlib1g-dev i386 installed\ngoogletest all installed\n'
expect "present for the wrong architecture only" 1 "Missing packages: libgtest-dev wine32:i386" \
  "libgtest-dev wine32:i386" 'libgtest-dev i386 installed\nwine32 amd64 installed\n'
expect "removed, its configuration kept" 1 "Missing packages: zip" "zip" 'zip amd64 config-files\n'

[[ $failures -eq 0 ]]
