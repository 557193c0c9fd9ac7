# Inputs of many blocks and pieces: late refusals, memory running out and -j.
# Sourced by tests/tool_test.sh, whose helpers and variables it uses.

# Inputs of many blocks, from files and pipes, convert as their small pieces do: the sample
# ends with a line break, after which the conversion of a copy does not depend on the one
# before. Block boundaries fall at many places within characters and escapes.
doubled "$escaped" 16 >"$scratch/large.txt"
doubled "$scratch/decoded-escaped.txt" 16 >"$scratch/large-decoded.txt"
doubled "$unicode" 16 >"$scratch/large-unicode.txt"
doubled "$encoded_unicode" 16 >"$scratch/large-encoded.txt"
iconv -f UTF-8 -t UTF-16LE "$scratch/large-unicode.txt" >"$scratch/large.utf16le"
expect_output "decode a large file" "$scratch/large-decoded.txt" mirvane decode "$scratch/large.txt"
expect_output "decode a large pipe" "$scratch/large-decoded.txt" piped "$scratch/large.txt" decode
expect_output "encode a large file" "$scratch/large-encoded.txt" \
  mirvane encode "$scratch/large-unicode.txt"
expect_output "encode a large pipe" "$scratch/large-encoded.txt" \
  piped "$scratch/large-unicode.txt" encode
expect_output "encode a large UTF-16LE pipe" "$scratch/large-encoded.txt" \
  piped "$scratch/large.utf16le" encode --from utf-16le
cat "$scratch/large-encoded.txt" "$scratch/large-encoded.txt" >"$scratch/large-encoded-twice.txt"
expect_output "large inputs in order" "$scratch/large-encoded-twice.txt" \
  given "$scratch/large-unicode.txt" encode "$scratch/large-unicode.txt" -

# Memory running out ends the tool through its fatal report, whether the library or the tool
# itself meets it: a message of the tool's own, status 1, and FILE as it was, without the new
# file. Where memory runs out differs from build to build, so the tool converts under limits on
# its address space from where it cannot start to where it converts, and each run must either
# fail so or convert. A sanitizer's shadow memory needs more than any of them.
if [ -n "$windows" ]; then
  echo "skipped: memory running out (a limit on the address space, which Wine does not survive)"
elif (bash -c 'ulimit -v 65536; exec "$@"' - "$tool" --version) >/dev/null 2>&1; then
  fatal_reports=0
  for limit in $(seq 3000 200 20000); do
    printf 'keep me' >"$scratch/limited.txt"
    bash -c 'ulimit -v "$0"; exec "$@"' "$limit" "$tool" decode -o "$scratch/limited.txt" \
      "$scratch/large.txt" 2>"$scratch/err"
    status=$?
    if [ "$status" -eq 127 ] && grep -q 'error while loading shared libraries' "$scratch/err"; then
      continue  # the system's loader, before the tool starts
    elif [ "$status" -eq 0 ] && cmp -s "$scratch/limited.txt" "$scratch/large-decoded.txt"; then
      continue
    elif [ "$status" -eq 1 ] && ! grep -qv '^mirvane: ' "$scratch/err" &&
         [ "$(cat "$scratch/limited.txt")" = "keep me" ] &&
         ! ls -A "$scratch" | grep -q 'mirvane-'; then
      if grep -Eq 'allocate|out of memory' "$scratch/err"; then fatal_reports=$((fatal_reports + 1)); fi
    else
      fail "memory running out at $limit KiB: status $status, $(head -c 300 "$scratch/err")"
      rm -f "$scratch"/limited.txt.mirvane-*
    fi
  done
  if [ "$fatal_reports" -gt 0 ]; then pass; else fail "no limit ended the tool for lack of memory"; fi
else
  echo "skipped: memory running out (the tool cannot start under a limit on its address space)"
fi

# expect_late_error NAME PATTERN PRINTED INPUT ARGUMENTS...: expect_error for the tool with
# the arguments, reading INPUT as a file and through a pipe.
expect_late_error() {
  local name=$1 pattern=$2 printed=$3 input=$4
  shift 4
  expect_error "$name, file" "$(basename "$input"): $pattern" "$printed" mirvane "$@" "$input"
  expect_error "$name, pipe" "standard input: $pattern" "$printed" piped "$input" "$@"
}

