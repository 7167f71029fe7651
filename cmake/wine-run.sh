#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, for CTest and the bench
# programs: wine-run.sh PREFIX PROGRAM [ARGS...].
#
# Now and then, on a busy machine, Wine cannot lay out a new process's
# address space (the page of its shared user data is taken) and ends it
# before the program starts, saying so on its "virtual" channel. Such a
# start ran nothing of the program's, so it is started again, a few times
# at most; the program's own standard error is passed on as it was.
set -u
prefix=$1
shift
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
for try in 1 2 3 4; do
  env WINEPREFIX="$prefix" WINEDEBUG=-all,err+virtual WINEDLLOVERRIDES=mscoree,mshtml= wine "$@" 2>"$errors"
  status=$?
  grep -q 'err:virtual:virtual_alloc_first_teb' "$errors" || break
done
cat "$errors" >&2
exit "$status"
