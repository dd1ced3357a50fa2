# Loading persons and identifying a finger among them, from the client's side: the real program
# with a virtual reader, dedalctl loading persons ("07") with templates it enrolled itself, then
# authenticating ("08") while it feeds another impression of an enrolled finger.
# Arguments: dedalsvc dedalctl fpsynth libZentravaWSQ.so
source "$(dirname "$0")/lib.sh"
ctl=$2
fpsynth=$3
wsqlib=$4
sock=$E2E_DIR/readers.sock
program=$(install_program "$1" "$(printf '[Sensor]\nPort=%s\n[Trace]\nStderr=1\n[Reader]\nBackend=virtual\nVirtual=V0001\nControlSocket=%s\n' \
  "$E2E_PORT" "$sock")")
cp "$wsqlib" "$(dirname "$program")/libZentravaWSQ.so"  # pictures for terminal sessions

# Finger 102 of this set enrols from impressions 1-4 and matches impression 5.
"$fpsynth" --fingers 3 --impressions 6 --seed 11 --out "$E2E_DIR/prints" > /dev/null ||
  fail "fpsynth exit $?"
P=$E2E_DIR/prints

"$program" /NoLogin > "$E2E_DIR/prog.out" 2>&1 &
E2E_PIDS+=($!)
wait_for "$E2E_DIR/prog.out" "^DedalSvc .*: atiende en el puerto $E2E_PORT .*lector: V0001"

ctl enrol --until 05,04 --out "$E2E_DIR/a" --feed "$(echo "$P"/102_[1-4].png)" register 192 208 0
grep -q "^<- 05 registered: result 'A'" "$E2E_DIR/enrol.out" || fail "finger 102 did not enrol"
A=$E2E_DIR/a/template.bin

printf 'datos uno' > "$E2E_DIR/datos1"
printf 'datos dos' > "$E2E_DIR/datos2"
printf 'indice derecho' > "$E2E_DIR/info2"
printf 'otra' > "$E2E_DIR/info3"
# Class "empleados": person 1 with a template that does not import (an empty template: compared,
# never matching), person 2 with finger 102 and, loaded after it, finger 102 again; the second
# record of the class is the first that matches. Class "visitas": one person without data.
ctl load --expect 3 \
  addrut empleados 11111111-1 "$E2E_DIR/datos1" 1 "$E2E_DIR/datos1" - + \
  addrut empleados 22222222-2 "$E2E_DIR/datos2" 7 "$A" "$E2E_DIR/info2" 8 "$A" "$E2E_DIR/info3" + \
  addrut visitas 0012345678-5 - -3 "$A" -
expect_codes load 11 11 11
grep -q -- "-->DoReqAddRut: d=7, Rut='0022222222-2'" "$E2E_DIR/prog.out" || fail "no trace of the load"

ctl empleados --until 11 --feed "$P/102_5.png" authenticate empleados 0 192 208
expect_codes empleados 14 02 11
grep -qx "<- 11 match quality 0 score .* '\*' nVerify=2 rut=0022222222-2 datos=9:'datos dos' dedo=7 info=14:'indice derecho'" \
  "$E2E_DIR/empleados.out" || fail "empleados: not the second record"

ctl visitas --until 11 --feed "$P/102_6.png" authenticate visitas 0 192 208
expect_codes visitas 14 02 11
grep -qx "<- 11 match quality [0-9]* score .* '\*' nVerify=1 rut=0012345678-5 datos=0:'' dedo=-3 info=0:''" \
  "$E2E_DIR/visitas.out" || fail "visitas: empty Datos"

# A client in a terminal session gets the picture as WSQ ("15") before the result.
ctl ts --until 11 --feed "$P/102_5.png" authenticate empleados 0 192 208 1
expect_codes ts 14 15 11
grep -q "^<- 11 match .* nVerify=2 rut=0022222222-2" "$E2E_DIR/ts.out" || fail "ts: not the second record"

# A class nobody loaded: the result at once, then one per sample.
ctl nadie --expect 4 --feed "$P/102_5.png" authenticate nadie 0 192 208
expect_codes nadie 11 14 02 11
[ "$(grep -c "^<- 11 no match, nVerify=0$" "$E2E_DIR/nadie.out")" = 2 ] || fail "nadie: results"
grep -q -- "-->CAutentica::SetParams c='nadie', Clase=00000000, SecLevel=1e-05" "$E2E_DIR/prog.out" ||
  fail "no SetParams trace with the program's level"
echo "PASS"
