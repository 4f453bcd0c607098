#!/bin/sh
# ComboProbe on a virtual X server (with or without a window manager),
# driven with xdotool: a click on the edit box's button opens the item list
# in an override-redirect window whose top-left corner is the box's
# bottom-left one; a click on the third item closes it and sets the text
# "Gamma"; the list then opens five times more, closed in turn by a click
# outside it (on the owner window) and by Escape, with the text unchanged. Ctrl+Q then ends the program with code 0 and an
# empty leak report.
# Usage (under scripts/xvfb-test): combo_probe_test.sh <path of combo_probe>
# <LeakSanitizer suppressions of system libraries>
set -u
probe=$1
supp=${2:-}
. "$(dirname "$0")/probe_lib.sh"
needs xdotool xwininfo xprop
LSAN_OPTIONS="suppressions=$supp" HOME="$work" KX_PLATFORM=x11 "$probe" >"$log" 2>&1 &
pid=$!

# The probe's viewable override-redirect windows (those naming its process in
# _NET_WM_PID: a window manager's own frames and tools may be override-redirect
# too), one line each: "<id> <x> <y> <w> <h>".
popups() {
  for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    [ "$(xprop -id "$id" _NET_WM_PID 2>/dev/null | sed -n 's/.* = //p')" = "$pid" ] || continue
    xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '
      /Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
      /Width:/ {w = $2} /Height:/ {h = $2}
      /Map State: IsViewable/ {v = 1} /Override Redirect State: yes/ {o = 1}
      END {if (v && o) print id, x, y, w, h}'
  done
}

# popup_shown: whether an override-redirect window of the probe shows; sets
# $found to the first.
popup_shown() {
  found=$(popups | head -n 1)
  [ -n "$found" ]
}
# Waits for an override-redirect window; prints the first, or nothing.
wait_popup() {
  found=
  wait_for popup_shown
  echo "$found"
}
# none_shown: whether no override-redirect window of the probe shows.
none_shown() { [ -z "$(popups)" ]; }
# Waits for every override-redirect window to go.
wait_closed() { wait_for none_shown; }
# lines PATTERN: whether the log has a line matching PATTERN.
lines() { grep -q "$1" "$log"; }

wait_window ComboProbe || fail "no window"
wait_for lines '^box ' || fail "no box line"
set -- $(grep '^box ' "$log")
left=$2 bottom=$3 bx=$4 by=$5
sleep 0.3

# Open: an override-redirect window below the box.
xdotool mousemove "$bx" "$by" click 1
popup=$(wait_popup)
[ -n "$popup" ] || fail "no override-redirect window after the click on the button"
set -- $popup
px=$2 py=$3 pw=$4 ph=$5
[ "$px" -eq "$left" ] && [ "$py" -eq "$bottom" ] || fail "list at ($px, $py), not below the box at ($left, $bottom)"

# A click on the third of four items: it closes the list and sets the text.
xdotool mousemove $((px + pw / 2)) $((py + 1 + (ph - 2) * 5 / 8))
sleep 0.2
xdotool click 1
wait_for lines '^text Gamma' || fail "the text did not become Gamma"
wait_closed || fail "the list stayed open after the item click: $(popups)"

# Open again (past the 200 ms guard) five times, closing it in turn with a
# click outside it (on the owner window) and with Escape.
for round in 1 2 3 4 5; do
  sleep 0.4
  xdotool mousemove "$bx" "$by" click 1
  popup=$(wait_popup)
  [ -n "$popup" ] || fail "the list did not open again (round $round)"
  if [ $((round % 2)) -eq 1 ]; then
    xdotool mousemove $((left + 300)) $((bottom + 150)) click 1
    wait_closed || fail "a click outside left the list open (round $round)"
  else
    xdotool key Escape
    wait_closed || fail "Escape left the list open (round $round)"
  fi
done

xdotool key ctrl+q
wait_exit || fail "the program did not end"
grep -q "^final Gamma" "$log" || fail "the text changed after the click outside"
[ "$(grep -c '^text ' "$log")" -eq 1 ] || fail "more than one text change"
if grep -q "MemLeak:" "$log"; then fail "leak report not empty"; fi
[ "$code" -eq 0 ] || fail "exit code $code"
cat "$log"
echo "PASS"
