#!/usr/bin/env bash
# A whole start of DedalSvc with the operator login, against zentrava-sim and a virtual reader.
#
#   scripts/demo.sh [--mode 0|2|3] [--wrong-first] [--for SECONDS] [--bin DIR] [--out DIR]
#
# It builds what it needs (unless --bin names a folder where it is built already), makes a demo
# operator enrolled from synthetic prints, starts zentrava-sim with a station for the demo's
# reader and that operator, and starts the program with a fresh zentrava.ini pointing at the
# simulator. When the verification dialog is up it puts the operator's finger on the reader.
# Without a display ($DISPLAY unset) everything runs on a private Xvfb display with a
# notification area (trayer), and screenshots of each step are saved; with a display you watch,
# and type the RUT when the mode asks for it.
#
#   --mode 0   the operator types a RUT in the RUT dialog, then places a finger (the default:
#              every step of the login is seen; without a display xdotool types it)
#   --mode 2   the remembered operator (zentrava.ini [Login] LastOper): no RUT dialog
#   --mode 3   the operator is the one the central service names: no RUT dialog
#   --wrong-first  a finger of someone else first: the dialog's mismatch (red light, second try)
#   --for S    once the operator is logged in, serve S seconds, then stop (default without a
#              display: 20; with one: until Ctrl-C or "Terminar DedalSvc" in the icon's menu)
#   --bin DIR  the built programs (dedalsvc, fpsynth, fpfeed, zentrava-sim, libZentravaWSQ.so);
#              no package set-up and no build
#   --out DIR  the demo's folder (absent or empty); default: a new folder under /tmp
#
# The folder keeps the programs' output (dedalsvc.log is the program's trace), the simulator's
# request log and the screenshots (screens/); the script says where it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '4,4p;14,23p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

mode=0
wrong_first=0
for_seconds=
bin=
out=
while [ $# -gt 0 ]; do
  case "$1" in
    --mode) mode=${2:-}; shift 2 || usage ;;
    --wrong-first) wrong_first=1; shift ;;
    --for) for_seconds=${2:-}; shift 2 || usage ;;
    --bin) bin=${2:-}; shift 2 || usage ;;
    --out) out=${2:-}; shift 2 || usage ;;
    -h | --help) usage ;;
    *) echo "demo: unknown argument '$1'" >&2; usage ;;
  esac
done
case "$mode" in 0 | 2 | 3) ;; *) echo "demo: --mode takes 0, 2 or 3" >&2; exit 2 ;; esac
if [ -n "$for_seconds" ] && ! [[ "$for_seconds" =~ ^[0-9]+$ ]]; then
  echo "demo: --for takes a number of seconds" >&2
  exit 2
fi

say() { echo "demo: $*"; }

# --- Build --------------------------------------------------------------------------------------
if [ -z "$bin" ]; then
  "$root/scripts/setup-deps.sh"
  "$root/scripts/build.sh" release dedalsvc dedalctl fpsynth fpfeed zentrava-sim ZentravaWSQ
  bin=$root/build/bin
fi
bin=$(cd "$bin" && pwd)
for program in dedalsvc fpsynth fpfeed zentrava-sim libZentravaWSQ.so; do
  [ -e "$bin/$program" ] || { echo "demo: $bin/$program is missing" >&2; exit 2; }
done

headless=0
[ -n "${DISPLAY:-}" ] || headless=1
if [ $headless -eq 1 ]; then
  for tool in Xvfb xdotool import trayer; do
    command -v $tool > /dev/null ||
      { echo "demo: no display and no $tool (scripts/setup-deps.sh installs it)" >&2; exit 2; }
  done
  [ -n "$for_seconds" ] || for_seconds=20
fi

# --- The demo's folder --------------------------------------------------------------------------
if [ -z "$out" ]; then
  out=$(mktemp -d /tmp/dedalsvc-demo.XXXXXX)
