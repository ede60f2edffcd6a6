#!/usr/bin/env bash
# Runs a Windows program under Wine with Wine's own logging off, no first-start dialogs, and the
# program's exit status passed on. The prefix (Wine's "C:" drive and registry) is the one given,
# made on first use.
# Usage: scripts/wine_run.sh [--prefix DIR] PROGRAM.exe [ARGUMENT...]
set -euo pipefail
if [ "${1:-}" = "--prefix" ]; then
  export WINEPREFIX=$2
  shift 2
fi
export WINEDEBUG=${WINEDEBUG:--all}
# The .NET and HTML engines are never used; without them Wine asks for no download.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# One server for a whole test run, kept for a few seconds after its last program ends: a program
# started while the server of the one before is shutting down can fail before it runs.
wineserver -p10 >/dev/null 2>&1 || true
exec wine "$@"
