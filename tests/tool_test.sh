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

# The cases, by what they exercise.
cases=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/tool_cases
source "$cases/conversions.sh"
source "$cases/outputs.sh"
source "$cases/signals.sh"
source "$cases/large_inputs.sh"
source "$cases/errors.sh"
source "$cases/usage.sh"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
