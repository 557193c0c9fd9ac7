# --errors replace and ignore: each fault replaced or left out, one line on standard error for
# each input with faults, status 0; the same bytes and lines on any -j, and through -o.
# Sourced by tests/tool_test.sh, whose helpers and variables it uses.

python=/usr/bin/python3
replacement=$'\xef\xbf\xbd'

# expect_past_faults NAME EXPECTED REPORT COMMAND...: expect_output, and the command's standard
# error is the lines REPORT, nothing when it is empty (its lines end in CR LF on Windows, as a
# console's text does).
expect_past_faults() {
  local name=$1 expected=$2 report=$3
  shift 3
  expect_output "$name" "$expected" "$@"
  local reported
  reported=$(tr -d '\r' <"$scratch/err")
  if [ "$reported" = "$report" ]; then
    pass
  else
    fail "$name: report '$reported' where '$report' is due"
  fi
}

# expect_each_mode NAME COUNT FIRST ARGUMENT...: the tool with the arguments, run in $scratch,
# converts dirty.txt into replaced.txt with --errors replace and into ignored.txt with ignore,
# and reports COUNT faults, the first at byte FIRST, or nothing for none.
expect_each_mode() {
  local name=$1 count=$2 first=$3
  shift 3
  local mode verb
  for mode in replace ignore; do
    verb=$([ "$mode" = replace ] && echo replaced || echo "left out")
    local report=""
    [ "$count" -eq 0 ] || report="mirvane: dirty.txt: $count faults $verb, the first at byte $first"
    expect_past_faults "$name, --errors $mode" "$scratch/${verb/left out/ignored}.txt" \
      "$report" in_folder "$scratch" "$@" --errors "$mode" dirty.txt
  done
}

