# With the viewer running, the start-up and shutdown trace lines arrive in it; without it the
# program runs the same and nothing fails.
source "$(dirname "$0")/lib.sh"
# One virtual reader, so that a start without "/NoLogin" finds a reader; its sensor check goes to
# a local port where nothing listens.
nobody=$(free_port)
program=$(install_program "$1" "$(printf '[Sensor]\nPort=%s\n[Reader]\nBackend=virtual\nControlSocket=%s\n[WebServ]\nLocalServ=1\n[LocalServ]\nHost=127.0.0.1\nPort=%s\n' \
  "$E2E_PORT" "$E2E_DIR/readers.sock" "$nobody")")
viewer=$2

"$viewer" > "$E2E_DIR/viewer.out" 2> "$E2E_DIR/viewer.err" &
E2E_PIDS+=($!)
wait_for "$E2E_DIR/viewer.err" "KORVEX3 - capturando"

"$program" /NoLogin > "$E2E_DIR/prog.out" 2>&1 &
pid=$!
wait_for "$E2E_DIR/viewer.out" "Serv.SetPort"  # signals are routed to the loop by then
kill -TERM $pid
wait $pid || fail "exit code $? after a termination request (want 0)"
wait_for "$E2E_DIR/viewer.out" "end\.\.\."

cat "$E2E_DIR/viewer.out"
expected=(
  "--> DedalSvc [0-9]*\.[0-9]*\.[0-9]* (FP-x32) begin\.\.\."
  "-->Params='/NoLogin'"
  "-->LoadParams: fNoLogin=1"
  "-->begin Program.Run"
  "-->CProgram::RegisterClass: a=0000C000, erc=00000000"
  "-->CreateMainWindow: hWnd=[0-9A-F]\{8\}, erc=00000000"
  "--> DedalSvc (FP-x32) end\.\.\."
)
for line in "${expected[@]}"; do
  grep -q -- "  $line\$" "$E2E_DIR/viewer.out" || fail "viewer did not show: $line"
done

# Other command lines are only traced: the start needs the operator login, whose sensor check
# finds no service and ends the program with 3.
set +e
timeout 60 "$program" "/nologin extra" > "$E2E_DIR/login.out" 2>&1
code=$?
set -e
[ $code -eq 3 ] || fail "exit code $code of a start whose sensor check finds no service (want 3)"
wait_for "$E2E_DIR/viewer.out" "Params='/nologin extra'"
wait_for "$E2E_DIR/viewer.out" "LoadParams: fNoLogin=0"
wait_for "$E2E_DIR/viewer.out" "DoCheckSensor: erc=3"

# Without the viewer: same run, exit 0, no complaint.
kill "${E2E_PIDS[0]}"; wait "${E2E_PIDS[0]}" 2>/dev/null || true
E2E_PIDS=()
"$program" /NoLogin > "$E2E_DIR/alone.out" 2>&1 &
pid=$!
wait_listening "$E2E_PORT"
kill -TERM $pid
wait $pid || fail "exit code $? without a viewer"
echo "PASS"