else
  mkdir -p "$out"
  [ -z "$(ls -A "$out")" ] || { echo "demo: $out is not empty" >&2; exit 2; }
  out=$(cd "$out" && pwd)
fi
# The readers' control socket lives here (a short path: a socket's path is limited), and without
# a display the program's whole runtime folder (instance lock, viewer's socket).
run=$(mktemp -d /tmp/dedalsvc-demo-run.XXXXXX)
chmod 700 "$run"
mkdir -p "$out/bin" "$out/sim"
[ $headless -eq 0 ] || mkdir -p "$out/screens"
log=$out/dedalsvc.log
sock=$run/readers.sock
serial=DEMO0001
rut_number=12345678
rut_check=5
finger_prints=$out/prints/101  # Dedo 1 (right index), the finger fed at the login
other_prints=$out/prints/102   # Dedo 6 (left index), enrolled too
stranger_print=$out/prints/103_5.png  # a finger the operator does not have

pids=()  # what to stop at the end, the last started first
prog_pid=
cleanup() {
  local code=$?
  trap - EXIT INT TERM
  if [ -n "$prog_pid" ] && kill -0 "$prog_pid" 2> /dev/null; then
    kill -TERM "$prog_pid" 2> /dev/null || true
    for _ in $(seq 100); do kill -0 "$prog_pid" 2> /dev/null || break; sleep 0.1; done
    kill -0 "$prog_pid" 2> /dev/null && kill -KILL "$prog_pid" 2> /dev/null
  fi
  [ -z "$prog_pid" ] || wait "$prog_pid" 2> /dev/null || true
  grep -h "^DedalSvc: terminado" "$log" 2> /dev/null | sed 's/^/demo: /' || true
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2> /dev/null || true
    wait "${pids[i]}" 2> /dev/null || true
  done
  rm -rf "$run"
  say "everything stopped; the demo's files are in $out"
  exit $code
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# fail MESSAGE: says why the demo stops, with the end of the program's trace.
fail() {
  echo "demo: FAILED: $*" >&2
  if [ -f "$log" ]; then
    echo "--- the end of $log" >&2
    tail -n 30 "$log" >&2
  fi
  exit 1
}

# shellcheck source=free_port.sh
source "$root/scripts/free_port.sh"

# shot NAME: a screenshot of the whole (virtual) screen, without a display only.
shot() {
  [ $headless -eq 1 ] || return 0
  if import -window root "$out/screens/$1.png"; then
    say "screenshot $out/screens/$1.png"
  else
    say "no screenshot $1: import failed"
  fi
}

# --- The demo operator, from synthetic prints ---------------------------------------------------
say "making synthetic prints of three fingers in $out/prints"
"$bin/fpsynth" --fingers 3 --impressions 7 --seed 11 --out "$out/prints" > /dev/null

# --- The central service: zentrava-sim ----------------------------------------------------------
secrets=$out/bin/secrets.ini
passphrase() { head -c 18 /dev/urandom | base64 | tr -d '/+='; }
(
  umask 077
  printf '[Passphrases]\nProduction=%s\nTest=%s\nTemplate=%s\n' \
    "$(passphrase)" "$(passphrase)" "$(passphrase)" > "$secrets"
)
station_tipo=$mode
[ "$mode" != 2 ] || station_tipo=0  # a remembered operator turns mode 0 into 2
cat > "$out/sim/sim.ini" << INI
; The demo's station and its operator.
[Station]
Serial=$serial
Pais=CHILE
InstSensor=Z-Ode
Text3=Sucursal Demo
Text4=Caja 1
Params=TipoRut=0;idRut=RUT
Uso=Demostracion
Tipo=$station_tipo
Rut=$rut_number-$rut_check

[Person]
Pais=CHILE
Rut=$rut_number-$rut_check
InstSensor=Z-Ode
Nombre=Ana Demo
Sexo=Femenino

[Finger]
Dedo=1
Texto1=indice derecho
Images=${finger_prints}_1.png, ${finger_prints}_2.png, ${finger_prints}_3.png, ${finger_prints}_4.png

[Finger]
Dedo=6
Texto1=indice izquierdo
Images=${other_prints}_1.png, ${other_prints}_2.png, ${other_prints}_3.png, ${other_prints}_4.png
INI
say "starting zentrava-sim (the operator's templates are enrolled from four prints each)"
"$bin/zentrava-sim" --config "$out/sim/sim.ini" --secrets "$secrets" \
  --log "$out/sim-requests.log" > "$out/sim.out" 2>&1 &
pids+=($!)
sim_pid=$!
for _ in $(seq 1800); do  # enrolment takes long in a sanitizer build
  grep -q "^listening on 127.0.0.1:" "$out/sim.out" && break
  kill -0 $sim_pid 2> /dev/null || fail "zentrava-sim ended: $(cat "$out/sim.out")"
  sleep 0.1
done
sim_port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$out/sim.out" | head -n1)
[ -n "$sim_port" ] || fail "zentrava-sim does not listen: $(cat "$out/sim.out")"
say "zentrava-sim listens on 127.0.0.1:$sim_port (requests: $out/sim-requests.log)"

# --- The program, with a fresh configuration ----------------------------------------------------
cp "$bin/dedalsvc" "$bin/libZentravaWSQ.so" "$out/bin/"
port=$(free_port) || fail "no free port"
{
  printf '[Sensor]\nPort=%s\n[Trace]\nStderr=1\n' "$port"
  printf '[Reader]\nBackend=virtual\nVirtual=%s\nControlSocket=%s\n' "$serial" "$sock"
  printf '[WebServ]\nLocalServ=1\nSecretsFile=secrets.ini\nTimeOut=20\n'
  printf '[LocalServ]\nHost=127.0.0.1\nPort=%s\n' "$sim_port"
  [ "$mode" != 2 ] || printf '[Login]\nRecordarOper=1\nLastOper=00%s-%s\n' "$rut_number" "$rut_check"
} > "$out/bin/zentrava.ini"

if [ $headless -eq 1 ]; then
  exec 3> "$run/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > "$out/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 100); do grep -q "[0-9]" "$run/display" && break; sleep 0.1; done
  grep -q "[0-9]" "$run/display" || fail "Xvfb did not start: $(cat "$out/xvfb.log")"
  export DISPLAY=":$(head -n1 "$run/display")"
  # A private session: the icon docks in trayer, the notification area of this display.
  export XDG_RUNTIME_DIR=$run
  unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
  trayer --edge top --align right --widthtype pixel --width 64 --heighttype pixel --height 24 \
    > "$out/trayer.log" 2>&1 &
  pids+=($!)
  timeout 10 xdotool search --sync --class trayer > /dev/null || fail "trayer did not start"
  say "no display: running on Xvfb $DISPLAY, screenshots in $out/screens"
