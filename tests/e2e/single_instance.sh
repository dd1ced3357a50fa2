# A second copy says the first is running, through the message-box function, and exits 1;
# the first keeps running.
source "$(dirname "$0")/lib.sh"
program=$(install_program "$1")

"$program" /NoLogin > "$E2E_DIR/first.out" 2>&1 &
first=$!
wait_listening "$E2E_PORT"
kill -0 $first || fail "the first copy did not keep running"

set +e
"$program" /NoLogin > "$E2E_DIR/second.out" 2>&1
code=$?
set -e
cat "$E2E_DIR/second.out"
[ $code -eq 1 ] || fail "second copy exit code $code (want 1)"
grep -q "MessageBox \[Error\]: DedalSvc ya está activo\." "$E2E_DIR/second.out" ||
  fail "no already-running message"
grep -q "^Termínelo antes de volver a ejecutarlo" "$E2E_DIR/second.out" ||
  fail "message's second line missing"
kill -0 $first || fail "the first copy ended"

kill -TERM $first
wait $first || fail "first copy exit code $?"
# Once the first has ended, a new copy starts.
"$program" /NoLogin > /dev/null 2>&1 &
again=$!
wait_listening "$E2E_PORT"
kill -0 $again || fail "a copy after the first ended did not start"
kill -TERM $again
wait $again || fail "the later copy's exit code $?"
echo "PASS"
