#!/usr/bin/env bash
# Runs the built mirvane tool as a user would: real processes, files and pipes.
# Usage: tool_test.sh TOOL SAMPLES_DIR VERSION [RUNNER...]
# With a RUNNER (Wine, for the mirvane.exe of a Windows build), the tool runs under it and takes
# each absolute name as a Windows name on drive Z:, which Wine maps to this machine's root. The
# cases that need POSIX files or signals are skipped there, and Windows' own run in their place.
set -uo pipefail
ulimit -c 0  # SIGQUIT, sent to the tool below, would otherwise leave a core file
# Absolute names, for the cases run in a folder of their own.
tool=$(realpath "$1")
samples=$(realpath "$2")
version=$3
shift 3
runner=("$@")
windows=$([ "${#runner[@]}" -gt 0 ] && echo yes)
if [ -n "$windows" ]; then
  # Wine names this machine's files in the locale's character set.
  export LC_ALL=C.UTF-8
fi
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

# expect_error NAME MESSAGE-PATTERN PRINTED COMMAND...: the command exits 1 with a message
# matching the pattern on standard error, and standard output holds at most a beginning of the
# file PRINTED: of the conversion of what precedes a refused byte, which may already have been
# written; $none where nothing may be printed.
expect_error() {
  local name=$1 pattern=$2 printed=$3
  shift 3
  "$@" >"$scratch/out" 2>"$scratch/err"
  local status=$?
  if [ "$status" -eq 1 ] && grep -Eq "$pattern" "$scratch/err" &&
     head -c "$(stat -c %s "$scratch/out")" "$printed" | cmp -s - "$scratch/out"; then
    pass
  else
    fail "$name: status $status, message: $(cat "$scratch/err")"
    xxd "$scratch/out" | head -5
  fi
}

# no_temporary_files NAME DIR...: nothing the tool makes beside an output file is left in DIR.
no_temporary_files() {
  local name=$1
  shift
  if ls -A "$@" | grep -q 'mirvane-'; then fail "$name: a temporary file is left"; else pass; fi
}

# doubled FILE TIMES: FILE's bytes, one after the other 2^TIMES times.
doubled() {
  local copy
  copy=$(mktemp -p "$scratch")
  cp "$1" "$copy"
  for _ in $(seq "$2"); do cat "$copy" "$copy" >"$copy.2" && mv "$copy.2" "$copy"; done
  cat "$copy"
  rm "$copy"
}

# padding COUNT: COUNT ASCII letters.
padding() { printf "%$1s" '' | tr ' ' a; }

