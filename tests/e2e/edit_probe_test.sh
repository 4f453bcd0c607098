#!/bin/sh
# EditProbe on a virtual X server without a window manager, driven with
# xdotool: "héllo wörld" typed into the focused edit box arrives whole;
# Home, Delete and End, Delete then take out the first character and
# nothing (Delete at the end), and no U+007F ever enters the text. Ctrl+Q
# then closes the window, which ends the program with code 0 and an empty
# leak report.
# Usage (under scripts/xvfb-test):
#   edit_probe_test.sh <path of edit_probe> <LeakSanitizer suppressions> <fonts.conf>
set -u
probe=$1
supp=$2
fonts=$3
if ! command -v xdotool >/dev/null 2>&1; then
  echo "xdotool not found: test skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log="$work/log"
HOME="$work" KX_PLATFORM=x11 LC_ALL=C.UTF-8 FONTCONFIG_FILE="$fonts" LSAN_OPTIONS="suppressions=$supp" \
  "$probe" >"$log" 2>&1 &
pid=$!

fail() {
  echo "FAIL: $1"
  echo "---- probe output"
  cat "$log"
  kill "$pid" 2>/dev/null
  exit 1
}

# Waits up to 10 s for the last "text" line to read $1.
wait_text() {
  tries=0
  while [ "$(grep '^text ' "$log" | tail -n 1)" != "text $1" ]; do
    tries=$((tries + 1))
    [ "$tries" -ge 100 ] && return 1
    sleep 0.1
  done
  return 0
}

timeout 20 xdotool search --sync --onlyvisible --name EditProbe >/dev/null || fail "no window"
sleep 0.3
# The pointer rests on the box, so the keys go to this window.
xdotool mousemove 200 130
sleep 0.2
xdotool type --delay 60 "héllo wörld"
wait_text "héllo wörld" || fail "typed text did not arrive whole"
xdotool key Home
sleep 0.2
xdotool key Delete
wait_text "éllo wörld" || fail "Delete did not take out the first character"
xdotool key End
sleep 0.2
xdotool key Delete
sleep 0.5
wait_text "éllo wörld" || fail "Delete at the end changed the text"
if grep '^units ' "$log" | grep -q ' 007f'; then fail "U+007F entered the text"; fi
xdotool key ctrl+q
code=0
timeout 20 sh -c "while kill -0 $pid 2>/dev/null; do sleep 0.1; done" || fail "the program did not end"
wait "$pid" || code=$?
if grep -q "MemLeak:" "$log"; then fail "leak report not empty"; fi
[ "$code" -eq 0 ] || fail "exit code $code"
cat "$log"
echo "PASS"
