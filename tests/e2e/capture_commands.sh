# Verify and register from the client's side: the real program with a virtual reader, dedalctl
# sending the requests and feeding synthetic prints, every reply checked in order. Also: pictures
# as WSQ for a client in a terminal session, the WSQ library missing and then copied in while the
# program runs, and two clients taking the reader in turn.
# Arguments: dedalsvc dedalctl fpfeed fpsynth libZentravaWSQ.so
source "$(dirname "$0")/lib.sh"
ctl=$2
fpfeed=$3
fpsynth=$4
wsqlib=$5
sock=$E2E_DIR/readers.sock
program=$(install_program "$1" "$(printf '[Sensor]\nPort=%s\n[Trace]\nStderr=1\n[Reader]\nBackend=virtual\nVirtual=V0001\nControlSocket=%s\n' \
  "$E2E_PORT" "$sock")")
bin=$(dirname "$program")
# install_program copies the program alone: the WSQ library is not there until copied in below.
[ ! -e "$bin/libZentravaWSQ.so" ] || fail "the WSQ library is already beside the program"

# Prints: finger 102 (four impressions to enrol, two more to verify) and finger 101 as another
# person. With this seed every impression of finger 102 is of good quality.
"$fpsynth" --fingers 3 --impressions 6 --seed 11 --out "$E2E_DIR/prints" > /dev/null ||
  fail "fpsynth exit $?"
A=()
for i in 1 2 3 4 5 6; do A+=("$E2E_DIR/prints/102_$i.png"); done
B1=$E2E_DIR/prints/101_1.png
# A bad sample: a white picture of the same size (no print on it).
white=$E2E_DIR/white.pgm
{
  printf 'P5\n388 374\n255\n'
  head -c $((388 * 374)) /dev/zero | tr '\0' '\377'
} > "$white"

"$program" /NoLogin > "$E2E_DIR/prog.out" 2>&1 &
pid=$!
E2E_PIDS+=($pid)
wait_for "$E2E_DIR/prog.out" "^DedalSvc .*: atiende en el puerto $E2E_PORT .*lector: V0001"

wsq_file() {  # FILE: a WSQ file starts with its SOI marker
  [ "$(head -c 2 "$1" | od -An -tx1 | tr -d ' ')" = ffa0 ] || fail "$1 is not a WSQ file"
}
picture='02 picture: BMP 41014 bytes, 192 x 208 (41020 bytes)'

# No WSQ library beside the program: a registration still ends with "05A", without "09"; a
# client in a terminal session gets no picture at all.
ctl nowsq_register --until 05,04 --feed "${A[*]:0:4}" register 192 208 0
expect_codes nowsq_register 14 02 06 14 02 06 14 02 06 14 02 06 05
grep -q "^<- 05 registered: result 'A', template [0-9]* bytes" "$E2E_DIR/nowsq_register.out" ||
  fail "no registration without the WSQ library"
ctl nowsq_verify_ts --until 03 --feed "${A[4]}" verify 192 208 0 1
expect_codes nowsq_verify_ts 14 03
grep -q -- "-->error en LoadLibrary de ZentravaWSQ: " "$E2E_DIR/prog.out" ||
  fail "no trace of the missing WSQ library"

# The library copied in: the next registration has its "09", the program still running. Four
# good impressions with a bad one in between: five pictures and qualities, the bad one not "A"
# and not counted; the template and the WSQ image written by dedalctl.
cp "$wsqlib" "$bin/libZentravaWSQ.so"
enrol=$E2E_DIR/enrol
ctl register --until 05,04 --out "$enrol" --save-pictures \
  --feed "${A[0]} ${A[1]} $white ${A[2]} ${A[3]}" register 192 208 0
expect_codes register 14 02 06 14 02 06 14 02 06 14 02 06 14 02 06 09 05
[ "$(grep -c "^<- $picture$" "$E2E_DIR/register.out")" = 5 ] || fail "register: picture replies"
qualities=$(grep '^<- 06 sample quality' "$E2E_DIR/register.out" | cut -d"'" -f2 | paste -sd' ')
[[ $qualities =~ ^A\ A\ [B-Z]\ A\ A$ ]] || fail "register: qualities '$qualities'"
grep -q "^<- 09 WSQ image: [0-9]* bytes" "$E2E_DIR/register.out" || fail "register: no 09"
grep -q "^<- 05 registered: result 'A', template [0-9]* bytes" "$E2E_DIR/register.out" ||
  fail "register: no 05A"
