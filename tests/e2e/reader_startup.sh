# Start-up and the reader: no reader ends a start that needs the operator login with -1 after
# the reader message; "/NoLogin" serves without one; with two virtual readers the first is the
# station's reader. Each run says on standard error where it serves and why it stopped.
source "$(dirname "$0")/lib.sh"
ctl=$2
ini() {  # ini SERIALS
  printf '[Sensor]\nPort=%s\n[Trace]\nStderr=1\n[Reader]\nBackend=virtual\nVirtual=%s\nControlSocket=%s\n' \
    "$E2E_PORT" "$1" "$E2E_DIR/readers.sock"
}
program=$(install_program "$1" "$(ini '')")

# No reader, login required: the message, exit 255 (-1), nothing listens.
set +e
timeout 20 "$program" > "$E2E_DIR/noreader.out" 2>&1
code=$?
set -e
[ $code = 255 ] || fail "exit code $code without a reader (want 255)"
grep -q "MessageBox \[DedalSvc\]: No hay lector conectado al equipo!" "$E2E_DIR/noreader.out" ||
  fail "no reader message"
grep -q "^DedalSvc: terminado, no hay lector.*(código de salida -1)$" "$E2E_DIR/noreader.out" ||
  fail "no stop line"
grep -q "Program.Run" "$E2E_DIR/noreader.out" && fail "the service started without a reader"

# No reader, /NoLogin: serves; a termination signal stops it with 0.
"$program" /NoLogin > "$E2E_DIR/nologin.out" 2>&1 &
pid=$!
wait_for "$E2E_DIR/nologin.out" "^DedalSvc .*: atiende en el puerto $E2E_PORT a 127.0.0.0/8; lector: ninguno (virtual)$"
grep -q "No hay lector" "$E2E_DIR/nologin.out" && fail "reader message shown under /NoLogin"
kill -TERM $pid
wait $pid || fail "exit code $? after a termination request"
grep -q "^DedalSvc: terminado, se recibió la señal 15 (código de salida 0)$" "$E2E_DIR/nologin.out" ||
  fail "no stop line after the signal"

# Two virtual readers: the first is the station's reader; the default security level is traced.
printf '%s' "$(ini 'A1, B2')" > "$E2E_DIR/bin/zentrava.ini"
"$program" > "$E2E_DIR/two.out" 2>&1 &
pid=$!
E2E_PIDS+=($pid)
wait_for "$E2E_DIR/two.out" "lector: A1 (virtual A1, B2)$"
for line in "\[CProgram.GetNroSerie\] 'A1'" "\[CDriver.GetLector\]\] Lects=2" \
  "erc=0, DefSecLevel=1e-05" "\[CDriver.GetContext\] hFx=" "-->Program.Start: NroSesion=0"; do
  grep -q -- "$line" "$E2E_DIR/two.out" || fail "no trace line: $line"
done
# fpfeed reaches both readers through the configured socket; nobody captures yet.
fpfeed=$(dirname "$ctl")/fpfeed
"$fpfeed" --socket "$E2E_DIR/readers.sock" list > "$E2E_DIR/feed.out" 2>&1 || fail "fpfeed list: $?"
"$fpfeed" --socket "$E2E_DIR/readers.sock" --reader B2 touch >> "$E2E_DIR/feed.out" 2>&1 ||
  fail "fpfeed touch: $?"
cat "$E2E_DIR/feed.out"
grep -q "A1" "$E2E_DIR/feed.out" && grep -q "B2" "$E2E_DIR/feed.out" || fail "fpfeed list"
grep -q "sin captura" "$E2E_DIR/feed.out" || fail "fpfeed touch without capture"
"$ctl" --port "$E2E_PORT" quit > /dev/null 2>&1 || true
wait $pid || fail "exit code $? after the quit request"
grep -q "^DedalSvc: terminado, un cliente pidió terminar (código de salida 0)$" "$E2E_DIR/two.out" ||
  fail "no stop line after the quit request"
grep -q "\[CDriver.FreeContext\]" "$E2E_DIR/two.out" || fail "contexts not freed"
echo PASS
