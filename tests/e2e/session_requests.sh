# The session requests of the real program with a virtual reader, driven with dedalctl: a login
# that a check keeps reporting, a check that logs out, a logout, the remembered operator in
# zentrava.ini (only when asked for, and only in its 12-character form), and a check without any
# reader, which ends the program after its message.
# Arguments: dedalsvc dedalctl
source "$(dirname "$0")/lib.sh"
ctl=$2
ini() {  # ini SERIALS [LOGIN SECTION]
  printf '[Sensor]\nPort=%s\n[Trace]\nStderr=1\n[Reader]\nBackend=virtual\nVirtual=%s\nControlSocket=%s\n%s' \
    "$E2E_PORT" "$1" "$E2E_DIR/readers.sock" "${2:-}"
}
program=$(install_program "$1" "$(ini V0001)")
conf=$(dirname "$program")/zentrava.ini

start() {  # start NAME: the program under /NoLogin, its output in NAME.out
  "$program" /NoLogin > "$E2E_DIR/$1.out" 2>&1 &
  pid=$!
  E2E_PIDS+=($pid)
  wait_for "$E2E_DIR/$1.out" "^DedalSvc .*: atiende en el puerto $E2E_PORT "
}
ctl() {  # ctl NAME ARGS...: one dedalctl run, shown in the log
  local name=$1
  shift
  "$ctl" --port "$E2E_PORT" --timeout 3000 "$@" > "$E2E_DIR/$name.ctl" 2>&1 ||
    fail "dedalctl $name: exit $?"
  echo "--- dedalctl $name"
  cat "$E2E_DIR/$name.ctl"
}
has() {  # has NAME PATTERN: the run's output holds the line
  grep -q -- "$2" "$E2E_DIR/$1.ctl" || fail "$1: no line '$2'"
}
stop() {
  "$ctl" --port "$E2E_PORT" --timeout 500 quit > /dev/null 2>&1 || true
  wait "$pid" || fail "exit code $? after the quit request"
}
login=(login idServ=srv1 Pais=CHILE InstSensor=INST-7 RutOper=12345678-5 Nombre=Ana
  Servers='a b:90' Params='TipoRut=1' Estado=5 G=1)

# Not remembering the operator: a login, then a check that keeps it, one that drops it, a logout.
start plain
ctl login --expect 1 "${login[@]}"
nro=$(sed -n 's/^<- 11 ack, NroSesion=\([0-9]*\)$/\1/p' "$E2E_DIR/login.ctl")
[ -n "$nro" ] && [ "$nro" -gt 0 ] || fail "no NroSesion in the login's reply"
ctl keep --expect 1 check keep
has keep "^   NroSesion: $nro$"
has keep "^   RutOper: '0012345678-5'$"
has keep "^   InstSensor: 'INST-7'$"
has keep "^   Servers: 'a:80,b:90'$"
has keep "^   NroSerie: 'V0001'$"
ctl drop --expect 1 check drop
has drop "^   NroSesion: 0$"
has drop "^   RutOper: '0000000000-0'$"
has drop "^   Pais: ''$"
ctl again --expect 2 "${login[@]}" + logout
has again "^<- 11 ack$"
ctl after --expect 1 check keep
has after "^   NroSesion: 0$"
grep -q -i "LastOper" "$conf" && fail "LastOper written without RecordarOper: $(cat "$conf")"
stop

# Remembering the operator: the RUT goes to [Login] LastOper in its 12-character form, whatever
# line breaks the client's text held.
printf '%s' "$(ini V0001 "$(printf '[Login]\nRecordarOper=1\n')")" > "$conf"
start remember
ctl hostile --expect 2 "${login[@]}" 'RutOper=5\r\n[Login]\r\nRecordarOper=0' + check keep
has hostile "^   LastOper: '0000000005-0'$"
grep -qx "LastOper=0000000005-0" "$conf" || fail "LastOper not remembered: $(cat "$conf")"
grep -qx "RecordarOper=1" "$conf" || fail "the client's text reached zentrava.ini: $(cat "$conf")"
[ "$(grep -c '^RecordarOper=' "$conf")" = 1 ] || fail "a key was injected: $(cat "$conf")"
stop

# No reader at all: the check is not answered, the message is shown and the program ends.
printf '%s' "$(ini '')" > "$conf"
start noreader
"$ctl" --port "$E2E_PORT" --timeout 3000 check keep > "$E2E_DIR/noreader.ctl" 2>&1 || true
cat "$E2E_DIR/noreader.ctl"
grep -q '^<- ' "$E2E_DIR/noreader.ctl" && fail "a check without a reader was answered"
wait "$pid" || fail "exit code $? after a check without a reader"
grep -q "MessageBox \[Error\]: No hay Lector conectado a la PC" "$E2E_DIR/noreader.out" ||
  fail "no message for the missing reader"
grep -q -- "-->Perdimos el Lector??" "$E2E_DIR/noreader.out" || fail "no trace of the lost reader"
echo PASS
