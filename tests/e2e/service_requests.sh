# The command service of the real program, driven with dedalctl: replies and refusals, a client
# that half-closes, and the quit request ending the program with code 0 after every connection
# has been closed.
source "$(dirname "$0")/lib.sh"
program=$(install_program "$1" "$(printf '[Sensor]\nPort=%s\n[Trace]\nStderr=1\n' "$E2E_PORT")")
ctl=$2

"$program" /NoLogin > "$E2E_DIR/prog.out" 2>&1 &
pid=$!
E2E_PIDS+=($pid)
wait_for "$E2E_DIR/prog.out" "CMainSock, erc de WSAAsyncSelect: 0"
grep -q -- "-->Serv.SetPort: idPort='$E2E_PORT', Port=$E2E_PORT" "$E2E_DIR/prog.out" ||
  fail "no Serv.SetPort line"

# Refusals of malformed requests, and requests without a reply, in one connection.
"$ctl" --port "$E2E_PORT" --timeout 500 code 03 + code 05 + code 06 + payload 3031 \
  + verify 320 480 0 0 + code 03 + --hex > "$E2E_DIR/ctl1.out" 2>&1 ||
  fail "dedalctl exit $?"
cat "$E2E_DIR/ctl1.out"
[ "$(grep -c '^<- ' "$E2E_DIR/ctl1.out")" = 2 ] || fail "want exactly two replies"
[ "$(grep -c '^<- 04 error: Error -101$' "$E2E_DIR/ctl1.out")" = 2 ] || fail "want two refusals"
grep -q '^   30 34 45 72' "$E2E_DIR/ctl1.out" || fail "no hex dump"
wait_for "$E2E_DIR/prog.out" -- "--> DedalSrv: recibido evento 5"
wait_for "$E2E_DIR/prog.out" -- "------>Req->SecLevel=0, d=1e-05"

# A client that half-closes after its requests still gets the replies, then the end.
"$ctl" --port "$E2E_PORT" --half-close --expect 2 code 03 + code 03 > "$E2E_DIR/ctl2.out" 2>&1 ||
  fail "half-close client exit $?"
[ "$(grep -c '^<- 04 error: Error -101$' "$E2E_DIR/ctl2.out")" = 2 ] || fail "half-close replies"

# Idle connections, then the quit request from another client.
idle=()
for i in 1 2 3; do
  "$ctl" --port "$E2E_PORT" --timeout 30000 code 06 > "$E2E_DIR/idle$i.out" 2>&1 &
  idle+=($!)
done
for i in 1 2 3; do wait_for "$E2E_DIR/prog.out" "DoCommand, n=2, k=6" 10; done
sleep 0.3
"$ctl" --port "$E2E_PORT" --timeout 500 quit > "$E2E_DIR/quit.out" 2>&1 || fail "quit client $?"
set +e
wait $pid
code=$?
set -e
E2E_PIDS=()
[ $code = 0 ] || fail "exit code $code after the quit request (want 0)"
for i in 0 1 2; do
  wait "${idle[$i]}" || fail "idle client $i exit $?"
done
for i in 1 2 3; do
  grep -q -- "-- connection closed by the service" "$E2E_DIR/idle$i.out" ||
    fail "idle client $i was not closed: $(cat "$E2E_DIR/idle$i.out")"
done
grep -q -- "-->DedalSvc: REQ_Quit, hParent=" "$E2E_DIR/prog.out" || fail "no REQ_Quit line"
# Every connection ended before the listener, and the listener before the end.
last_server=$(grep -n -- "-->CServer:destructor" "$E2E_DIR/prog.out" | tail -1 | cut -d: -f1)
sock_close=$(grep -n -- "-->CProgram::Run, listo el Sock->Close" "$E2E_DIR/prog.out" | cut -d: -f1)
[ -n "$sock_close" ] && [ "$last_server" -lt "$sock_close" ] || fail "shutdown order"
echo "PASS"
