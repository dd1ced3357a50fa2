#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs DedalSvc.
#   scripts/run.sh [--mode 0|2|3] [--for SECONDS] ...
#       the demonstration (scripts/demo.sh, which takes these options): DedalSvc starts with the
#       operator login against zentrava-sim, and the operator's finger is put on a virtual reader
#   scripts/run.sh /NoLogin
#       DedalSvc alone, without the operator login, for clients that only need the local service.
#       The settings are build/bin/zentrava.ini, beside the program; when it has no [Reader]
#       section one is added with one virtual reader, V0001. The script prints the fpfeed
#       command that gives that reader a finger.
set -euo pipefail
cd "$(dirname "$0")/.."

[ "${1:-}" = /NoLogin ] || exec scripts/demo.sh "$@"
[ $# -eq 1 ] || { echo "usage: $0 /NoLogin (nothing after it)" >&2; exit 2; }

scripts/setup-deps.sh
scripts/build.sh release

ini=build/bin/zentrava.ini
if ! grep -qi '^\[Reader\]' "$ini" 2>/dev/null; then
  printf '[Reader]\nBackend=virtual\nVirtual=V0001\n' >> "$ini"
  echo "run: $ini now offers one virtual reader, V0001"
fi

# A print to feed: a real one when ../shared/data is there, else a synthetic one.
print=$(ls ../shared/data/fvc2002_db1_b/101_1.* 2>/dev/null | head -n1 || true)
if [ -z "$print" ]; then
  build/bin/fpsynth --fingers 1 --impressions 2 --seed 7 --out build/demo-prints > /dev/null
  print=$(ls build/demo-prints/*_1.png | head -n1)
fi
echo "run: to touch the virtual reader with a finger, from another terminal:"
echo "    $PWD/build/bin/fpfeed sample $(realpath "$print")"

exec build/bin/dedalsvc /NoLogin
