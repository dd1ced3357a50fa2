# Shared by the end-to-end scripts: a private copy of the program with its own zentrava.ini and
# a private runtime directory (instance lock, viewer socket), cleaned up on exit.
set -euo pipefail

E2E_DIR=$(mktemp -d /tmp/dedal-e2e.XXXXXX)
export XDG_RUNTIME_DIR="$E2E_DIR/run"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
E2E_PIDS=()

e2e_cleanup() {
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT

# install_program SOURCE [INI TEXT]: copies the program beside a zentrava.ini; prints its path.
install_program() {
  mkdir -p "$E2E_DIR/bin"
  cp "$1" "$E2E_DIR/bin/dedalsvc"
  if [ $# -ge 2 ]; then printf '%s' "$2" > "$E2E_DIR/bin/zentrava.ini"; fi
  echo "$E2E_DIR/bin/dedalsvc"
}

# fail MESSAGE: reports the failure with what the programs printed, and ends the test.
fail() {
  echo "FAIL: $*" >&2
  for out in "$E2E_DIR"/*.out; do
    [ -f "$out" ] || continue
    echo "--- $(basename "$out")" >&2
    tail -n 60 "$out" >&2
  done
  exit 1
}

# wait_for FILE PATTERN [SECONDS]: waits until FILE holds a line matching PATTERN.
wait_for() {
  local deadline=$((SECONDS + ${3:-10}))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "no '$2' in $1 after ${3:-10}s: $(cat "$1" 2>/dev/null)"
    sleep 0.1
  done
}
