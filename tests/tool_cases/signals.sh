# Signals and Ctrl+C while -o converts, and after it commits.
# Sourced by tests/tool_test.sh, whose helpers and variables it uses.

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
# exits 0, on one thread and on several (the input is longer than a piece, so that workers are
# running when the signal comes). strace holds the rename's return back for a while, in which
# the tool gets SIGINT.
if [ -n "$windows" ]; then
  echo "skipped: a signal during the commit (POSIX only)"
elif strace -qq -o "$scratch/strace.log" true 2>/dev/null; then
  doubled "$escaped" 15 >"$scratch/commit-input.txt"
  doubled "$scratch/decoded-escaped.txt" 15 >"$scratch/commit-decoded.txt"
  renames=rename,renameat,renameat2
  for threads in 1 4; do
    printf 'keep me' >"$scratch/committed.txt"
    # LeakSanitizer, in a sanitizer build, cannot work under ptrace.
    strace -qq -o "$scratch/strace.log" -e trace="$renames" \
      -e inject="$renames":delay_exit=3000000 \
      bash -c 'echo $$ >"$0"; exec "$@"' "$scratch/committing.pid" \
      env --default-signal=INT ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      "$tool" decode -j "$threads" -o "$scratch/committed.txt" "$scratch/commit-input.txt" &
    tracer=$!
    for _ in $(seq 100); do
      cmp -s "$scratch/committed.txt" "$scratch/commit-decoded.txt" && break
      sleep 0.1
    done
    kill -s INT "$(cat "$scratch/committing.pid")"
    wait "$tracer" 2>/dev/null
    status=$?
    if [ "$status" -eq 0 ] && cmp -s "$scratch/committed.txt" "$scratch/commit-decoded.txt"; then
      pass
    else
      fail "SIGINT after the commit's rename, -j $threads: status $status, not 0"
    fi
    no_temporary_files "SIGINT after the commit's rename, -j $threads" "$scratch"
  done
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
