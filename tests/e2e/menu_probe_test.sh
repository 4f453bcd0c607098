#!/bin/sh
# MenuProbe on a virtual X server without a window manager, driven with
# xdotool: Ctrl+O runs the main menu's Open once; Ctrl+D, whose item is
# disabled, runs nothing; Ctrl+A, which the focused edit box uses itself,
# selects the box's text and never reaches the menu; F10 opens the main menu
# at the window's top-left corner, where Down, Return (File's sub-menu) and
# Return choose Open;
# Alt pressed and released alone opens it too and Escape closes it. Ctrl+Q
# then quits, which ends the program with code 0 and an empty leak report.
# Usage (under scripts/xvfb-test):
#   menu_probe_test.sh <path of menu_probe> <LeakSanitizer suppressions> <fonts.conf>
set -u
probe=$1
supp=$2
fonts=$3
. "$(dirname "$0")/probe_lib.sh"
needs xdotool
start_probe

count() { grep -c "^$1\$" "$log"; }
count_is() { [ "$(count "$1")" -eq "$2" ]; }
menus() { grep -c '^menu [^c]' "$log"; }
closed() { grep -c '^menu closed$' "$log"; }
menus_are() { [ "$(menus)" -eq "$1" ]; }
closed_are() { [ "$(closed)" -eq "$1" ]; }
text_is() { [ "$(grep '^text ' "$log" | tail -n 1)" = "text $1" ]; }

timeout 20 xdotool search --sync --onlyvisible --name MenuProbe >/dev/null || fail "no window"
wait_for 100 grep -q '^ready$' "$log" || fail "not ready"
# The pointer rests on the box, so the keys go to this window.
xdotool mousemove 200 130
sleep 0.3
xdotool type --delay 60 "abc"
wait_for 100 text_is "abc" || fail "typed text did not arrive"

xdotool key ctrl+o
wait_for 100 count_is "ran open" 1 || fail "Ctrl+O did not run Open"
xdotool key ctrl+d
sleep 0.5
[ "$(count 'ran erase')" -eq 0 ] || fail "Ctrl+D ran the disabled Erase"
count_is "ran open" 1 || fail "Ctrl+O ran Open more than once"

# Ctrl+A selects all in the box: the next letter replaces the text.
xdotool key ctrl+a
sleep 0.3
xdotool type "z"
wait_for 100 text_is "z" || fail "Ctrl+A did not reach the edit box"
[ "$(count 'ran mark')" -eq 0 ] || fail "Ctrl+A reached the menu although the box used it"

# F10: the application menu, then File, at the top-left corner of the
# 300-point high view.
xdotool key F10
wait_for 100 menus_are 1 || fail "F10 opened no menu"
shown=$(grep '^menu [^c]' "$log" | head -n 1)
case "$shown" in
  *",File at 0 300 of 300") ;;
  *) fail "the main menu showed as '$shown'" ;;
esac
sleep 0.5
xdotool key Down
sleep 0.1
# Return on File opens its sub-menu inside the same pop-up, Open chosen.
xdotool key Return
sleep 0.3
xdotool key Return
wait_for 100 count_is "ran open" 2 || fail "Down, Return, Return from F10 did not run Open"
wait_for 100 closed_are 1 || fail "the menu did not close after Open ran"
sleep 0.3

xdotool key alt
wait_for 100 menus_are 2 || fail "Alt alone opened no menu"
sleep 0.5
xdotool key Escape
wait_for 100 closed_are 2 || fail "Escape did not close the menu"
count_is "ran open" 2 || fail "Escape ran an item"
sleep 0.3

xdotool key ctrl+q
code=0
timeout 20 sh -c "while kill -0 $pid 2>/dev/null; do sleep 0.1; done" || fail "Ctrl+Q did not end the program"
wait "$pid" || code=$?
if grep -q "MemLeak:" "$log"; then fail "leak report not empty"; fi
[ "$code" -eq 0 ] || fail "exit code $code"
cat "$log"
echo "PASS"
