# Conversions both ways, refusals, unusable inputs and outputs, names and line ends.
# Sourced by tests/tool_test.sh, whose helpers and variables it uses.

# Both directions, from files and from pipes.
expect_output "decode a file" "$scratch/decoded-escaped.txt" mirvane decode "$escaped"
expect_output "decode a pipe" "$scratch/decoded-escaped.txt" piped "$escaped" decode
expect_output "encode a file" "$encoded_unicode" mirvane encode "$unicode"
expect_output "encode standard input" "$encoded_unicode" given "$unicode" encode -
cat "$unicode" "$unicode" >"$scratch/twice.txt"
cat "$encoded_unicode" "$encoded_unicode" >"$scratch/encoded-twice.txt"
expect_output "inputs in order" "$scratch/encoded-twice.txt" mirvane encode "$unicode" "$unicode"
iconv -f UTF-8 -t UTF-16LE "$unicode" >"$scratch/unicode.utf16le"
expect_output "encode UTF-16LE" "$encoded_unicode" mirvane encode --from utf-16le "$scratch/unicode.utf16le"

# A round trip of text without backslashes gives the text back.
printf 'plain ASCII, \xe4\xb8\xad\xe6\x96\x87, \xc3\xa0\xc3\xa7\xc3\xbc, \xe2\x82\xac, \xf0\x9f\x8e\x89, \xef\xbb\xbf, \xea\xb0\x80\r\n' >"$scratch/round.txt"
expect_output "round trip" "$scratch/round.txt" round_trip "$scratch/round.txt"

# Malformed escapes follow the library's rules and are no error.
printf '\\uZZZZ \\U0041 \\uD800x' >"$scratch/malformed.txt"
printf 'ZZZZ U0041 \\uD800x' >"$scratch/malformed-decoded.txt"
expect_output "malformed escapes" "$scratch/malformed-decoded.txt" mirvane decode "$scratch/malformed.txt"
printf '\\uDC00\\uDC00' >"$scratch/nothing.txt"
expect_output "escapes that give nothing" "$none" mirvane decode "$scratch/nothing.txt"

# Refused input: a message naming the input and the byte, status 1; standard output holds at
# most the conversion of what precedes the refused byte.
printf 'ab\0cd' >"$scratch/zero.txt"
printf 'ab' >"$scratch/ab.txt"
expect_error "zero byte, decode" "zero.txt: byte 2: a zero byte" "$scratch/ab.txt" \
  mirvane decode "$scratch/zero.txt"
expect_error "zero byte, encode" "zero.txt: byte 2: a zero byte" "$scratch/ab.txt" \
  mirvane encode "$scratch/zero.txt"
printf 'ok \xe4\xb8' >"$scratch/cut.txt"
printf 'ok ' >"$scratch/ok.txt"
expect_error "invalid UTF-8" "cut.txt: byte 3: invalid UTF-8" "$scratch/ok.txt" \
  mirvane encode "$scratch/cut.txt"
printf '\xed\xa0\x80' >"$scratch/surrogate.txt"
expect_error "UTF-8 surrogate" "byte 0: invalid UTF-8" "$none" mirvane encode "$scratch/surrogate.txt"
printf 'abc\xd6\xd0\x81\x40' >"$scratch/gbk.txt"
printf 'abc\xe4\xb8\xad' >"$scratch/gbk-before.txt"
expect_error "not GB2312" "gbk.txt: byte 5: byte 81 is not GB2312" "$scratch/gbk-before.txt" \
  mirvane decode "$scratch/gbk.txt"
printf '\\u4E2D \xaa\xa1' >"$scratch/unassigned.txt"
printf '\xe4\xb8\xad ' >"$scratch/unassigned-before.txt"
expect_error "unassigned pair" "byte 7: AA A1 is not a GB2312 character" \
  "$scratch/unassigned-before.txt" mirvane decode "$scratch/unassigned.txt"
printf 'ab\xd6' >"$scratch/lead.txt"
expect_error "lead byte at the end" "standard input: byte 2: a lead byte D6" "$scratch/ab.txt" \
  given "$scratch/lead.txt" decode
# A lead byte cut short by a zero byte is refused at the lead, as the library refuses it.
printf 'ab\xd6\0cd' >"$scratch/lead-zero.txt"
expect_error "lead byte before a zero byte" \
  "standard input: byte 2: a lead byte D6 before a zero byte" "$scratch/ab.txt" \
  given "$scratch/lead-zero.txt" decode
printf 'A\0\0\0B\0' >"$scratch/zero-unit.utf16le"
expect_error "zero unit" "byte 2: a zero code unit" "$none" \
  mirvane encode --from utf-16le "$scratch/zero-unit.utf16le"
printf 'A\0B' >"$scratch/odd.utf16le"
printf 'A' >"$scratch/a.txt"
expect_error "odd UTF-16LE" "byte 2: an odd last byte" "$scratch/a.txt" \
  mirvane encode --from utf-16le "$scratch/odd.utf16le"

