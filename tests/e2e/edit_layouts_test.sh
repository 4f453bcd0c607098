#!/bin/sh
# EditProbe's edit box under the keyboard layouts a user switches to with
# setxkbmap (on this test's own virtual X server), keys typed by xdotool:
# - fr (AZERTY): Ctrl with the key labelled A selects all (the next letter
#   replaces the text) and does not close the window;
# - ru: "я" types, and Ctrl with the keys labelled Ф and С (A's and C's
#   places) select all and copy (xclip reads the text; skipped without
#   xclip);
# - de: AltGr+E types "€";
# - fr again: Ctrl with the key labelled Q closes the window, which ends the
#   program with code 0 and an empty leak report; with the tests' clipboard
#   manager running, the text copied just before is still offered after.
# Works with or without a window manager.
# Usage (under scripts/xvfb-test):
#   edit_layouts_test.sh <path of edit_probe> <LeakSanitizer suppressions> <fonts.conf> [<path of clipboard_keeper>]
set -u
probe=$1
supp=$2
fonts=$3
. "$(dirname "$0")/probe_lib.sh"
needs xdotool setxkbmap
start_probe

text_is() { [ "$(grep '^text ' "$log" | tail -n 1)" = "text $1" ]; }
wait_text() { wait_for text_is "$1"; }
running() { kill -0 "$pid" 2>/dev/null; }
# clipboard_is TEXT: xclip reads TEXT from the CLIPBOARD.
clipboard_is() { [ "$(timeout 5 xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }

wait_window EditProbe || fail "no window"
# The probe is connected now, so the server keeps the layouts set below.
layout() { setxkbmap -layout "$1" || fail "setxkbmap $1 failed"; sleep 0.3; }
xdotool mousemove 200 130
sleep 0.2

layout fr
xdotool type --delay 60 "azerty"
wait_text "azerty" || fail "typing on fr did not arrive"
xdotool key ctrl+a
sleep 0.3
xdotool key x
if ! wait_text "x"; then
  running || fail "Ctrl with the key labelled A closed the window on fr"
  fail "Ctrl with the key labelled A did not select all on fr"
fi
# The letter came after Ctrl+A, so Ctrl+A has been handled by now.
running || fail "Ctrl with the key labelled A closed the window on fr"

layout ru
xdotool key Cyrillic_ya
wait_text "xя" || fail "the Russian letter did not type"
if command -v xclip >/dev/null 2>&1; then
  xdotool key ctrl+Cyrillic_ef
  sleep 0.2
  xdotool key ctrl+Cyrillic_es
  wait_for clipboard_is "xя" ||
    fail "Ctrl with the keys labelled Ф, С did not copy on ru (xclip read '$(timeout 5 xclip -selection clipboard -o 2>/dev/null)')"
  xdotool key End
  sleep 0.2
fi

layout de
xdotool keydown ISO_Level3_Shift key e keyup ISO_Level3_Shift
wait_text "xя€" || fail "AltGr+E did not type the euro sign on de"

layout fr
# With a clipboard manager running, what was copied outlives the program.
keeper=""
if [ -n "${4:-}" ] && command -v xclip >/dev/null 2>&1; then
  "$4" >"$work/keeper" 2>&1 &
  keeper=$!
  wait_for grep -q '^keeper$' "$work/keeper" || fail "the clipboard manager did not start"
  xdotool key ctrl+a
  sleep 0.2
  xdotool key ctrl+c
  wait_for clipboard_is "xя€" || fail "Ctrl+A, Ctrl+C did not copy on fr"
fi
xdotool key ctrl+q
wait_exit || fail "Ctrl with the key labelled Q did not end the program on fr"
if grep -q "MemLeak:" "$log"; then fail "leak report not empty"; fi
[ "$code" -eq 0 ] || fail "exit code $code"
if [ -n "$keeper" ]; then
  grep -q '^saved$' "$work/keeper" || fail "the program did not hand the CLIPBOARD to the clipboard manager"
  got=$(timeout 5 xclip -selection clipboard -o 2>/dev/null)
  kill "$keeper"
  [ "$got" = "xя€" ] || fail "the copied text did not outlive the program (xclip read '$got')"
fi
echo "PASS"
