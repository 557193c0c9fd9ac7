# The usage, and how options end.
# Sourced by tests/tool_test.sh, whose helpers and variables it uses.

# Usage.
if mirvane --help | grep -q "usage: mirvane decode"; then pass; else fail "--help"; fi
printed=$(mirvane --version 2>"$scratch/version-err")
status=$?
if [ "$printed" = "mirvane $version" ] && [ "$status" -eq 0 ]; then
  pass
else
  fail "--version: status $status, printed '$printed', and on standard error" \
    "'$(head -c 300 "$scratch/version-err")'"
fi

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