# tool_command ARGUMENT...: sets `command` to the tool's command line with the arguments.
tool_command() {
  command=("${runner[@]}" "$tool")
  local argument
  for argument in "$@"; do
    if [ -n "$windows" ] && [[ $argument == /* ]]; then argument=Z:${argument//\//\\}; fi
    command+=("$argument")
  done
}

# mirvane ARGUMENT...: runs the tool. piped FILE ARGUMENT...: with FILE through a pipe as its
# standard input; given FILE ARGUMENT...: with FILE itself as its standard input.
mirvane() {
  tool_command "$@"
  "${command[@]}"
}
piped() {
  local input=$1
  shift
  cat "$input" | mirvane "$@"
}
given() {
  local input=$1
  shift
  mirvane "$@" <"$input"
}
# round_trip FILE: encodes FILE and decodes the result, through a pipe.
round_trip() { mirvane encode "$1" | mirvane decode; }
# in_folder FOLDER ARGUMENT...: runs the tool in FOLDER.
in_folder() {
  local folder=$1
  shift
  (cd "$folder" && mirvane "$@")
}
# closed_output ARGUMENT...: runs the tool with no standard output.
closed_output() { mirvane "$@" >&-; }
# appended FILE ARGUMENT...: runs the tool with its standard output appended to FILE;
# appended_given FILE ARGUMENT...: with FILE as its standard input as well. Each gives up after
# a while, as a tool that reads its own output would never end.
appended() {
  local file=$1
  shift
  tool_command "$@"
  timeout 20 "${command[@]}" >>"$file"
}
appended_given() {
  local file=$1
  shift
  tool_command "$@"
  timeout 20 "${command[@]}" <"$file" >>"$file"
}

# The system's reasons for the errors, as Windows words them or Wine does for the same error.
if [ -n "$windows" ]; then
  no_file='(The system cannot find the file specified|File not found)'
  no_folder='(The system cannot find the path specified|Path not found)'
  is_folder='(Access is denied|Access denied)'
  denied=$is_folder
  bad_handle='(The handle is invalid|Invalid handle)'
else
  no_file='No such file or directory'
  no_folder=$no_file
  is_folder='Is a directory'
  denied='Permission denied'
  bad_handle='Bad file descriptor'
fi

none=$scratch/none
: >"$none"
escaped=$samples/escaped-gb2312.txt
unicode=$samples/unicode.txt
encoded_unicode=$scratch/encoded-unicode.txt
printf 'Mirvane: \xd6\xd0\xce\xc4\xce\xc4\xb1\xbe \xa8\xa6t\xa8\xa6 \\u20AC5 \\uD83D\\uDE00\n\xa1\xb0\xc4\xe3\xba\xc3\xa1\xb1\xa3\xaccaf\xa8\xa6.\n' >"$encoded_unicode"
printf 'Mirvane: \xe4\xb8\xad\xe6\x96\x87\xe6\x96\x87\xe6\x9c\xac \xc3\xa9t\xc3\xa9 \xe2\x82\xac5 \xf0\x9f\x98\x80 \xe4\xb8\xad\xe6\x96\x87\n\xe2\x80\x9c\xe4\xbd\xa0\xe5\xa5\xbd\xe2\x80\x9d\xef\xbc\x8ccaf\xc3\xa9.\n' >"$scratch/decoded-escaped.txt"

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
printf 'ab\xd6' | expect_error "lead byte at the end" "standard input: byte 2: a lead byte D6" \
  "$scratch/ab.txt" mirvane decode
printf 'A\0\0\0B\0' >"$scratch/zero-unit.utf16le"
expect_error "zero unit" "byte 2: a zero code unit" "$none" \
  mirvane encode --from utf-16le "$scratch/zero-unit.utf16le"
printf 'A\0B' >"$scratch/odd.utf16le"
printf 'A' >"$scratch/a.txt"
expect_error "odd UTF-16LE" "byte 2: an odd last byte" "$scratch/a.txt" \
  mirvane encode --from utf-16le "$scratch/odd.utf16le"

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

# Device nodes of the test's own: a full disk on standard output and with -o, which writes a
# node directly and leaves it a node. On Windows, the null device NUL, written directly and
# never replaced: no file of that name, nor a new file beside it, appears in the folder.
if [ -n "$windows" ]; then
  mkdir "$scratch/nul-folder"
  expect_output "-o onto NUL" "$none" \
    in_folder "$scratch/nul-folder" decode -o NUL "$escaped"
  if [ -z "$(ls -A "$scratch/nul-folder")" ]; then pass; else fail "-o NUL made a file"; fi
elif mknod "$scratch/full" c 1 7 2>/dev/null && mknod "$scratch/null" c 1 3 2>/dev/null; then
  expect_error "full disk, standard output" \
    "standard output: cannot write: No space left on device" "$none" \
    sh -c "'$tool' decode '$escaped' >'$scratch/full'"
  expect_error "full disk, -o" "$scratch/full: cannot write: No space left on device" "$none" \
    mirvane decode -o "$scratch/full" "$escaped"
  expect_output "-o onto a device node" "$none" mirvane decode -o "$scratch/null" "$escaped"
  if [ -c "$scratch/null" ] && [ -c "$scratch/full" ]; then pass; else fail "-o replaced a node"; fi
  no_temporary_files "-o onto device nodes" "$scratch"
else
  echo "skipped: a full disk and -o onto a device node (mknod is not permitted here)"
fi

# -o onto a FIFO writes into it. The reader gives up in time if the FIFO is gone.
if [ -z "$windows" ]; then
  mkfifo "$scratch/out.fifo"
  timeout 20 cat "$scratch/out.fifo" >"$scratch/from-fifo" &
  reader=$!
  expect_output "-o onto a FIFO" "$none" mirvane decode -o "$scratch/out.fifo" "$escaped"
  wait "$reader"
  if cmp -s "$scratch/from-fifo" "$scratch/decoded-escaped.txt" && [ -p "$scratch/out.fifo" ]; then
    pass
  else
    fail "-o onto a FIFO did not write the output into it, or replaced it"
  fi
else
  echo "skipped: -o onto a FIFO (POSIX only)"
fi

# -o replaces its file only once the whole output is there, keeping its permissions (POSIX
# permissions: a Windows file takes those of a new file in its folder).
printf 'keep me' >"$scratch/target.txt"
chmod 640 "$scratch/target.txt"
expect_error "failed -o" "gbk.txt" "$none" \
  mirvane decode -o "$scratch/target.txt" "$escaped" "$scratch/gbk.txt"
if [ "$(cat "$scratch/target.txt")" = "keep me" ]; then pass; else fail "a failure changed -o's file"; fi
no_temporary_files "failed -o" "$scratch"
expect_output "-o writes nothing to standard output" "$none" \
  mirvane decode -o "$scratch/target.txt" "$escaped"
if cmp -s "$scratch/target.txt" "$scratch/decoded-escaped.txt" &&
   { [ -n "$windows" ] || [ "$(stat -c %a "$scratch/target.txt")" = 640 ]; }; then
  pass
else
  fail "-o did not replace its file with the output, or lost its permissions"
fi
no_temporary_files "-o" "$scratch"
expect_output "-o onto its input" "$none" mirvane encode -o "$scratch/twice.txt" "$scratch/twice.txt"
if cmp -s "$scratch/twice.txt" "$scratch/encoded-twice.txt"; then pass; else fail "-o onto its input"; fi

# An input that is the very file standard output writes into is refused before anything
# converts, by name and as standard input, and the file stays as it was. (Its text is one
# whose conversion, read again, is refused, so that a tool without the check ends.)
printf 'plain \\u4E2D text, \xe4\xb8\xad\n' >"$scratch/self.txt"
cp "$scratch/self.txt" "$scratch/self-before.txt"
expect_error "input file is output file" "self.txt: input file is output file" "$none" \
  appended "$scratch/self.txt" decode "$escaped" "$scratch/self.txt"
expect_error "standard input is output file" "standard input: input file is output file" "$none" \
  appended_given "$scratch/self.txt" encode
if cmp -s "$scratch/self.txt" "$scratch/self-before.txt"; then pass; else fail "f >> f changed f"; fi

# Names as long as a name may be (255 bytes on Linux; units on Windows, where Wine keeps each
# as UTF-8 bytes) as -o's file, new and replaced: the new file beside it takes a shorter name.
long_names=("$(padding 241).txt" "$(padding 251).txt")
if [ -z "$windows" ]; then
  long_names+=("$(printf '文%.0s' $(seq 80)).txt" "$(printf '文%.0s' $(seq 83))abcdef")
else
  echo "skipped: -o onto long Chinese names (Wine counts a name's UTF-8 bytes, not its units)"
fi
rounds=(new replaced)
if [ -n "$windows" ]; then
  rounds=(new)
  echo "skipped: -o replacing a file of a long name (Wine gives no final name past 260 units)"
fi
for name in "${long_names[@]}"; do
  for round in "${rounds[@]}"; do
    expect_output "-o onto a ${#name}-character name, $round" "$none" \
      mirvane decode -o "$scratch/$name" "$escaped"
    if cmp -s "$scratch/$name" "$scratch/decoded-escaped.txt"; then
      pass
    else
      fail "-o onto a ${#name}-character name, $round: not the output"
    fi
  done
  rm -f "$scratch/$name"
done
no_temporary_files "-o onto long names" "$scratch"

# -o keeps the owner and group of the file it replaces where the tool may set them, as root may
# for any: a file of nobody's stays nobody's.
if [ -z "$windows" ] && [ "$(id -u)" -eq 0 ]; then
  printf 'old' >"$scratch/owned.txt"
  chown 65534:65534 "$scratch/owned.txt"
  chmod 664 "$scratch/owned.txt"
  expect_output "-o onto another user's file" "$none" \
    mirvane decode -o "$scratch/owned.txt" "$escaped"
  owner=$(stat -c %u:%g:%a "$scratch/owned.txt")
  if [ "$owner" = 65534:65534:664 ] && cmp -s "$scratch/owned.txt" "$scratch/decoded-escaped.txt"
  then
    pass
  else
    fail "-o onto another user's file: owner, group and mode $owner"
  fi
else
  echo "skipped: -o onto another user's file (POSIX owners, which only root may give away)"
fi

# -o onto a file the user may write, in a folder the user may not: the message names the folder,
# which refuses the new file. Root may write in any folder, so as root the tool runs as nobody.
if [ -z "$windows" ]; then
  as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  fi
  mkdir -p "$scratch/shared/locked"
  chmod 755 "$scratch" "$scratch/shared"
  printf 'keep me' >"$scratch/shared/locked/f.txt"
  chmod 666 "$scratch/shared/locked/f.txt"
  chmod 555 "$scratch/shared/locked"
  if "${as_user[@]}" "$tool" --version >/dev/null 2>&1 &&
     ! "${as_user[@]}" touch "$scratch/shared/locked/probe" 2>/dev/null; then
    expect_error "-o in a folder the user may not write" \
      "f.txt: cannot write: no new file can be made in the folder $scratch/shared/locked to replace it: $denied" \
      "$none" "${as_user[@]}" "$tool" decode -o "$scratch/shared/locked/f.txt" "$escaped"
    if [ "$(cat "$scratch/shared/locked/f.txt")" = "keep me" ]; then
      pass
    else
      fail "-o in a folder the user may not write: the file changed"
    fi
  else
    echo "skipped: -o in a folder the user may not write (no user to run the tool as)"
  fi
  chmod 755 "$scratch/shared/locked"
else
  echo "skipped: -o in a folder the user may not write (Wine runs as root, who may write anywhere)"
fi

# Through a symbolic link, -o replaces the file the link leads to and keeps the link; a link
# to no file yet makes that file.
if [ -z "$windows" ]; then
  mkdir "$scratch/links"
  printf 'old' >"$scratch/real.txt"
  chmod 604 "$scratch/real.txt"
  ln -s ../real.txt "$scratch/links/to-real"
  ln -s ../new.txt "$scratch/links/to-new"
  expect_output "-o through a link" "$none" mirvane decode -o "$scratch/links/to-real" "$escaped"
  expect_output "-o through a link to no file" "$none" \
    mirvane decode -o "$scratch/links/to-new" "$escaped"
  if [ -L "$scratch/links/to-real" ] && [ -L "$scratch/links/to-new" ] &&
     cmp -s "$scratch/real.txt" "$scratch/decoded-escaped.txt" &&
     cmp -s "$scratch/new.txt" "$scratch/decoded-escaped.txt" &&
     [ "$(stat -c %a "$scratch/real.txt")" = 604 ]; then
    pass
  else
    fail "-o through a link did not keep the link and replace the file it leads to"
  fi
  no_temporary_files "-o through links" "$scratch" "$scratch/links"
else
  echo "skipped: -o through symbolic links (POSIX ones, which Windows programs see as their files)"
fi

# A signal while -o is converting leaves the old file and no temporary file. The input is a
# FIFO kept open, so the tool is waiting for more of it when the signal comes (on one thread,
# which writes each block's output as it is read, where more wait for a whole piece); env gives
# the background job the signal's default action, which a shell takes from it for SIGINT.
if [ -z "$windows" ]; then
  for signal in INT TERM HUP QUIT USR1 USR2 ALRM; do
    printf 'keep me' >"$scratch/signalled.txt"
    rm -f "$scratch/in.fifo"
    mkfifo "$scratch/in.fifo"
    env --default-signal="$signal" "$tool" decode -j 1 -o "$scratch/signalled.txt" \
      "$scratch/in.fifo" &
    converting=$!
    exec 3>"$scratch/in.fifo"
    cat "$escaped" >&3
    # The temporary file holds output once the tool has converted the first block.
    for _ in $(seq 100); do
      find "$scratch" -maxdepth 1 -name 'signalled.txt.mirvane-*' -size +0 | grep -q . && break
      sleep 0.1
    done
    kill -s "$signal" "$converting"
    wait "$converting" 2>/dev/null  # the shell's report of the job's signal
    status=$?
    exec 3>&-
    expected=$((128 + $(kill -l "$signal")))
    if [ "$status" -eq "$expected" ] && [ "$(cat "$scratch/signalled.txt")" = "keep me" ]; then
      pass
    else
      fail "SIG$signal during -o: status $status (not $expected), or the file changed"
    fi
    no_temporary_files "SIG$signal during -o" "$scratch"
  done
else
  echo "skipped: SIGINT and SIGTERM by kill (POSIX only; Ctrl+C follows)"
fi

# The same for SIGXFSZ, of a file grown past the size limit, which the tool ignores: the write
# fails with the system's reason instead.
if [ -z "$windows" ]; then
  printf 'keep me' >"$scratch/limited.txt"
  doubled "$escaped" 14 >"$scratch/four-mebibytes.txt"
  expect_error "-o past the file size limit" "limited.txt: cannot write: File too large" "$none" \
    bash -c 'ulimit -f 1024; exec "$@"' - "$tool" decode -o "$scratch/limited.txt" \
    "$scratch/four-mebibytes.txt"
  if [ "$(cat "$scratch/limited.txt")" = "keep me" ]; then pass; else fail "SIGXFSZ changed the file"; fi
  no_temporary_files "-o past the file size limit" "$scratch"
else
  echo "skipped: -o past the file size limit (POSIX only)"
fi

# A signal once the commit's rename has replaced FILE ends nothing: the run has succeeded, and
# exits 0. strace holds the rename's return back for a while, in which the tool gets SIGINT.
if [ -n "$windows" ]; then
  echo "skipped: a signal during the commit (POSIX only)"
elif strace -qq -o "$scratch/strace.log" true 2>/dev/null; then
  printf 'keep me' >"$scratch/committed.txt"
  renames=rename,renameat,renameat2
  # LeakSanitizer, in a sanitizer build, cannot work under ptrace.
  strace -qq -o "$scratch/strace.log" -e trace="$renames" -e inject="$renames":delay_exit=3000000 \
    bash -c 'echo $$ >"$0"; exec "$@"' "$scratch/committing.pid" \
    env --default-signal=INT ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$tool" decode -o "$scratch/committed.txt" "$escaped" &
  tracer=$!
  for _ in $(seq 100); do
    cmp -s "$scratch/committed.txt" "$scratch/decoded-escaped.txt" && break
    sleep 0.1
  done
  kill -s INT "$(cat "$scratch/committing.pid")"
  wait "$tracer" 2>/dev/null
  status=$?
  if [ "$status" -eq 0 ] && cmp -s "$scratch/committed.txt" "$scratch/decoded-escaped.txt"; then
    pass
  else
    fail "SIGINT after the commit's rename: status $status, not 0"
  fi
  no_temporary_files "SIGINT after the commit's rename" "$scratch"
else
  echo "skipped: a signal during the commit (strace cannot trace here)"
fi

# Ctrl+C while -o is converting, as Wine gives it: SIGINT becomes the console's Ctrl+C event.
# The tool reads a pipe kept open, so it is waiting for more of it when the event comes, and can
# only end through the event. Wine then ends the process with status 0, where Windows gives
# STATUS_CONTROL_C_EXIT, so the status is not checked.
if [ -n "$windows" ]; then
  printf 'keep me' >"$scratch/interrupted.txt"
  tool_command decode -j 1 -o "$scratch/interrupted.txt" -
  coproc converting { exec env --default-signal=INT "${command[@]}" >/dev/null; }
  converting_pid=$converting_PID
  cat "$escaped" >&"${converting[1]}"
  for _ in $(seq 100); do
    find "$scratch" -maxdepth 1 -name 'interrupted.txt.mirvane-*' -size +0 | grep -q . && break
    sleep 0.1
  done
  kill -s INT "$converting_pid"
  for _ in $(seq 100); do
    kill -0 "$converting_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$converting_pid" 2>/dev/null; then
    fail "Ctrl+C during -o did not end the tool"
    kill -s KILL "$converting_pid"
  elif [ "$(cat "$scratch/interrupted.txt")" = "keep me" ]; then
    pass
  else
    fail "Ctrl+C during -o changed the file"
  fi
  wait "$converting_pid"
  no_temporary_files "Ctrl+C during -o" "$scratch"
fi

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

# Usage.
if mirvane --help | grep -q "usage: mirvane decode"; then pass; else fail "--help"; fi
if [ "$(mirvane --version)" = "mirvane $version" ]; then pass; else fail "--version"; fi

# expect_usage NAME ARGUMENT...: the tool, run in an empty folder, exits 2 with the usage
# before converting anything: it prints nothing and makes no file.
expect_usage() {
  local name=$1
  shift
  rm -rf "$scratch/usage" && mkdir "$scratch/usage"
  in_folder "$scratch/usage" "$@" >"$scratch/out" 2>"$scratch/err"
  local status=$?
  if [ "$status" -eq 2 ] && grep -q '^usage: mirvane' "$scratch/err" && [ ! -s "$scratch/out" ] &&
     [ -z "$(ls -A "$scratch/usage")" ]; then
    pass
  else
    fail "$name: status $status, $(head -1 "$scratch/err"), files made: $(ls -A "$scratch/usage")"
  fi
}
expect_usage "an unknown command" transcode "$escaped"
expect_usage "an unknown option" decode -x "$escaped"
expect_usage "-o twice" decode -o first.txt -o second.txt "$escaped"
expect_usage "-o with an empty name" decode -o "" "$escaped"

# -- ends the options, and -o - is standard output, as - is standard input.
mkdir "$scratch/dashes"
cp "$escaped" "$scratch/dashes/-o"
expect_output "-- ends the options" "$scratch/decoded-escaped.txt" \
  in_folder "$scratch/dashes" decode -- -o
expect_output "-o - is standard output" "$scratch/decoded-escaped.txt" \
  in_folder "$scratch/dashes" decode -o - "$escaped"
if [ "$(ls -A "$scratch/dashes")" = "-o" ]; then pass; else fail "-o - made a file"; fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
