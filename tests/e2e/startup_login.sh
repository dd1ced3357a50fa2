# The whole start-up of a fresh install with the operator login, end to end: the sensor check
# against zentrava-sim names the station's operator (login mode 3), the program fetches the
# operator's record and enrolled finger, shows the verification dialog, and a finger fed to the
# virtual reader with fpfeed logs the operator in. The service then answers with the session
# open and the operator named; the remembered operator of zentrava.ini is forgotten.
# Arguments: dedalsvc dedalctl zentrava-sim fpfeed fpsynth
source "$(dirname "$0")/lib.sh"
ctl=$2
sim=$3
fpfeed=$4
fpsynth=$5
sock=$E2E_DIR/readers.sock

# Finger 101: four impressions enrol it at the service, the others are placed on the reader.
"$fpsynth" --fingers 1 --impressions 6 --seed 11 --out "$E2E_DIR/prints" > /dev/null ||
  fail "fpsynth exit $?"
P=$E2E_DIR/prints

secrets=$E2E_DIR/bin/secrets.ini
mkdir -p "$E2E_DIR/bin" "$E2E_DIR/sim"
printf '[Passphrases]\nProduction=prod-e2e-passphrase\nTest=test-e2e-passphrase\nTemplate=tpl-e2e-passphrase\n' > "$secrets"
chmod 600 "$secrets"
cat > "$E2E_DIR/sim/sim.ini" <<INI
[Station]
Serial=V0001
Pais=CHILE
InstSensor=Z-Ode
Uso=Cajero
Tipo=3
Rut=12345678-5

[Person]
Pais=CHILE
Rut=12.345.678-5
Nombre=Ana Perez
Sexo=Femenino

[Finger]
Dedo=2
Images=$P/101_1.png, $P/101_2.png, $P/101_3.png, $P/101_4.png
INI
"$sim" --config "$E2E_DIR/sim/sim.ini" --secrets "$secrets" --log "$E2E_DIR/simlog.txt" \
  > "$E2E_DIR/sim.out" 2>&1 &
E2E_PIDS+=($!)
wait_for "$E2E_DIR/sim.out" "^listening on 127.0.0.1:" 30
sim_port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$E2E_DIR/sim.out" | head -1)

program=$(install_program "$1" "$(
  printf '[Sensor]\nPort=%s\n[Trace]\nStderr=1\n[Reader]\nBackend=virtual\nVirtual=V0001\nControlSocket=%s\n' \
    "$E2E_PORT" "$sock"
  printf '[WebServ]\nLocalServ=1\nSecretsFile=secrets.ini\nTimeOut=5\n[LocalServ]\nHost=127.0.0.1\nPort=%s\n' "$sim_port"
  printf '[Login]\nRecordarOper=1\nLastOper=0011111111-1\n'
)")
conf=$(dirname "$program")/zentrava.ini

"$program" > "$E2E_DIR/prog.out" 2>&1 &
pid=$!
E2E_PIDS+=($pid)
wait_for "$E2E_DIR/prog.out" "-->DoLogin: Tipo=3" 30
# The verification dialog waits for a finger on the reader it captures from.
wait_for "$E2E_DIR/prog.out" "\[CDlgVerifica.OnInitDialog\] listo: Lector=.* 'V0001'" 30
grep -q -- "-->LoadTemplates: i=0, k=[1-9][0-9]*, hr=00000000" "$E2E_DIR/prog.out" ||
  fail "the operator's template was not loaded"
# An impression the enrolment did not see; another one if the first does not match.
fed=0
for i in 5 6; do
  "$fpfeed" --socket "$sock" sample "$P/101_$i.png" >> "$E2E_DIR/feed.out" 2>&1 ||
    fail "fpfeed exit $?"
  fed=$((fed + 1))
  wait_count "$E2E_DIR/prog.out" "\[CDlgVerifica.DoVerifyDone\] fOk=" "$fed"
  grep -q "\[CDlgVerifica.DoVerifyDone\] fOk=true" "$E2E_DIR/prog.out" && break
done
wait_for "$E2E_DIR/prog.out" "^DedalSvc .*: atiende en el puerto $E2E_PORT " 30
for line in "-->DoGetPatron: erc=0" "-->CDlgVerifica::CloseDialog (0)" \
  "-->Program.Start: NroSesion=[1-9]"; do
  grep -q -- "$line" "$E2E_DIR/prog.out" || fail "no trace line: $line"
done
grep -q "name=Login .*12345678-5" "$E2E_DIR/simlog.txt" || fail "no Login request at the service"
grep -q "WSCONSULTA2" "$E2E_DIR/simlog.txt" && fail "a failed login was reported"
grep -q "tpl-e2e-passphrase\|prod-e2e-passphrase" "$E2E_DIR/prog.out" && fail "a passphrase was traced"

# The service reports the session the login opened.
"$ctl" --port "$E2E_PORT" check keep > "$E2E_DIR/check.out" 2>&1 || fail "dedalctl check: $?"
grep -q "NroSesion: [1-9]" "$E2E_DIR/check.out" || fail "check reply without a session"
for field in "RutOper: '0012345678-5'" "NomOper: 'Ana Perez'" "LastOper: ''"; do
  grep -q -- "$field" "$E2E_DIR/check.out" || fail "check reply without '$field'"
done
# Mode 3 forgets the remembered operator in the file too.
grep -qi "^LastOper=$" "$conf" || fail "LastOper not cleared in zentrava.ini: $(cat "$conf")"

"$ctl" --port "$E2E_PORT" quit > /dev/null 2>&1 || true
wait $pid || fail "exit code $? after the quit request"
echo PASS
