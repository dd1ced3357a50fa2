# 200 connections, 1000 requests each, against the real program: every connection gets exactly
# its own replies, in order.
source "$(dirname "$0")/lib.sh"
program=$(install_program "$1")
ctl=$2

"$program" /NoLogin > "$E2E_DIR/prog.out" 2>&1 &
pid=$!
E2E_PIDS+=($pid)
wait_listening "$E2E_PORT"
"$ctl" --port "$E2E_PORT" --timeout 100000 load --connections 200 --requests 1000 \
  > "$E2E_DIR/load.out" 2>&1 || fail "load: $(cat "$E2E_DIR/load.out")"
cat "$E2E_DIR/load.out"
grep -q "150000 replies checked" "$E2E_DIR/load.out" || fail "reply count"
"$ctl" --port "$E2E_PORT" quit > /dev/null
wait $pid || fail "exit code $? after quit"
E2E_PIDS=()
echo "PASS"
