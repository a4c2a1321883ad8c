#!/usr/bin/env bash
# Runs one golden console session against the real binary and compares the output.
#   run_transcript.sh BINARY CASE      (CASE = tests/transcripts/<topic>/<behaviour>, no suffix)
# CASE.in is fed on standard input, without a controlling terminal; CASE.out is the expected standard output from the login
# line on (the banner before it is left out), with the Login/Logout times and the reduction
# seconds masked. Optional:
#   CASE.files/   copied into the fresh working directory first
#   CASE.args     command-line arguments, one per line
#   CASE.gen      a bash script run as `bash CASE.gen WORKDIR` before the session, for inputs
#                 too big to keep as files; if it writes WORKDIR/.stdin, that is fed to the
#                 session instead of CASE.in
#   CASE.after    a bash script run as `bash CASE.after WORKDIR` after the session; its output
#                 is compared too, after the session's (to show the files the session wrote)
#   CASE.opts     words: "whole" (compare the whole output, banner included),
#                 "runs=N" (run N times in the same directory; the output of the last run is
#                 compared), "log" (compare mivo.log, masked, with CASE.log),
#                 "stderr" (compare standard error with CASE.err), "nolog" (make mivo.log
#                 unwritable first)
# UPDATE_GOLDEN=1 rewrites the expected files from this run, for review.
set -u
bin=$(readlink -f "$1")
case_path=$(readlink -f "$2")
name=${case_path#*tests/transcripts/}

work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
[ -d "$case_path.files" ] && cp -R "$case_path.files/." "$work/"

stdin_file="$case_path.in"
if [ -f "$case_path.gen" ]; then
  (cd "$work" && bash "$case_path.gen" "$work") || { echo "FAIL $name: CASE.gen failed"; exit 1; }
  [ -f "$work/.stdin" ] && stdin_file="$work/.stdin"
fi

args=()
if [ -f "$case_path.args" ]; then
  while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done < "$case_path.args"
fi
opts=""
[ -f "$case_path.opts" ] && opts=$(cat "$case_path.opts")
runs=1
for word in $opts; do
  case $word in runs=*) runs=${word#runs=} ;; esac
done
has_opt() { [[ " $opts " == *" $1 "* ]]; }

if has_opt nolog; then mkdir "$work/mivo.log"; fi

# Masks the times, and stands a line of more than 1000 characters for its length and checksum.
mask() {
  sed -E -e 's/^(Login  : ).*$/\1<time>/' -e 's/^(Logout : ).*$/\1<time>/' \
         -e 's/in [0-9]+\.[0-9]{2} secs/in <t> secs/g' |
    awk 'length($0) > 1000 { h = 0; n = length($0);
           for (i = 1; i <= n; i += 97) h = (h * 31 + index(" !\"#$%&()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{|}~", substr($0, i, 1))) % 1000003;
           printf "<line of %d characters, sample hash %d>\n", n, h; next } { print }'
}
after_banner() { awk 'BEGIN{on=0} /^Login  : / {on=1} on {print}'; }

status=0
for ((r = 1; r <= runs; r++)); do
  # setsid: no controlling terminal, so that a question never waits for one.
  (cd "$work" && setsid -w timeout 60 "$bin" "${args[@]}" < "$stdin_file" > "$work/.stdout" 2> "$work/.stderr")
  status=$?
done
if [ $status -ge 124 ] && [ $status -le 137 ]; then
  echo "FAIL $name: the program did not end normally (status $status)"; cat "$work/.stderr"; exit 1
fi

if has_opt whole; then actual=$(mask < "$work/.stdout"; echo "[exit $status]")
else actual=$(mask < "$work/.stdout" | after_banner; echo "[exit $status]"); fi
if [ -f "$case_path.after" ]; then
  actual=$(printf '%s\n' "$actual"; cd "$work" && bash "$case_path.after" "$work" 2>&1)
fi

check() {  # check EXPECTED_FILE ACTUAL_TEXT WHAT
  if [ "${UPDATE_GOLDEN:-0}" = 1 ]; then printf '%s\n' "$2" > "$1"; return 0; fi
  if [ ! -f "$1" ]; then echo "FAIL $name: missing $1"; return 1; fi
  if ! diff_out=$(diff <(cat "$1") <(printf '%s\n' "$2")); then
    echo "FAIL $name: $3 differs (< expected, > actual); first difference:"
    printf '%s\n' "$diff_out" | head -20
    return 1
  fi
}

failed=0
check "$case_path.out" "$actual" "standard output" || failed=1
if has_opt stderr; then check "$case_path.err" "$(cat "$work/.stderr")" "standard error" || failed=1; fi
if has_opt log; then check "$case_path.log" "$(mask < "$work/mivo.log")" "mivo.log" || failed=1; fi
[ $failed = 0 ] && echo "ok $name"
exit $failed
