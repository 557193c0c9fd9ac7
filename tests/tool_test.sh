#!/usr/bin/env bash
# Runs the built mirvane tool as a user would: real processes, files and pipes.
# Usage: tool_test.sh TOOL SAMPLES_DIR VERSION
set -uo pipefail
tool=$1
samples=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0
failed=0

pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }

# expect_output NAME EXPECTED-FILE COMMAND...: the command succeeds and prints exactly the file.
expect_output() {
  local name=$1 expected=$2
  shift 2
  if "$@" >"$scratch/out" 2>"$scratch/err" && cmp -s "$scratch/out" "$expected"; then
    pass
  else
    fail "$name: $(cat "$scratch/err")"
    xxd "$scratch/out" | head -5
  fi
}

# expect_error NAME MESSAGE-PATTERN COMMAND...: the command exits 1, prints nothing on standard
# output and a message matching the pattern on standard error.
expect_error() {
  local name=$1 pattern=$2
  shift 2
  "$@" >"$scratch/out" 2>"$scratch/err"
  local status=$?
  if [ "$status" -eq 1 ] && [ ! -s "$scratch/out" ] && grep -Eq "$pattern" "$scratch/err"; then
    pass
  else
    fail "$name: status $status, message: $(cat "$scratch/err")"
  fi
}

escaped=$samples/escaped-gb2312.txt
unicode=$samples/unicode.txt
encoded_unicode=$scratch/encoded-unicode.txt
printf 'Mirvane: \xd6\xd0\xce\xc4\xce\xc4\xb1\xbe \xa8\xa6t\xa8\xa6 \\u20AC5 \\uD83D\\uDE00\n\xa1\xb0\xc4\xe3\xba\xc3\xa1\xb1\xa3\xaccaf\xa8\xa6.\n' >"$encoded_unicode"
printf 'Mirvane: \xe4\xb8\xad\xe6\x96\x87\xe6\x96\x87\xe6\x9c\xac \xc3\xa9t\xc3\xa9 \xe2\x82\xac5 \xf0\x9f\x98\x80 \xe4\xb8\xad\xe6\x96\x87\n\xe2\x80\x9c\xe4\xbd\xa0\xe5\xa5\xbd\xe2\x80\x9d\xef\xbc\x8ccaf\xc3\xa9.\n' >"$scratch/decoded-escaped.txt"

# Both directions, from files and from pipes.
expect_output "decode a file" "$scratch/decoded-escaped.txt" "$tool" decode "$escaped"
expect_output "decode a pipe" "$scratch/decoded-escaped.txt" sh -c "cat '$escaped' | '$tool' decode"
expect_output "encode a file" "$encoded_unicode" "$tool" encode "$unicode"
expect_output "encode a pipe" "$encoded_unicode" sh -c "'$tool' encode - < '$unicode'"
cat "$unicode" "$unicode" >"$scratch/twice.txt"
cat "$encoded_unicode" "$encoded_unicode" >"$scratch/encoded-twice.txt"
expect_output "inputs in order" "$scratch/encoded-twice.txt" "$tool" encode "$unicode" "$unicode"
iconv -f UTF-8 -t UTF-16LE "$unicode" >"$scratch/unicode.utf16le"
expect_output "encode UTF-16LE" "$encoded_unicode" "$tool" encode --from utf-16le "$scratch/unicode.utf16le"

# A round trip of text without backslashes gives the text back.
printf 'plain ASCII, \xe4\xb8\xad\xe6\x96\x87, \xc3\xa0\xc3\xa7\xc3\xbc, \xe2\x82\xac, \xf0\x9f\x8e\x89, \xef\xbb\xbf, \xea\xb0\x80\r\n' >"$scratch/round.txt"
expect_output "round trip" "$scratch/round.txt" sh -c "'$tool' encode '$scratch/round.txt' | '$tool' decode"

