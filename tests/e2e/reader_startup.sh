# Start-up and the reader: no reader ends a start that needs the operator login with -1 after
# the reader message; "/NoLogin" serves without one. (A start with readers and the login goes on
# to the sensor check: startup_sensor_check.sh.) Each run says on standard error where it serves
# and why it stopped.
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

echo PASS
