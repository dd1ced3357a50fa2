# The demonstration (scripts/demo.sh) without a display: on its own Xvfb, the RUT typed with
# xdotool, a stranger's finger refused, then the operator's finger accepted, the operator logged
# in, the icon docked; screenshots of each step; everything stopped at the end.
# Arguments: demo.sh OUT-DIR dedalsvc fpsynth fpfeed zentrava-sim libZentravaWSQ.so
set -euo pipefail
demo=$1
out=$2
shift 2
for tool in Xvfb xdotool import trayer; do
  command -v $tool > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

fail() {
  echo "FAIL: $*" >&2
  [ -f "$out/demo/dedalsvc.log" ] && tail -n 40 "$out/demo/dedalsvc.log" >&2
  exit 1
}

# The demo takes the programs from one folder.
rm -rf "$out"
mkdir -p "$out/bin"
for program in "$@"; do ln -s "$program" "$out/bin/$(basename "$program")"; done

code=0
env -u DISPLAY bash "$demo" --bin "$out/bin" --out "$out/demo" --wrong-first --for 1 > "$out/demo.out" 2>&1 ||
  code=$?
cat "$out/demo.out"
[ $code -eq 0 ] || fail "the demo ended with $code"

trace=$out/demo/dedalsvc.log
for line in "-->DoCheckSensor: erc=0" "CDlgRut::OnInitDialog" "-->dlg.Rut='0012345678-5'" \
  "-->DoGetPatron: erc=0" "[CDlgVerifica.OnInitDialog] listo" "-->CDlgVerifica::CloseDialog (0)"; do
  grep -qF -- "$line" "$trace" || fail "no trace line: $line"
done
verdicts=$(sed -n 's/.*\[CDlgVerifica.DoVerifyDone\] fOk=\([a-z]*\).*/\1/p' "$trace" | paste -sd' ')
[ "$verdicts" = "false true" ] || fail "verification verdicts '$verdicts', want 'false true'"
session=$(sed -n 's/.*-->Program.Start: NroSesion=\([0-9-]*\).*/\1/p' "$trace")
[ -n "$session" ] && [ "$session" != 0 ] || fail "no session: NroSesion='$session'"
grep -q "^DedalSvc: terminado, se recibió la señal 15 (código de salida 0)$" "$trace" ||
  fail "DedalSvc did not end on the demo's stop"
grep -q "name=Login .*erc=0" "$out/demo/sim-requests.log" || fail "no Login request at the simulator"

for shot in 1-rut-dialog 2-rut-typed 3-verification-dialog 3b-verification-mismatch 4-tray-icon \
  5-tray-menu; do
  file=$out/demo/screens/$shot.png
  [ -s "$file" ] || fail "no screenshot $file"
  [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$file is no PNG"
done
# Nothing of the demo is left running: no program of its folders, no Xvfb of its display.
for pid in $(pgrep -f "$out/" || true); do
  fail "process $pid of the demo still runs: $(tr '\0' ' ' < /proc/$pid/cmdline)"
done
display=$(sed -n 's/^demo: no display: running on Xvfb :\([0-9]*\).*/\1/p' "$out/demo.out")
[ -n "$display" ] || fail "the demo did not say which display it made"
[ ! -e "/tmp/.X11-unix/X$display" ] || fail "the Xvfb of display :$display still runs"
echo PASS
