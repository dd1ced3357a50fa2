# A listening port text that gives no port, or a port that cannot be listened on, ends start-up
# with exit code 4.
source "$(dirname "$0")/lib.sh"

run_with_port() {  # PORT-TEXT: runs the program, prints its exit code
  local program
  program=$(install_program "$1" "$(printf '[Sensor]\nPort=%s\n[Trace]\nStderr=1\n' "$2")")
  set +e
  timeout 20 "$program" /NoLogin > "$E2E_DIR/prog.out" 2>&1
  echo $?
  set -e
}

for text in 0 "" 99999 no-such-service-dedal; do
  code=$(run_with_port "$1" "$text")
  [ "$code" = 4 ] || fail "Port='$text': exit code $code (want 4)"
  grep -q -- "-->Serv.SetPort: idPort='$text'" "$E2E_DIR/prog.out" || fail "no SetPort line"
  grep -q -- "--> DedalSvc (FP-x32) end" "$E2E_DIR/prog.out" || fail "no orderly end"
done

# A port another copy of the program holds (the second copy gets its own lock directory, so
# the single-instance check lets it through to the listener).
program=$(install_program "$1")
"$program" /NoLogin > "$E2E_DIR/first.out" 2>&1 &
first=$!
E2E_PIDS+=($first)
wait_listening "$E2E_PORT"
mkdir -m 0700 "$E2E_DIR/run2"
set +e
XDG_RUNTIME_DIR="$E2E_DIR/run2" timeout 20 "$program" /NoLogin > "$E2E_DIR/second.out" 2>&1
code=$?
set -e
[ $code = 4 ] || fail "busy port: exit code $code (want 4)"
kill -TERM $first
wait $first || fail "first copy exit $?"
E2E_PIDS=()
echo "PASS"