fi

say "starting DedalSvc with the operator login (mode $mode); its trace: $log"
: > "$log"
"$out/bin/dedalsvc" >> "$log" 2>&1 &
prog_pid=$!

seen() { grep -qF -- "$1" "$log" 2> /dev/null; }
count() { grep -cF -- "$1" "$log" 2> /dev/null || true; }

# RUT dialog: without a display, xdotool types the RUT.
on_rut_dialog() {
  say "the RUT dialog is up: type $rut_number, Tab, $rut_check, Enter"
  [ $headless -eq 1 ] || return 0
  local win
  win=$(timeout 10 xdotool search --sync --name '^DdLogin$' | head -n1) || fail "no RUT dialog window"
  sleep 0.5
  shot 1-rut-dialog
  xdotool windowfocus --sync "$win"
  xdotool type --delay 60 "$rut_number"
  xdotool key Tab
  xdotool type "$rut_check"
  sleep 0.3
  shot 2-rut-typed
  xdotool key Return
}

# The prints put on the reader, one per attempt of the verification dialog.
attempts=("${finger_prints}_5.png" "${finger_prints}_6.png" "${finger_prints}_7.png")
[ $wrong_first -eq 0 ] || attempts=("$stranger_print" "${attempts[@]:0:2}")
# feed FILE: a finger on the reader.
feed() {
  say "putting a finger on the reader: $1"
  "$bin/fpfeed" --socket "$sock" --reader "$serial" sample "$1" \
    >> "$out/fpfeed.out" 2>&1 || fail "fpfeed: $(tail -n 3 "$out/fpfeed.out")"
}

