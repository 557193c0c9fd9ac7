# Writing with -o: devices, FIFOs, replacing, long names, owners, folders and links.
# Sourced by tests/tool_test.sh, whose helpers and variables it uses.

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

# -o's new file reaches the disk before it replaces FILE, and the rename before the tool ends:
# fsync of the new file, the rename, then fsync of FILE's folder, on any thread. An output of
# several stretches is also flushed as it is written (fdatasync, on a thread of its own), all
# of it before the rename; a small one starts no such flush.
if [ -n "$windows" ]; then
  echo "skipped: the order of -o's flushes (strace, POSIX calls)"
elif strace -qq -o "$scratch/strace.log" true 2>/dev/null; then
  mkdir "$scratch/flushed"
  folder=$(realpath "$scratch/flushed")
  doubled "$escaped" 19 >"$scratch/stretches.txt"
  doubled "$scratch/decoded-escaped.txt" 19 >"$scratch/stretches-decoded.txt"
  # flush_calls: the calls of strace.log, each on one line as it ended, without the thread's
  # number, a call another thread interrupted joined to its end.
  flush_calls() {
    awk '{ thread = $1; sub(/^[0-9]+ +/, "") }
         / <unfinished \.\.\.>$/ { sub(/ <unfinished \.\.\.>$/, ""); begun[thread] = $0; next }
         /^<\.\.\. [a-z0-9_]+ resumed>/ { sub(/^<\.\.\. [a-z0-9_]+ resumed>/, ""); $0 = begun[thread] $0 }
         { print }' "$scratch/strace.log"
  }
  for run in "1 none $escaped decoded-escaped.txt" "4 none $escaped decoded-escaped.txt" \
    "1 some $scratch/stretches.txt stretches-decoded.txt" \
    "4 some $scratch/stretches.txt stretches-decoded.txt"; do
    read -r threads flushes input expected <<<"$run"
    calls=fsync,fdatasync,sync,syncfs,sync_file_range,rename,renameat,renameat2
    strace -f -y -qq -o "$scratch/strace.log" -e trace="$calls" \
      env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      "$tool" decode -j "$threads" -o "$scratch/flushed/out.txt" "$input"
    flush_calls >"$scratch/flushes.log"
    behind=none
    grep -q '^fdatasync' "$scratch/flushes.log" && behind=some
    grep -v '^fdatasync' "$scratch/flushes.log" >"$scratch/in-turn.log"
    if [ "$behind" = "$flushes" ] &&
       ! sed -n '/^rename/,$p' "$scratch/flushes.log" | grep -q '^fdatasync' &&
       ! grep '^fdatasync' "$scratch/flushes.log" |
         grep -Evq "^fdatasync\([0-9]+<$folder/out\.txt\.mirvane-[^>]+>\) += 0$" &&
       [ "$(wc -l <"$scratch/in-turn.log")" -eq 3 ] &&
       sed -n 1p "$scratch/in-turn.log" | grep -Eq "^fsync\([0-9]+<$folder/out\.txt\.mirvane-[^>]+>\) += 0$" &&
       sed -n 2p "$scratch/in-turn.log" | grep -Eq "^rename(at2?)?\(.*out\.txt\.mirvane-.*out\.txt\"(, 0)?\) += 0$" &&
       sed -n 3p "$scratch/in-turn.log" | grep -Eq "^fsync\([0-9]+<$folder>\) += 0$" &&
       cmp -s "$scratch/flushed/out.txt" "$scratch/$expected"; then
      pass
    else
      fail "-o's flushes, -j $threads, $flushes behind the writes: $(cat "$scratch/flushes.log")"
    fi
  done
  # Each of them failing, as strace makes it: the new file's flush or the rename, and FILE stays
  # as it was; the folder's, after the rename, and the message says FILE is replaced; a file
  # system that keeps no folders to flush, and the run succeeds. A flush behind the writes that
  # fails on the disk fails the run as the last flush would: the error it took is not reported
  # again. One the file system refuses leaves the last flush to do the whole work.
  # failing CALL:ERROR:WHEN ARGUMENT...: the tool, the WHENth call of CALL failing with ERROR.
  failing() {
    local injected=$1
    shift
    strace -f -qq -o /dev/null -e trace=fsync,fdatasync,rename,renameat,renameat2 \
      -e inject="$injected" \
      env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$tool" "$@"
  }
  for injected in "fsync:error=EIO:when=1 $escaped Input/output error" \
    "rename:error=EXDEV:when=1 $escaped Invalid cross-device link" \
    "fdatasync:error=EIO:when=1 $scratch/stretches.txt Input/output error" \
    "fdatasync:error=ENOSPC:when=1 $scratch/stretches.txt No space left on device"; do
    read -r injection input reason <<<"$injected"
    printf 'keep me' >"$scratch/flushed/out.txt"
    expect_error "-o with $injection" "out.txt: cannot write: $reason$" "$none" \
      failing "$injection" decode -o "$scratch/flushed/out.txt" "$input"
    if [ "$(cat "$scratch/flushed/out.txt")" = "keep me" ]; then
      pass
    else
      fail "-o with $injection: FILE changed"
    fi
    no_temporary_files "-o with $injection" "$scratch/flushed"
  done
  for injection in fdatasync:error=EINVAL:when=1 fdatasync:error=ENOSYS:when=1 \
    fdatasync:error=EPERM:when=1; do
    printf 'keep me' >"$scratch/flushed/out.txt"
    expect_output "-o with $injection" "$none" \
      failing "$injection" decode -o "$scratch/flushed/out.txt" "$scratch/stretches.txt"
    cmp -s "$scratch/flushed/out.txt" "$scratch/stretches-decoded.txt" && pass ||
      fail "-o with $injection: FILE is not replaced by the output"
  done
  printf 'keep me' >"$scratch/flushed/out.txt"
  expect_error "-o, the folder's flush failing" \
    "out.txt: cannot write: it is replaced, but the folder .*flushed cannot reach the disk: Input/output error" \
    "$none" failing fsync:error=EIO:when=2 decode -o "$scratch/flushed/out.txt" "$escaped"
  cmp -s "$scratch/flushed/out.txt" "$scratch/decoded-escaped.txt" && pass ||
    fail "-o, the folder's flush failing: FILE is not replaced, as the message says"
  printf 'keep me' >"$scratch/flushed/out.txt"
  expect_output "-o, a folder with nothing to flush" "$none" \
    failing fsync:error=EINVAL:when=2 decode -o "$scratch/flushed/out.txt" "$escaped"
  cmp -s "$scratch/flushed/out.txt" "$scratch/decoded-escaped.txt" && pass ||
    fail "-o, a folder with nothing to flush: FILE is not replaced"
else
  echo "skipped: the order of -o's flushes (strace cannot trace here)"
fi
