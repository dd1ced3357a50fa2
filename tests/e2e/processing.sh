# The processing requests from the client's side: the real program with a virtual reader,
# dedalctl running processing scripts step by step (and feeding synthetic prints), fpfeed
# putting a finger on the reader by itself. Patterns from the four newest samples and from four
# templates the client keeps, the verification combinations, and the newest sample alone keeping
# its raw bytes.
# Arguments: dedalsvc dedalctl fpfeed fpsynth libZentravaWSQ.so pretemp_wire
source "$(dirname "$0")/lib.sh"
ctl=$2
fpfeed=$3
fpsynth=$4
wsqlib=$5
pretemp_wire=$6
sock=$E2E_DIR/readers.sock
program=$(install_program "$1" "$(printf '[Sensor]\nPort=%s\n[Trace]\nStderr=1\n[Reader]\nBackend=virtual\nVirtual=V0001\nControlSocket=%s\n' \
  "$E2E_PORT" "$sock")")
cp "$wsqlib" "$(dirname "$program")/libZentravaWSQ.so"

# Finger 102 (six good impressions) and finger 101 as another person.
"$fpsynth" --fingers 3 --impressions 6 --seed 11 --out "$E2E_DIR/prints" > /dev/null ||
  fail "fpsynth exit $?"
A=()
for i in 1 2 3 4 5 6; do A+=("$E2E_DIR/prints/102_$i.png"); done
B1=$E2E_DIR/prints/101_1.png
# Four pre-registration templates the client keeps (the program runs without a passphrase).
"$pretemp_wire" "$E2E_DIR" "${A[@]:0:4}" || fail "pretemp_wire exit $?"

"$program" /NoLogin > "$E2E_DIR/prog.out" 2>&1 &
pid=$!
E2E_PIDS+=($pid)
wait_for "$E2E_DIR/prog.out" "^DedalSvc .*: atiende en el puerto $E2E_PORT .*lector: V0001"

out=$E2E_DIR/proc
# proc NAME SCRIPT: dedalctl runs the script; its output is $E2E_DIR/NAME.out, shown in the log.
proc() {
  "$ctl" --port "$E2E_PORT" --feed-socket "$sock" --timeout 30000 --out "$out" --save-pictures \
    proc "$2" > "$E2E_DIR/$1.out" 2>&1 || fail "dedalctl $1: exit $?"
  echo "--- dedalctl $1"
  cat "$E2E_DIR/$1.out"
}
# reply NAME STEP: the reply line (not a notice or an announcement) after the step's last line.
reply() {
  awk -v step="=> $2" '$0 == step { found = 1; got = ""; next }
    found && got == "" && /^<- (0[0-9]|1[89])/ { got = $0 }
    END { print got }' "$E2E_DIR/$1.out"
}
expect_reply() {  # NAME STEP PATTERN
  local got
  got=$(reply "$1" "$2")
  [[ $got =~ $3 ]] || fail "$1: '$2' answered '$got', want /$3/"
}
picture='^<- 02 picture: BMP 41014 bytes, 192 x 208 \(41020 bytes\)$'

proc steps "
  sub 9                          # nothing open yet
  open; subscribe
  getwsq 192 208 0               # no sample: the picture code, not 09
  verify 0                       # no pattern, no sample: 8
  feed ${A[0]}; getpretemp; getvertemp; getbmp 192 208
  feed ${A[1]}; getpretemp; getbmp 192 208
  feed ${A[2]}; getpretemp
  getpatron 0                    # three samples
  feed ${A[3]}; getpretemp
  getpatron 0
  getwsq 192 208 1
  feed ${A[4]}; getvertemp
  verify 0
  versamples 1e-05 p1 s5 4294967295 s1
  verpatrones 1e-05 s5 p1 77
  feed $B1; getvertemp
  verify 0
  getpatron 0x21 $E2E_DIR/pretemp-1.bin $E2E_DIR/pretemp-2.bin $E2E_DIR/pretemp-3.bin $E2E_DIR/pretemp-4.bin
  loadpatron $out/patron-2.bin:persona-102
  getpatron 0x30
  sub 99
  convert ISO $E2E_DIR/pretemp-1.bin ANSI
  close
  getbmp 192 208                 # closed again
"
expect_reply steps "sub 9" '^<- 04 error: Sensor not Opened$'
expect_reply steps "getwsq 192 208 0" '^<- 02 no picture \(20 bytes\)$'
[ "$(grep -c '^<- 00 verify: status 8 (nothing to verify), score 0, info '"''"' (21 bytes)$' "$E2E_DIR/steps.out")" = 1 ] ||
  fail "verify without patterns: not status 8 in 21 bytes"
[ "$(grep -c "^<- 16 sample announcement, id [0-9-]* (s[1-6])$" "$E2E_DIR/steps.out")" = 6 ] ||
  fail "want six sample announcements"
