# Under a real X server (Xvfb): the icon, or its stand-in window where there is no notification
# area, opens the menu; "Terminar DedalSvc" then Yes ends the program with exit code 0. Takes
# screenshots of each step into the folder given as the second argument.
source "$(dirname "$0")/lib.sh"
for tool in Xvfb xdotool import; do
  command -v $tool > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
program=$(install_program "$1")
shots=$2
mkdir -p "$shots"
unset QT_QPA_PLATFORM

exec 3> "$E2E_DIR/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp > "$E2E_DIR/xvfb.log" 2>&1 &
E2E_PIDS+=($!)
wait_for "$E2E_DIR/display" "[0-9]"
export DISPLAY=":$(head -n1 "$E2E_DIR/display")"

shot() { import -window root "$shots/$1.png"; echo "screenshot $shots/$1.png"; }

# choose_terminar_and_confirm PID: picks the menu's "Terminar DedalSvc", answers Yes, and checks
# that the program ends with 0.
choose_terminar_and_confirm() {
  local pid=$1 prefix=$2
  sleep 1  # the menu takes a moment to map, most under the sanitizers
  shot "$prefix-2-menu"
  xdotool key Down Return  # the first item is disabled: Down lands on "Terminar DedalSvc"
  local box
  box=$(timeout 10 xdotool search --sync --name "^Por si acaso\$" | head -n1) ||
    fail "$prefix: no confirmation box"
  sleep 0.5
  shot "$prefix-3-confirm"
  xdotool windowfocus --sync "$box" key Return  # Yes is the default button
  local deadline=$((SECONDS + 10))
  while kill -0 "$pid" 2> /dev/null; do
    [ $SECONDS -lt $deadline ] || fail "$prefix: still running after Yes"
    sleep 0.1
  done
  wait "$pid" && code=0 || code=$?
  [ "$code" -eq 0 ] || fail "$prefix: exit code $code (want 0)"
  echo "$prefix: ended with exit code 0"
}

# 1. No notification area: the stand-in window.
"$program" /NoLogin > "$E2E_DIR/standin.out" 2>&1 &
pid=$!
win=$(timeout 10 xdotool search --sync --name "^DedalSvc\$" | head -n1) || fail "no stand-in window"
sleep 0.5
shot "standin-1-window"
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 24)) $((Y + HEIGHT / 2)) click 1
choose_terminar_and_confirm $pid standin

# 2. With a notification area (trayer): the icon docks there.
if command -v trayer > /dev/null; then
  trayer --edge top --align right --widthtype pixel --width 64 --heighttype pixel --height 24 \
    > "$E2E_DIR/trayer.log" 2>&1 &
  E2E_PIDS+=($!)
  timeout 10 xdotool search --sync --class "trayer" > /dev/null
  sleep 0.5
  "$program" /NoLogin > "$E2E_DIR/tray.out" 2>&1 &
  pid=$!
  # The docked icon is the program's only X window (the main window is never shown).
  icon=$(timeout 10 xdotool search --sync --class "dedalsvc" | head -n1) || fail "icon not docked"
  sleep 1
  shot "tray-1-icon"
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
  choose_terminar_and_confirm $pid tray
fi
echo "PASS"