# Malformed escapes follow the library's rules and are no error.
printf '\\uZZZZ \\U0041 \\uD800x' >"$scratch/malformed.txt"
printf 'ZZZZ U0041 \\uD800x' >"$scratch/malformed-decoded.txt"
expect_output "malformed escapes" "$scratch/malformed-decoded.txt" "$tool" decode "$scratch/malformed.txt"
printf '\\uDC00\\uDC00' >"$scratch/nothing.txt"
expect_output "escapes that give nothing" /dev/null "$tool" decode "$scratch/nothing.txt"

# Bad input: a clear message naming the input and the byte, status 1, nothing printed.
expect_error "unreadable file" "mirvane: $scratch/missing.txt: cannot read" \
  "$tool" decode "$scratch/missing.txt"
printf 'ab\0cd' >"$scratch/zero.txt"
expect_error "zero byte, decode" "zero.txt: byte 2: a zero byte" "$tool" decode "$scratch/zero.txt"
expect_error "zero byte, encode" "zero.txt: byte 2: a zero byte" "$tool" encode "$scratch/zero.txt"
printf 'ok \xe4\xb8' >"$scratch/cut.txt"
expect_error "invalid UTF-8" "cut.txt: byte 3: invalid UTF-8" "$tool" encode "$scratch/cut.txt"
printf '\xed\xa0\x80' >"$scratch/surrogate.txt"
expect_error "UTF-8 surrogate" "byte 0: invalid UTF-8" "$tool" encode "$scratch/surrogate.txt"
printf 'abc\xd6\xd0\x81\x40' >"$scratch/gbk.txt"
expect_error "not GB2312" "gbk.txt: byte 5: byte 81 is not GB2312" "$tool" decode "$scratch/gbk.txt"
printf '\\u4E2D \xaa\xa1' >"$scratch/unassigned.txt"
expect_error "unassigned pair" "byte 7: AA A1 is not a GB2312 character" \
  "$tool" decode "$scratch/unassigned.txt"
printf 'ab\xd6' | expect_error "lead byte at the end" "standard input: byte 2: a lead byte D6" \
  "$tool" decode
printf 'A\0\0\0B\0' >"$scratch/zero-unit.utf16le"
expect_error "zero unit" "byte 2: a zero code unit" \
  "$tool" encode --from utf-16le "$scratch/zero-unit.utf16le"
printf 'A\0B' >"$scratch/odd.utf16le"
expect_error "odd UTF-16LE" "byte 2: an odd last byte" "$tool" encode --from utf-16le "$scratch/odd.utf16le"
expect_error "unwritable output" "$scratch/no/such/dir/out.txt: cannot write" \
  "$tool" decode -o "$scratch/no/such/dir/out.txt" "$escaped"

# -o replaces its file only once the whole output is there, keeping its permissions.
printf 'keep me' >"$scratch/target.txt"
chmod 640 "$scratch/target.txt"
expect_error "failed -o" "gbk.txt" "$tool" decode -o "$scratch/target.txt" "$escaped" "$scratch/gbk.txt"
if [ "$(cat "$scratch/target.txt")" = "keep me" ] && [ -z "$(ls "$scratch" | grep 'target.txt.')" ]; then
  pass
else
  fail "a failed conversion changed the -o file or left a temporary file"
fi
expect_output "-o writes nothing to standard output" /dev/null \
  "$tool" decode -o "$scratch/target.txt" "$escaped"
if cmp -s "$scratch/target.txt" "$scratch/decoded-escaped.txt" &&
   [ "$(stat -c %a "$scratch/target.txt")" = 640 ]; then
  pass
else
  fail "-o did not replace its file with the output, or lost its permissions"
fi

# Usage.
if "$tool" --help | grep -q "usage: mirvane decode"; then pass; else fail "--help"; fi
if [ "$("$tool" --version)" = "mirvane $3" ]; then pass; else fail "--version"; fi
"$tool" transcode >/dev/null 2>&1
if [ $? -eq 2 ]; then pass; else fail "an unknown command is a usage error"; fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