[ "$(grep -cE "$picture" "$E2E_DIR/steps.out")" = 2 ] || fail "want two pictures"
grep -q "^<- 18 error: 'no hay 4 samples'$" "$E2E_DIR/steps.out" || fail "three samples made a pattern"
grep -q "^<- 18 ok, value [0-9-]* (p1)$" "$E2E_DIR/steps.out" || fail "four samples made no pattern"
expect_reply steps "getwsq 192 208 1" '^<- 09 WSQ image: [0-9]+ bytes'
grep -q "^<- 00 verify: status 0 (matched), score .*, info '' (21 bytes)$" "$E2E_DIR/steps.out" ||
  fail "the fifth impression did not match the pattern of the first four"
# The unknown sample in the middle gives 9 zero bytes; the others are verified.
expect_reply steps "versamples 1e-05 p1 s5 4294967295 s1" \
  '^<- 00 list: 3 entries: #1 match 1 score [^,]*, #2 -, #3 match 1 score [^ ]* \(44 bytes\)$'
expect_reply steps "verpatrones 1e-05 s5 p1 77" '^<- 00 list: 2 entries: #1 match 1 score [^,]*, #2 - \(35 bytes\)$'
grep -q "^<- 00 verify: status 4 (no pattern matches), score 0, info '' (21 bytes)$" "$E2E_DIR/steps.out" ||
  fail "another finger: not status 4 in 21 bytes"
grep -q "^<- 00 pattern: id [0-9]*, template [0-9]* bytes ([0-9]* bytes) (p2)$" "$E2E_DIR/steps.out" ||
  fail "flags 0x21: no pattern reply"
[ -s "$out/patron-2.bin" ] || fail "the pattern reply's template was not written"
expect_reply steps "loadpatron $out/patron-2.bin:persona-102" "^<- 18 ok, value 0$"
expect_reply steps "getpatron 0x30" "^<- 18 error: 'Opcion desconocida en DoGetPatron'$"
expect_reply steps "sub 99" "^<- 18 error: 'Comando desconocido'$"
expect_reply steps "convert ISO $E2E_DIR/pretemp-1.bin ANSI" "^<- 19 conversion: status 1, 'No implementado' \(29 bytes\)$"
expect_reply steps "close" '^<- 00 ok$'
expect_reply steps "getbmp 192 208" '^<- 04 error: Sensor not Opened$'
grep -q -- "\[NUEVO\] Patron.Load: n=11, Info='persona-102'" "$E2E_DIR/prog.out" || fail "no trace of the loaded pattern"

# The second sample released the first one's raw bytes: the blob made for the first sample is
# destroyed once the second arrives, before the second's blob is made; the second picture is
# the second sample's.
awk '
  /-->CProc.OnSample$/ { n++; next }
  n == 1 && !first && match($0, /\[CBlob.constructor\] [0-9A-F]+ p=/) { first = substr($0, RSTART + 20, 8) }
  n == 2 && !made && first && index($0, "[CBlob.destructor] " first) { released = 1 }
  n == 2 && /\[CBlob.constructor\] [0-9A-F]+ p=/ { made = 1 }
  END { exit !(first && released) }
' "$E2E_DIR/prog.out" || fail "the first sample kept its raw bytes after the second arrived"
# Pictures are written in order (the no-picture reply has none): 001 the first sample's, 002
# the second's.
[ "$(stat -c %s "$out/002.bmp")" = 41014 ] || fail "second picture size"
cmp -s "$out/001.bmp" "$out/002.bmp" && fail "the picture after the second sample is the first one's"

# A finger put on the reader by fpfeed while dedalctl waits for it.
"$ctl" --port "$E2E_PORT" --timeout 30000 proc "open; subscribe; wait; getbmp 192 208; unsubscribe; close" \
  > "$E2E_DIR/wait.out" 2>&1 &
waiter=$!
deadline=$((SECONDS + 30))
# Open and subscribe answered: the reader captures for it.
until [ "$(grep -c '^<- 00 ok$' "$E2E_DIR/wait.out")" -ge 2 ]; do
  [ $SECONDS -lt $deadline ] || fail "the waiting client did not subscribe"
  sleep 0.1
done
"$fpfeed" --socket "$sock" sample "${A[5]}" > "$E2E_DIR/feed.out" 2>&1 || fail "fpfeed exit $?"
grep -q "sin captura" "$E2E_DIR/feed.out" && fail "nobody captured the sample"
wait "$waiter" || fail "waiting client exit $?: $(cat "$E2E_DIR/wait.out")"
cat "$E2E_DIR/wait.out"
grep -q "^<- 16 sample announcement, id [0-9-]* (s1)$" "$E2E_DIR/wait.out" || fail "no announcement"
grep -qE "$picture" "$E2E_DIR/wait.out" || fail "no picture of the fed sample"

"$ctl" --port "$E2E_PORT" quit > /dev/null 2>&1 || true
wait $pid || fail "exit code $? after the quit request"
E2E_PIDS=()
echo PASS
