#!/bin/sh
# FormProbe on a virtual X server (with or without a window manager), driven
# with xdotool: a press inside the fixed window, a move out of it and the
# release outside must reach the window's control as the press, captured
# moves (some outside the window) and the release of button 1; Ctrl+Q then
# closes the window, which ends the program with code 0 and an empty leak
# report.
# Usage (under scripts/xvfb-test): form_probe_test.sh <path of form_probe>
set -u
probe=$1
. "$(dirname "$0")/probe_lib.sh"
needs xdotool
HOME="$work" KX_PLATFORM=x11 "$probe" >"$log" 2>&1 &
pid=$!

# lines PATTERN: whether the log has a line matching the extended regular
# expression PATTERN.
lines() { grep -Eq "$1" "$log"; }

# The window is at (100, 100), 400 x 300 pixels (a manager's frame goes
# around it). Each wait ends once the control has seen the step before.
wait_window FormProbe || fail "no window"
wait_for lines '^ready$' || fail "not ready"
xdotool mousemove 300 250
xdotool mousedown 1
wait_for lines '^mouse mDown 1 200 150' || fail "no press at (200, 150)"
xdotool mousemove 320 260
xdotool mousemove 700 600
# Captured moves outside the window: local x beyond its 400-pixel width.
wait_for lines '^mouse mMove 0 6[0-9][0-9] [0-9]+ captured' || fail "no captured move outside"
xdotool mousemove 720 620
xdotool mouseup 1
# The pointer watch (every 50 ms) sees the release outside the window.
wait_for lines '^mouse mUp 1 ' || fail "no release of button 1"
xdotool key ctrl+q
wait_exit || fail "the program did not end"
if grep -q "MemLeak:" "$log"; then fail "leak report not empty"; fi
[ "$code" -eq 0 ] || fail "exit code $code"
cat "$log"
echo "PASS"