# iconv that cannot open the conversions the tables are filled from ends the tool before
# anything converts, as an error: status 1, one message naming the cause, FILE as it was. Here
# for want of a descriptor: the tool starts with one free, which the loader needs, and -o's new
# file takes it. few_descriptors INPUT ARGUMENT...: the tool so, with INPUT as standard input.
few_descriptors() {
  local input=$1
  shift
  bash -c 'for fd in $(ls /proc/$$/fd); do [ "$fd" -le 2 ] || eval "exec $fd>&-"; done
    ulimit -n 4; exec "$@"' - "$tool" "$@" <"$input"
}
if [ -n "$windows" ]; then
  echo "skipped: iconv without a descriptor (POSIX limits)"
elif [ "${MIRVANE_TOOL_ICONV:-}" = gnu ]; then
  echo "skipped: iconv without a descriptor (GNU libiconv, built in, needs none)"
elif ldd "$tool" 2>/dev/null | grep -q 'libubsan'; then
  # UndefinedBehaviorSanitizer opens a pipe to check the memory it reports on, and reports an
  # error where it cannot.
  echo "skipped: iconv without a descriptor (the sanitizer needs descriptors of its own)"
else
  for direction in decode encode; do
    printf 'keep me' >"$scratch/no-descriptor.txt"
    expect_error "iconv without a descriptor, $direction" \
      "^mirvane: cannot open iconv's conversion .*GB2312.*: Too many open files$" "$none" \
      few_descriptors "$unicode" "$direction" -o "$scratch/no-descriptor.txt"
    if [ "$(wc -l <"$scratch/err")" -eq 1 ] && [ "$(cat "$scratch/no-descriptor.txt")" = "keep me" ]; then
      pass
    else
      fail "iconv without a descriptor, $direction: more than the one message, or FILE changed"
    fi
    no_temporary_files "iconv without a descriptor, $direction" "$scratch"
  done
fi

# Inputs and outputs that cannot be used: the reason and status 1.
mkdir "$scratch/folder"
expect_error "missing input" "missing.txt: cannot read: $no_file" \
  "$none" mirvane decode "$scratch/missing.txt" "$escaped"
expect_error "folder as input" "folder: cannot read: $is_folder" "$none" \
  mirvane decode "$scratch/folder" "$escaped"
if [ "$(id -u)" -ne 0 ]; then
  printf 'x' >"$scratch/unreadable.txt"
  chmod 000 "$scratch/unreadable.txt"
  expect_error "unreadable input" "unreadable.txt: cannot read: $denied" "$none" \
    mirvane decode "$scratch/unreadable.txt"
else
  echo "skipped: an unreadable input (root reads every file)"
fi
expect_error "-o into a missing folder" "out.txt: cannot write: $no_folder" "$none" \
  mirvane decode -o "$scratch/no/such/dir/out.txt" "$escaped"
expect_error "-o onto a folder" "folder: cannot write: $is_folder" "$none" \
  mirvane decode -o "$scratch/folder" "$escaped"
expect_error "closed standard output" "standard output: cannot write: $bad_handle" \
  "$none" closed_output decode "$escaped"
# Started without standard input, the tool reads no file of its own in its place: -o's new file
# is not taken for it.
if [ -z "$windows" ]; then
  printf 'keep me' >"$scratch/closed-input.txt"
  expect_error "closed standard input, -o" "standard input: cannot read: $bad_handle" "$none" \
    mirvane decode -o "$scratch/closed-input.txt" - <&-
  if [ "$(cat "$scratch/closed-input.txt")" = "keep me" ]; then
    pass
  else
    fail "closed standard input, -o: the file changed"
  fi
else
  echo "skipped: closed standard input with -o (POSIX descriptors)"
fi

# Names in any script, whatever the system's code page: as an input, in a message, and as -o's
# file.
printf '\\u4E2D\\u6587' >"$scratch/中文.txt"
printf '\xe4\xb8\xad\xe6\x96\x87' >"$scratch/chinese-decoded.txt"
expect_output "Chinese input name" "$scratch/chinese-decoded.txt" mirvane decode "$scratch/中文.txt"
expect_error "Chinese name in a message" "缺失.txt: cannot read: $no_file" "$none" \
  mirvane decode "$scratch/缺失.txt"
expect_output "Chinese -o name" "$none" mirvane decode -o "$scratch/输出.txt" "$scratch/中文.txt"
if cmp -s "$scratch/输出.txt" "$scratch/chinese-decoded.txt"; then pass; else fail "Chinese -o name"; fi

# Line ends and 0x1A, the end of a text file to a C runtime reading in text mode, go through
# standard input and output and through files as they are, both ways.
printf '\x1aone\r\ntwo\n\rthree\x1a\r\n\x1a' >"$scratch/control.txt"
for direction in decode encode; do
  expect_output "$direction, control bytes through a pipe" "$scratch/control.txt" \
    piped "$scratch/control.txt" "$direction"
  expect_output "$direction, control bytes through standard input" "$scratch/control.txt" \
    given "$scratch/control.txt" "$direction"
  expect_output "$direction, control bytes through files" "$none" \
    mirvane "$direction" -o "$scratch/control-$direction.txt" "$scratch/control.txt"
  if cmp -s "$scratch/control-$direction.txt" "$scratch/control.txt"; then
    pass
  else
    fail "$direction, control bytes through files: $(xxd "$scratch/control-$direction.txt")"
  fi
done
