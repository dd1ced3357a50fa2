#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs DedalSvc with the given arguments
# (for example /NoLogin). zentrava.ini is read from build/bin/, beside the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh release
exec build/bin/dedalsvc "$@"
