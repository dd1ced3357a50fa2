# Start-up with the operator login enabled: the reader's sensor check against zentrava-sim. A
# registered reader gets the station's settings (the service's spelling of the installation
# mended, TipoRut from the parameters, the G and L flags), and they appear in the service's "10"
# check reply; an unregistered one ends start-up with the service's message and code 4. The
# station's login mode (7) asks for no operator login, so start-up goes on to the service with a
# session open and the remembered operator kept.
# Arguments: dedalsvc dedalctl zentrava-sim
source "$(dirname "$0")/lib.sh"
ctl=$2
sim=$3
sock=$E2E_DIR/readers.sock

secrets=$E2E_DIR/bin/secrets.ini
mkdir -p "$E2E_DIR/bin" "$E2E_DIR/sim"
printf '[Passphrases]\nProduction=prod-e2e-passphrase\nTest=test-e2e-passphrase\nTemplate=tpl-e2e\n' > "$secrets"
chmod 600 "$secrets"
cat > "$E2E_DIR/sim/sim.ini" <<'INI'
[Station]
Serial=A1
Pais=CHILE
InstSensor=z-ode
Text3=Sucursal Centro
Text4=Caja 3
Params=TipoRut=1
Uso=Cajero
Tipo=7
Rut=12345678-5
Info=GL
INI
"$sim" --config "$E2E_DIR/sim/sim.ini" --secrets "$secrets" --log "$E2E_DIR/simlog.txt" \
  > "$E2E_DIR/sim.out" 2>&1 &
E2E_PIDS+=($!)
wait_for "$E2E_DIR/sim.out" "^listening on 127.0.0.1:"
sim_port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$E2E_DIR/sim.out" | head -1)

ini() {  # ini SERIALS
  printf '[Sensor]\nPort=%s\n[Trace]\nStderr=1\n[Reader]\nBackend=virtual\nVirtual=%s\nControlSocket=%s\n' \
    "$E2E_PORT" "$1" "$sock"
  printf '[WebServ]\nLocalServ=1\nSecretsFile=secrets.ini\nTimeOut=5\n[LocalServ]\nHost=127.0.0.1\nPort=%s\n' "$sim_port"
  printf '[Login]\nRecordarOper=1\nLastOper=0011111111-1\n'
}
program=$(install_program "$1" "$(ini 'A1, B2')")

# A registered reader: the first of two is the station's.
"$program" > "$E2E_DIR/two.out" 2>&1 &
pid=$!
E2E_PIDS+=($pid)
wait_for "$E2E_DIR/two.out" "lector: A1 (virtual A1, B2)$" 30
for line in "\[CProgram.GetNroSerie\] 'A1'" "\[CDriver.GetLector\]\] Lects=2" \
  "erc=0, DefSecLevel=1e-05" "-->DoCheckSensor: erc=0" "-->SensorCheck Req.Pais='CHILE'" \
  "-->TipoRut=1, idRut='RUT'" "-->Tipo=7, Rut='12345678-5', Uso='Cajero'" "-->DoLogin: Tipo=7" \
  "\[CDriver.GetContext\] hFx=" "-->Program.Start: NroSesion=[1-9]"; do
  grep -q -- "$line" "$E2E_DIR/two.out" || fail "no trace line: $line"
done
grep -q "A1" "$E2E_DIR/simlog.txt" || fail "the simulator logged no request of A1"
grep -q "prod-e2e-passphrase" "$E2E_DIR/two.out" "$E2E_DIR/simlog.txt" && fail "a passphrase was traced"

# What the check stored is what the service's check request reports.
"$ctl" --port "$E2E_PORT" check keep > "$E2E_DIR/check.out" 2>&1 || fail "dedalctl check: $?"
for field in "NroSerie: 'A1'" "InstSensor: 'Z-Ode'" "Pais: 'CHILE'" "Texto4: 'Caja 3'" \
  "Texto3: 'Sucursal Centro'" "Params: 'TipoRut=1'" "LastOper: '0011111111-1'" \
  "Servers: '127.0.0.1:$sim_port'" "G: 1" "L: 1"; do
  grep -q -- "$field" "$E2E_DIR/check.out" || fail "check reply without '$field'"
done

# fpfeed reaches both readers through the configured socket; nobody captures yet.
fpfeed=$(dirname "$ctl")/fpfeed
"$fpfeed" --socket "$sock" list > "$E2E_DIR/feed.out" 2>&1 || fail "fpfeed list: $?"
"$fpfeed" --socket "$sock" --reader B2 touch >> "$E2E_DIR/feed.out" 2>&1 || fail "fpfeed touch: $?"
grep -q "A1" "$E2E_DIR/feed.out" && grep -q "B2" "$E2E_DIR/feed.out" || fail "fpfeed list"
grep -q "sin captura" "$E2E_DIR/feed.out" || fail "fpfeed touch without capture"
"$ctl" --port "$E2E_PORT" quit > /dev/null 2>&1 || true
wait $pid || fail "exit code $? after the quit request"
grep -q "^DedalSvc: terminado, un cliente pidió terminar (código de salida 0)$" "$E2E_DIR/two.out" ||
  fail "no stop line after the quit request"
grep -q "\[CDriver.FreeContext\]" "$E2E_DIR/two.out" || fail "contexts not freed"

# An unregistered reader: the service's message under "Error", start-up ends with 4.
printf '%s' "$(ini 'B2')" > "$E2E_DIR/bin/zentrava.ini"
set +e
timeout 60 "$program" > "$E2E_DIR/unknown.out" 2>&1
code=$?
set -e
[ $code -eq 4 ] || fail "exit code $code for an unregistered reader"
grep -q "MessageBox \[Error\]: sensor no registrado: B2" "$E2E_DIR/unknown.out" ||
  fail "no refusal message"
echo PASS
