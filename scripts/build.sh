#!/usr/bin/env bash
# Configures and builds one flavour of the project: every target, or only the targets named.
#   scripts/build.sh [release|asan] [TARGET...]   (default release)
# release: build/       warnings as errors, benchmarks included
# asan:    build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer, no benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-release}
[ $# -eq 0 ] || shift
jobs=${DEDAL_JOBS:-$(nproc)}
case "$flavour" in
  release) dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEDAL_WERROR=ON) ;;
  asan) dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DDEDAL_WERROR=ON -DDEDAL_SANITIZE=ON
                               -DDEDAL_BUILD_BENCH=OFF) ;;
  *) echo "usage: $0 [release|asan] [TARGET...]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja "${flags[@]}"
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$dir" --parallel "$jobs" "${targets[@]}"