# Decoding: each fault is one byte, a zero byte among them; the text before a fault ends there,
# read as at the end of an input, so that an escape or a surrogate escape cut short by it stays
# as text, and decoding starts afresh after it. Each row: the input, what replace gives (which
# without its U+FFFD is what ignore gives), and the faults' count and first offset.
decode_cases=(
  'ab\\u12\xffcd'            'ab\\u12\xef\xbf\xbdcd'                 '1 6'
  '\\uD83D\xff\\uDE00'        '\\uD83D\xef\xbf\xbd\\uDE00'            '1 6'
  '\\uD83D\\uDE00\xff'        '\xf0\x9f\x98\x80\xef\xbf\xbd'         '1 12'
  '\\\xff'                   '\\\xef\xbf\xbd'                       '1 1'
  'ab\xd6\x41cd'             'ab\xef\xbf\xbdAcd'                    '1 2'
  '\xff\xff\xd6\xd0'         '\xef\xbf\xbd\xef\xbf\xbd\xe4\xb8\xad' '2 0'
  'ab\xd6'                   'ab\xef\xbf\xbd'                       '1 2'
  'ab\xd6\0cd'               'ab\xef\xbf\xbd\xef\xbf\xbdcd'         '2 2'
  'ab\0\\u4E2D'              'ab\xef\xbf\xbd\xe4\xb8\xad'           '1 2'
  'a\\u00\x0041'             'a\\u00\xef\xbf\xbd41'                 '1 5'
  'caf\\u00E9 \xd6\xd0'      'caf\xc3\xa9 \xe4\xb8\xad'             '0 0'
)
for ((k = 0; k < ${#decode_cases[@]}; k += 3)); do
  printf "${decode_cases[k]}" >"$scratch/dirty.txt"
  printf "${decode_cases[k + 1]}" >"$scratch/replaced.txt"
  LC_ALL=C sed "s/$replacement//g" "$scratch/replaced.txt" >"$scratch/ignored.txt"
  expect_each_mode "decode '${decode_cases[k]}'" ${decode_cases[k + 2]} decode
done

# Encoding: invalid UTF-8 becomes one U+FFFD for each maximal subpart, as Python's own UTF-8
# decoder makes it, and a zero byte one U+FFFD of its own; the encoder then escapes it. The
# inputs are ASCII but for their faults, so that what Python gives, each U+FFFD escaped, is the
# tool's output.
encode_cases=(
  'a\x80b' 'a\xc0\xafb' 'a\xe0\x80\xafb' '\xed\xa0\x80' '\xed\x9f' '\xf4\x90\x80\x80' '\xf0\x9f\x98'
  '\xf0\x9f\x98z' '\xe4\xb8a\xe4' '\xf5\x80\x80' '\xff\xfe' 'a\0b' '\xe4\0' '\xc2'
  'a\xf1\x80\x80\xe1\x80\xc2b\x80c\x80\xbfd' 'clean \\u4E2D'
)
# python_replaced INPUT OUTPUT: writes into OUTPUT Python's reading of INPUT, zero bytes as
# faults, each U+FFFD escaped, and prints the count of the faults and the first one's offset.
python_replaced() {
  "$python" -c '
import codecs, sys
starts = []
def note(error):
    starts.append(error.start)
    return ("\ufffd", error.end)
codecs.register_error("note", note)
data = open(sys.argv[1], "rb").read()
text = data.decode("utf-8", "note")
starts += [i for i, byte in enumerate(data) if byte == 0]
open(sys.argv[2], "w").write(text.replace("\0", "\ufffd").replace("\ufffd", "\\uFFFD"))
print(len(starts), min(starts, default=0))' "$1" "$2"
}
for bytes in "${encode_cases[@]}"; do
  printf "$bytes" >"$scratch/dirty.txt"
  tally=$(python_replaced "$scratch/dirty.txt" "$scratch/replaced.txt")
  sed 's/\\uFFFD//g' "$scratch/replaced.txt" >"$scratch/ignored.txt"
  expect_each_mode "encode '$bytes'" $tally encode
done

# UTF-16LE: a zero unit and an odd last byte.
printf 'A\0\0\0B\0C' >"$scratch/dirty.utf16le"
printf 'A\\uFFFDB\\uFFFD' >"$scratch/replaced.txt"
expect_past_faults "encode UTF-16LE --errors replace" "$scratch/replaced.txt" \
  "mirvane: standard input: 2 faults replaced, the first at byte 2" \
  given "$scratch/dirty.utf16le" encode --from utf-16le --errors replace

# A line for each input with faults, in the order of the inputs, once all have converted; -o
# replaces its file as after any run that succeeds.
printf 'a\xffb' >"$scratch/dirty-first.txt"
printf '\\u4E2D' >"$scratch/clean.txt"
printf 'c\xd6' >"$scratch/dirty-second.txt"
printf 'a\xef\xbf\xbdb\xe4\xb8\xadc\xef\xbf\xbdc\xef\xbf\xbd' >"$scratch/replaced.txt"
printf 'keep me' >"$scratch/replaced-target.txt"
expect_past_faults "inputs with faults, -o" "$none" \
  "$(printf 'mirvane: %s\n' "dirty-first.txt: 1 faults replaced, the first at byte 1" \
    "standard input: 1 faults replaced, the first at byte 1" \
    "dirty-second.txt: 1 faults replaced, the first at byte 1")" \
  in_folder "$scratch" decode --errors replace -o replaced-target.txt dirty-first.txt clean.txt \
  - dirty-second.txt <"$scratch/dirty-second.txt"
if cmp -s "$scratch/replaced-target.txt" "$scratch/replaced.txt"; then
  pass
else
  fail "--errors replace with -o did not replace the file with the output"
fi
no_temporary_files "--errors replace with -o" "$scratch"

# Strict stays the default, and a mode that is none is a usage error.
expect_error "strict by default" "dirty-first.txt: byte 1: byte FF is not GB2312" "$none" \
  in_folder "$scratch" decode --errors strict dirty-first.txt
mirvane decode --errors lenient "$escaped" >/dev/null 2>&1
if [ $? -eq 2 ]; then pass; else fail "--errors lenient is not a usage error"; fi

# -j N: large inputs with random faults, about one a kilobyte and of every kind, some next to
# the cuts between pieces, give the bytes and the report of -j 1.
"$python" -c '
import random, sys
random.seed(30)
faults = {"decode": [b"\x80", b"\xff", b"\xd6", b"\xaa\xa1", b"\xd6a", b"\xd6\\", b"\0", b"\\u12\xff"],
          "encode": [b"\xff", b"\x80", b"\xc0\x80", b"\xed\xa0\x80", b"\xe4\xb8", b"\xf0\x9f\x98", b"\0"]}
for direction, source, target in zip(sys.argv[1::3], sys.argv[2::3], sys.argv[3::3]):
    data = open(source, "rb").read()
    pieces, at = [], 0
    while at < len(data):
        step = random.randrange(1, 2000)
        pieces += [data[at:at + step], random.choice(faults[direction])]
        at += step
    open(target, "wb").write(b"".join(pieces))
' decode "$scratch/large.txt" "$scratch/dirty-large.txt" \
  encode "$scratch/large-unicode.txt" "$scratch/dirty-large-unicode.txt"
for run in "decode dirty-large.txt" "encode dirty-large-unicode.txt"; do
  read -r direction input <<<"$run"
  for mode in replace ignore; do
    in_folder "$scratch" "$direction" --errors "$mode" -j 1 "$input" >"$scratch/alone.txt" \
      2>"$scratch/alone-report.txt"
    if grep -Eq "^mirvane: $input: [0-9]{4,} faults" "$scratch/alone-report.txt"; then
      pass
    else
      fail "$direction --errors $mode of a large input: $(cat "$scratch/alone-report.txt")"
    fi
    for threads in 2 8; do
      expect_past_faults "$direction --errors $mode of a large input, -j $threads" \
        "$scratch/alone.txt" "$(tr -d '\r' <"$scratch/alone-report.txt")" \
        in_folder "$scratch" "$direction" --errors "$mode" -j "$threads" "$input"
    done
  done
done