# Refused bytes beyond the first block give their offset in the whole input. Some sit just
# past a mebibyte, so that the refused character or its check spans the boundary of blocks of
# any power of two up to a mebibyte.
mebibyte=$((1024 * 1024))
padding $((mebibyte - 1)) >"$scratch/padding.txt"
{ cat "$scratch/large.txt"; printf '\x81'; } >"$scratch/late-gbk.txt"
{ cat "$scratch/padding.txt"; printf '\xaa\xa1'; } >"$scratch/cut-pair.txt"
{ cat "$scratch/padding.txt"; printf '\xd6'; } >"$scratch/late-lead.txt"
padding $((mebibyte + 7)) >"$scratch/zero-padding.txt"
{ cat "$scratch/zero-padding.txt"; printf '\0'; } >"$scratch/late-zero.txt"
{ cat "$scratch/padding.txt"; printf '\xe4\xb8\xad\xff'; } >"$scratch/late-utf8.txt"
{ cat "$scratch/padding.txt"; printf '\xd6\xd0'; } >"$scratch/late-utf8-encoded.txt"
{ cat "$scratch/padding.txt"; printf '\xe4A'; } >"$scratch/cut-utf8.txt"
{ cat "$scratch/large.utf16le"; printf 'A'; } >"$scratch/late-odd.utf16le"
expect_late_error "late byte that is not GB2312" \
  "byte $(stat -c %s "$scratch/large.txt"): byte 81 is not GB2312" \
  "$scratch/large-decoded.txt" "$scratch/late-gbk.txt" decode
expect_late_error "pair across blocks" "byte $((mebibyte - 1)): AA A1 is not a GB2312 character" \
  "$scratch/padding.txt" "$scratch/cut-pair.txt" decode
expect_late_error "late lead byte at the end" "byte $((mebibyte - 1)): a lead byte D6 at the end" \
  "$scratch/padding.txt" "$scratch/late-lead.txt" decode
expect_late_error "late zero byte" "byte $((mebibyte + 7)): a zero byte" \
  "$scratch/zero-padding.txt" "$scratch/late-zero.txt" decode
expect_late_error "late invalid UTF-8" "byte $((mebibyte + 2)): invalid UTF-8" \
  "$scratch/late-utf8-encoded.txt" "$scratch/late-utf8.txt" encode
expect_late_error "invalid UTF-8 across blocks" "byte $((mebibyte - 1)): invalid UTF-8" \
  "$scratch/padding.txt" "$scratch/cut-utf8.txt" encode
expect_late_error "late odd byte" \
  "byte $(stat -c %s "$scratch/large.utf16le"): an odd last byte" \
  "$scratch/large-encoded.txt" "$scratch/late-odd.utf16le" encode --from utf-16le
expect_error "late refusal on standard output" "standard output: incomplete" \
  "$scratch/large-decoded.txt" mirvane decode "$scratch/late-gbk.txt"

# -j N: an input longer than a piece (a mebibyte) converts in pieces on N threads, cut where
# nothing spans the cut; files and pipes give the bytes, the refusal and the offset of one
# thread. The samples repeated put escapes, surrogate pairs, double-byte characters and
# multi-byte sequences near every cut; the late faults above sit just past the first piece.
{ printf 'ab\x81'; cat "$scratch/late-gbk.txt"; } >"$scratch/early-gbk.txt"
{ printf 'ab\xff'; cat "$scratch/late-utf8.txt"; } >"$scratch/two-faults-utf8.txt"
printf 'keep me' >"$scratch/threads-target.txt"
for threads in 1 2 3 8; do
  expect_output "decode a large file, -j $threads" "$scratch/large-decoded.txt" \
    mirvane decode -j "$threads" "$scratch/large.txt"
  expect_output "decode a large pipe, -j $threads" "$scratch/large-decoded.txt" \
    piped "$scratch/large.txt" decode -j "$threads"
  expect_output "encode a large pipe, -j $threads" "$scratch/large-encoded.txt" \
    piped "$scratch/large-unicode.txt" encode -j "$threads"
  expect_output "encode a large UTF-16LE file, -j $threads" "$scratch/large-encoded.txt" \
    mirvane encode --from utf-16le -j "$threads" "$scratch/large.utf16le"
  expect_late_error "late byte that is not GB2312, -j $threads" \
    "byte $(stat -c %s "$scratch/large.txt"): byte 81 is not GB2312" \
    "$scratch/large-decoded.txt" "$scratch/late-gbk.txt" decode -j "$threads"
  expect_late_error "pair across the first cut, -j $threads" \
    "byte $((mebibyte - 1)): AA A1 is not a GB2312 character" \
    "$scratch/padding.txt" "$scratch/cut-pair.txt" decode -j "$threads"
  expect_error "late zero byte, -j $threads" "byte $((mebibyte + 7)): a zero byte" \
    "$scratch/zero-padding.txt" mirvane encode -j "$threads" "$scratch/late-zero.txt"
  expect_error "invalid UTF-8 across the first cut, -j $threads" \
    "byte $((mebibyte - 1)): invalid UTF-8" "$scratch/padding.txt" \
    piped "$scratch/cut-utf8.txt" encode -j "$threads"
  expect_error "late odd byte, -j $threads" \
    "byte $(stat -c %s "$scratch/large.utf16le"): an odd last byte" "$scratch/large-encoded.txt" \
    mirvane encode --from utf-16le -j "$threads" "$scratch/late-odd.utf16le"
  # An early refusal wins over a later one, whichever thread finds it first.
  expect_error "early and late faults, -j $threads" "byte 2: byte 81 is not GB2312" \
    "$scratch/ab.txt" mirvane decode -j "$threads" "$scratch/early-gbk.txt"
  expect_error "early and late invalid UTF-8, -j $threads" "byte 2: invalid UTF-8" "$scratch/ab.txt" \
    piped "$scratch/two-faults-utf8.txt" encode -j "$threads"
  expect_error "failed -o, -j $threads" "late-gbk.txt: byte" "$none" \
    mirvane decode -j "$threads" -o "$scratch/threads-target.txt" "$scratch/late-gbk.txt"
  if [ "$(cat "$scratch/threads-target.txt")" = "keep me" ]; then
    pass
  else
    fail "a failure with -j $threads changed -o's file"
  fi
  no_temporary_files "failed -o, -j $threads" "$scratch"
