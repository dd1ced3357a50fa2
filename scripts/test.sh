#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs the whole test suite twice: in the normal
# build and in the sanitizer build (ASan + UBSan). Tests that need ../shared/data skip without it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=${DEDAL_JOBS:-$(nproc)}

status=0
for flavour in release asan; do
  echo "=== $flavour build ==="
  scripts/build.sh "$flavour"
  dir=build; [ "$flavour" = asan ] && dir=build-asan
  echo "=== $flavour tests ==="
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600 || status=1
done
exit $status
