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

# shellcheck source=../../scripts/free_port.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/free_port.sh"
# The command service's port for this test (the program listens on it unless the INI says else).
E2E_PORT=$(free_port)

# install_program SOURCE [INI TEXT]: copies the program beside a zentrava.ini (by default one
# that only sets the port to $E2E_PORT); prints its path.
install_program() {
  mkdir -p "$E2E_DIR/bin"
  cp "$1" "$E2E_DIR/bin/dedalsvc"
  if [ $# -ge 2 ]; then
    printf '%s' "$2" > "$E2E_DIR/bin/zentrava.ini"
  else
    printf '[Sensor]\nPort=%s\n' "$E2E_PORT" > "$E2E_DIR/bin/zentrava.ini"
  fi
  echo "$E2E_DIR/bin/dedalsvc"
}

# wait_listening PORT [SECONDS]: waits until something accepts connections on the port.
wait_listening() {
  local deadline=$((SECONDS + ${2:-10}))
  until (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "nothing listens on port $1 after ${2:-10}s"
    sleep 0.1
  done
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

# Clients of a program that serves with a virtual reader. The script sets `ctl` (dedalctl's path)
# and `sock` (the readers' control socket) and writes the program's output to $E2E_DIR/prog.out.
# wait_count FILE PATTERN N: waits until FILE holds N lines matching PATTERN.
wait_count() {
  local deadline=$((SECONDS + 30))
  until [ "$(grep -c -- "$2" "$1" 2>/dev/null)" -ge "$3" ]; do
    [ $SECONDS -lt $deadline ] || fail "fewer than $3 '$2' in $1 after 30s"
    sleep 0.1
  done
}
# ctl NAME ARGS...: dedalctl against the program (its virtual reader fed when ARGS say so);
# the output is $E2E_DIR/NAME.out, shown in the test's log. Returns once the program has ended
# the connection, so that its command no longer holds the reader.
ctl() {
  local name=$1 ends
  shift
  ends=$(grep -c -- "-->CServer:destructor" "$E2E_DIR/prog.out" || true)
  "$ctl" --port "$E2E_PORT" --feed-socket "$sock" --timeout 30000 "$@" > "$E2E_DIR/$name.out" 2>&1 ||
    fail "dedalctl $name: exit $?"
  echo "--- dedalctl $name"
  cat "$E2E_DIR/$name.out"
  wait_count "$E2E_DIR/prog.out" "-->CServer:destructor" $((ends + 1))
}
# codes NAME: the reply codes NAME received, in order, on one line.
codes() {
  grep '^<- ' "$E2E_DIR/$1.out" | cut -c4-5 | paste -sd' ' || true
}
expect_codes() {  # NAME CODES...
  local name=$1
  shift
  [ "$(codes "$name")" = "$*" ] || fail "$name: replies '$(codes "$name")', want '$*'"
}
