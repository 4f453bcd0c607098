#!/bin/sh
# ComboProbe on a virtual X server without a window manager, driven with
# xdotool: a click on the edit box's button opens the item list in an
# override-redirect window whose top-left corner is the box's bottom-left
# one; a click on the third item closes it and sets the text "Gamma"; the
# list opened again and a click outside it (on the owner window) closes it
# with the text unchanged. Ctrl+Q then ends the program with code 0 and an
# empty leak report.
# Usage (under scripts/xvfb-test): combo_probe_test.sh <path of combo_probe>
# <LeakSanitizer suppressions of system libraries>
set -u
probe=$1
supp=${2:-}
. "$(dirname "$0")/probe_lib.sh"
needs xdotool xwininfo
LSAN_OPTIONS="suppressions=$supp" HOME="$work" KX_PLATFORM=x11 "$probe" >"$log" 2>&1 &
pid=$!

# The viewable override-redirect windows, one line each: "<id> <x> <y> <w> <h>".
popups() {
  for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '
      /Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
      /Width:/ {w = $2} /Height:/ {h = $2}
      /Map State: IsViewable/ {v = 1} /Override Redirect State: yes/ {o = 1}
      END {if (v && o) print id, x, y, w, h}'
  done
}

# Waits up to 5 s for an override-redirect window; prints the first, or nothing.
wait_popup() {
  i=0
  while [ $i -lt 50 ]; do
    found=$(popups | head -n 1)
    [ -n "$found" ] && echo "$found" && return
    sleep 0.1
    i=$((i + 1))
  done
}

timeout 20 xdotool search --sync --onlyvisible --name ComboProbe >/dev/null || fail "no window"
timeout 10 sh -c "until grep -q '^box ' '$log'; do sleep 0.1; done" || fail "no box line"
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
timeout 10 sh -c "until grep -q '^text Gamma' '$log'; do sleep 0.1; done" || fail "the text did not become Gamma"
sleep 0.3
[ -z "$(popups)" ] || fail "the list stayed open after the item click"

# Open again (past the 200 ms guard), then a click outside it.
sleep 0.4
xdotool mousemove "$bx" "$by" click 1
popup=$(wait_popup)
[ -n "$popup" ] || fail "the list did not open again"
xdotool mousemove 450 380 click 1
i=0
while [ $i -lt 50 ] && [ -n "$(popups)" ]; do
  sleep 0.1
  i=$((i + 1))
done
[ -z "$(popups)" ] || fail "a click outside left the list open"

xdotool key ctrl+q
code=0
timeout 20 sh -c "while kill -0 $pid 2>/dev/null; do sleep 0.1; done" || fail "the program did not end"
wait "$pid" || code=$?
grep -q "^final Gamma" "$log" || fail "the text changed after the click outside"
[ "$(grep -c '^text ' "$log")" -eq 1 ] || fail "more than one text change"
if grep -q "MemLeak:" "$log"; then fail "leak report not empty"; fi
[ "$code" -eq 0 ] || fail "exit code $code"
cat "$log"
echo "PASS"