# --- The login, watched through the trace -------------------------------------------------------
rut_done=0
verifica_up=0
fed=0
login_deadline=$((SECONDS + 240))
while ! seen "atiende en el puerto"; do
  if ! kill -0 "$prog_pid" 2> /dev/null; then
    code=0
    wait "$prog_pid" || code=$?
    prog_pid=
    shot 9-ended
    fail "DedalSvc ended with exit code $code before serving"
  fi
  if [ $rut_done -eq 0 ] && { seen "CDlgRut::OnInitDialog" || seen "CDlgRut2::OnInitDialog"; }; then
    rut_done=1
    on_rut_dialog
  fi
  if [ $verifica_up -eq 0 ] && seen "[CDlgVerifica.OnInitDialog] listo"; then
    verifica_up=1
    say "the verification dialog is up"
    sleep 1
    shot 3-verification-dialog
    [ $headless -eq 1 ] || sleep 3  # time to look at it
  fi
  # A finger for the first attempt, and another impression after each mismatch (three at most).
  if [ $verifica_up -eq 1 ] && ! seen "CDlgVerifica::CloseDialog" && [ $fed -lt 3 ] &&
    [ "$(count "fOk=false")" -eq $fed ]; then
    if [ $fed -eq 1 ]; then
      say "the finger does not match: the first light turns red, a second try is asked for"
      sleep 1
      shot 3b-verification-mismatch
      [ $headless -eq 1 ] || sleep 3
    fi
    feed "${attempts[$fed]}"
    fed=$((fed + 1))
  fi
  if [ $headless -eq 1 ] && [ $SECONDS -gt $login_deadline ]; then
    shot 9-stuck
    fail "the login did not end within 240 seconds"
  fi
  sleep 0.2
done

session=$(sed -n 's/.*-->Program.Start: NroSesion=\([0-9-]*\).*/\1/p' "$log" | tail -n1)
if seen "CDlgVerifica::CloseDialog (0)" && [ -n "$session" ] && [ "$session" != 0 ]; then
  oper=$(sed -n "s/.*dlg.Rut='\([^']*\)'.*/\1/p" "$log" | tail -n1)
  say "the operator is logged in (session $session${oper:+, RUT $oper})"
elif [ $verifica_up -eq 0 ] && seen "-->DoCheckSensor: erc=0"; then
  say "this build ends start-up after the sensor check: it has no operator login yet"
else
  fail "start-up went on without a logged-in operator"
fi
grep -h "^DedalSvc .*atiende en el puerto" "$log" | sed 's/^/demo: /'

if [ $headless -eq 1 ]; then
  icon=$(timeout 10 xdotool search --sync --class dedalsvc | head -n1) || fail "the icon did not dock"
  sleep 1
  shot 4-tray-icon
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
  sleep 1
  shot 5-tray-menu
  xdotool key Escape
fi

[ ! -x "$bin/dedalctl" ] ||
  say "a client, from another terminal: $bin/dedalctl --port $port check"
if [ -n "$for_seconds" ]; then
  say "serving for $for_seconds seconds (Ctrl-C stops sooner)"
  end=$((SECONDS + for_seconds))
  while [ $SECONDS -lt $end ] && kill -0 "$prog_pid" 2> /dev/null; do sleep 0.5; done
else
  say "serving until Ctrl-C or \"Terminar DedalSvc\" in the icon's menu"
  code=0
  wait "$prog_pid" || code=$?
  prog_pid=
fi
