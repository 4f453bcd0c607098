#!/bin/sh
# FormProbe on a virtual X server without a window manager, driven with
# xdotool: a press inside the fixed window, a move out of it and the release
# outside must reach the window's control as the press, captured moves (some
# outside the window) and the release of button 1; Ctrl+Q then closes the
# window, which ends the program with code 0 and an empty leak report.
# Usage (under scripts/xvfb-test): form_probe_test.sh <path of form_probe>
set -u
probe=$1
. "$(dirname "$0")/probe_lib.sh"
needs xdotool
HOME="$work" KX_PLATFORM=x11 "$probe" >"$log" 2>&1 &
pid=$!

# The window is at (100, 100), 400 x 300 pixels: no window manager, no frame.
timeout 20 xdotool search --sync --onlyvisible --name FormProbe >/dev/null || fail "no window"
sleep 0.3
xdotool mousemove 300 250
sleep 0.2
xdotool mousedown 1
sleep 0.2
xdotool mousemove 320 260
sleep 0.1
xdotool mousemove 700 600
sleep 0.3
xdotool mousemove 720 620
sleep 0.3
xdotool mouseup 1
# The pointer watch runs every 50 ms: give it time to see the release.
sleep 0.5
xdotool key ctrl+q
code=0
timeout 20 sh -c "while kill -0 $pid 2>/dev/null; do sleep 0.1; done" || fail "the program did not end"
wait "$pid" || code=$?

grep -q "^mouse mDown 1 200 150" "$log" || fail "no press at (200, 150)"
# Captured moves outside the window: local x beyond its 400-pixel width.
grep -Eq "^mouse mMove 0 6[0-9][0-9] [0-9]+ captured" "$log" || fail "no captured move outside"
grep -q "^mouse mUp 1 " "$log" || fail "no release of button 1"
if grep -q "MemLeak:" "$log"; then fail "leak report not empty"; fi
[ "$code" -eq 0 ] || fail "exit code $code"
cat "$log"
echo "PASS"