done
expect_output "-o, -j 3" "$none" mirvane decode -j 3 -o "$scratch/threads-target.txt" \
  "$scratch/large.txt" "$escaped"
cat "$scratch/large-decoded.txt" "$scratch/decoded-escaped.txt" >"$scratch/large-and-small.txt"
if cmp -s "$scratch/threads-target.txt" "$scratch/large-and-small.txt"; then
  pass
else
  fail "-o with -j 3 did not write the output"
fi
for threads in 0 257 x ""; do
  mirvane decode -j "$threads" "$escaped" >/dev/null 2>&1
  if [ $? -eq 2 ]; then pass; else fail "-j '$threads' is not a usage error"; fi
done

# With -j, the threads read their pieces of a named file at their offsets: a read interrupted
# is taken again, a failed one ends the input with the system's reason, and a file that
# becomes shorter while it is read fails too, as its pieces would not fit together; -o's FILE
# stays as it was.
if [ -n "$windows" ]; then
  echo "skipped: reads at offsets failing (strace, POSIX calls)"
elif strace -qq -o /dev/null true 2>/dev/null; then
  # reading INJECTION FILE ARGUMENT...: the tool, its reads at offsets of FILE as INJECTION
  # makes them; strace counts the reads of FILE of each thread on their own.
  reading() {
    local injected=$1 file=$2
    shift 2
    strace -f -qq -o /dev/null -P "$file" -e trace=pread64 -e inject="pread64:$injected" \
      env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$tool" "$@" "$file"
  }
  expect_output "decode a large file, -j 3, a read interrupted" "$scratch/large-decoded.txt" \
    reading error=EINTR:when=3 "$scratch/large.txt" decode -j 3
  cp "$scratch/large.txt" "$scratch/shrinking.txt"
  for injected in "error=EIO:when=4 Input/output error" \
    "delay_enter=1000000:when=6 it became shorter while it was read"; do
    read -r injection reason <<<"$injected"
    printf 'keep me' >"$scratch/threads-target.txt"
    # A delayed read lets the file become shorter before it.
    (sleep 0.3 && truncate -s 1000 "$scratch/shrinking.txt") &
    expect_error "decode, -j 3, reading with $injection" "shrinking.txt: cannot read: $reason$" \
      "$none" reading "$injection" "$scratch/shrinking.txt" decode -j 3 \
      -o "$scratch/threads-target.txt"
    wait
    [ "$(cat "$scratch/threads-target.txt")" = "keep me" ] && pass ||
      fail "reading with $injection changed -o's file"
    no_temporary_files "reading with $injection" "$scratch"
    cp "$scratch/large.txt" "$scratch/shrinking.txt"
  done
else
  echo "skipped: reads at offsets failing (no strace)"
fi