[ -s "$enrol/template.bin" ] || fail "no template written"
wsq_file "$enrol/template.wsq"
for n in 001 002 003 004 005; do
  [ "$(stat -c %s "$enrol/$n.bmp")" = 41014 ] || fail "picture $n.bmp"
done
[ "$(head -c 2 "$enrol/001.bmp")" = BM ] || fail "001.bmp is not a BMP file"

# Verify against that template: the other impressions of the finger match, another finger not.
ctl verify --expect 9 --feed "${A[4]} ${A[5]} $B1" verify 192 208 0 0 "$enrol/template.bin"
expect_codes verify 14 02 03 14 02 03 14 02 03
mapfile -t results < <(grep '^<- 03' "$E2E_DIR/verify.out")
for i in 0 1; do
  [[ ${results[$i]} =~ ^"<- 03 verified: quality '0', 1 template: #1 score ".*" mark '*'"$ ]] ||
    fail "verify: impression $((i + 5)) of the enrolled finger: ${results[$i]}"
done
[[ ${results[2]} =~ " mark ' '"$ ]] || fail "verify: another finger: ${results[2]}"
[ "$(grep -c "^<- $picture$" "$E2E_DIR/verify.out")" = 3 ] || fail "verify: picture replies"

# A client in a terminal session: the picture comes as WSQ ("15") instead of "02".
ctl verify_ts --expect 3 --out "$E2E_DIR/ts" --save-pictures --feed "${A[4]}" \
  verify 192 208 0 1 "$enrol/template.bin"
expect_codes verify_ts 14 15 03
grep -q "mark '\*'$" "$E2E_DIR/verify_ts.out" || fail "verify_ts: no match"
wsq_file "$E2E_DIR/ts/001.wsq"

# Two clients, each with its own verify command: the second takes the reader; closing the first
# connection leaves the second's capture running.
verifies=$(grep -c "DoCommand, n=[0-9]*, k=3$" "$E2E_DIR/prog.out" || true)
ends=$(grep -c -- "-->CServer:destructor" "$E2E_DIR/prog.out" || true)
"$ctl" --port "$E2E_PORT" --timeout 60000 verify 192 208 0 0 "$enrol/template.bin" \
  > "$E2E_DIR/first.out" 2>&1 &
first=$!
wait_count "$E2E_DIR/prog.out" "DoCommand, n=[0-9]*, k=3$" $((verifies + 1))
"$ctl" --port "$E2E_PORT" --timeout 60000 --expect 6 verify 192 208 0 0 "$enrol/template.bin" \
  > "$E2E_DIR/second.out" 2>&1 &
second=$!
wait_count "$E2E_DIR/prog.out" "DoCommand, n=[0-9]*, k=3$" $((verifies + 2))
"$fpfeed" --socket "$sock" sample "${A[4]}" > "$E2E_DIR/feed.out" 2>&1 || fail "fpfeed exit $?"
grep -q "sin captura" "$E2E_DIR/feed.out" && fail "nobody captured the sample"
wait_count "$E2E_DIR/second.out" "^<- 03" 1
kill "$first"
wait "$first" 2> /dev/null || true
grep -q '^<- ' "$E2E_DIR/first.out" && fail "the first client got replies: $(cat "$E2E_DIR/first.out")"
wait_count "$E2E_DIR/prog.out" "-->CServer:destructor" $((ends + 1))
"$fpfeed" --socket "$sock" sample "${A[5]}" >> "$E2E_DIR/feed.out" 2>&1 || fail "fpfeed exit $?"
grep -q "sin captura" "$E2E_DIR/feed.out" && fail "capture stopped with the first connection"
wait "$second" || fail "second client exit $?: $(cat "$E2E_DIR/second.out")"
expect_codes second 14 02 03 14 02 03
[ "$(grep -c "mark '\*'$" "$E2E_DIR/second.out")" = 2 ] || fail "second client: no matches"

"$ctl" --port "$E2E_PORT" quit > /dev/null 2>&1 || true
wait $pid || fail "exit code $? after the quit request"
E2E_PIDS=()
echo PASS
