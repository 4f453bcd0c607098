#!/bin/sh
# MenuProbe on a virtual X server without a window manager, driven with
# xdotool: Ctrl+O runs the main menu's Open once; Ctrl+D, whose item is
# disabled, runs nothing; Ctrl+A, which the focused edit box uses itself,
# selects the box's text and never reaches the menu; F10 opens the main menu
# at the window's top-left corner, where Down, Return (File's sub-menu) and
# Return choose Open;
# Alt pressed and released alone opens it too and Escape closes it. The
# menu's shortcut column shows Ctrl+Q for Quit and Ctrl+O for Open. With
# F10's menu asked for 10 px from the screen's bottom-right corner, it and
# the sub-menu Right opens there lie wholly in the work area (xwininfo of the
# mapped override-redirect windows typed _NET_WM_WINDOW_TYPE_POPUP_MENU):
# the whole screen without a manager and under openbox, above the taskbar
# under icewm, whose panel holds that corner. Ctrl+Q then quits, which ends
# the program with code 0 and an empty leak report. It runs without a window
# manager and under openbox and icewm.
# Usage (under scripts/xvfb-test):
#   menu_probe_test.sh <path of menu_probe> <LeakSanitizer suppressions> <fonts.conf>
set -u
probe=$1
supp=$2
fonts=$3
. "$(dirname "$0")/probe_lib.sh"
needs xdotool xwininfo xprop
start_probe

count() { grep -c "^$1\$" "$log"; }
count_is() { [ "$(count "$1")" -eq "$2" ]; }
menus() { grep -c '^menu [^c]' "$log"; }
closed() { grep -c '^menu closed$' "$log"; }
menus_are() { [ "$(menus)" -eq "$1" ]; }
closed_are() { [ "$(closed)" -eq "$1" ]; }
text_is() { [ "$(grep '^text ' "$log" | tail -n 1)" = "text $1" ]; }
# geometry ID: "x y width height" of window ID (or the root) in root pixels.
geometry() {
  if [ "$1" = root ]; then set -- -root; else set -- -id "$1"; fi
  xwininfo "$@" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
    /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print x, y, w, h }'
}
# menu_windows: the ids of the open menu windows.
menu_windows() {
  for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
    info=$(xwininfo -id "$id" 2>/dev/null) || continue
    case "$info" in *"Map State: IsViewable"*) ;; *) continue ;; esac
    case "$info" in *"Override Redirect State: yes"*) ;; *) continue ;; esac
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU && echo "$id"
  done
}
menu_windows_are() { [ "$(menu_windows | wc -l)" -eq "$1" ]; }
# work_area: "x y width height" of the work area _NET_WORKAREA gives (its
# first desktop's, the current one here), else of the screen.
work_area() {
  set -- $(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/^[^=]*= *//p' | tr -d ',')
  if [ $# -ge 4 ]; then echo "$1 $2 $3 $4"; else geometry root; fi
}
# in_work_area ID: window ID lies wholly in the work area.
in_work_area() {
  set -- $(geometry "$1") $(work_area)
  echo "menu window at $1 $2, $3 x $4 in the work area at $5 $6, $7 x $8"
  [ "$1" -ge "$5" ] && [ "$2" -ge "$6" ] && [ $(($1 + $3)) -le $(($5 + $7)) ] && [ $(($2 + $4)) -le $(($6 + $8)) ]
}

wait_window MenuProbe || fail "no window"
wait_for grep -q '^ready$' "$log" || fail "not ready"
# The pointer rests on the box, so the keys go to this window.
xdotool mousemove 200 130
sleep 0.3
xdotool type --delay 60 "abc"
wait_for text_is "abc" || fail "typed text did not arrive"

xdotool key ctrl+o
wait_for count_is "ran open" 1 || fail "Ctrl+O did not run Open"
xdotool key ctrl+d

# Ctrl+A selects all in the box: the next letter replaces the text.
xdotool key ctrl+a
sleep 0.3
xdotool type "z"
wait_for text_is "z" || fail "Ctrl+A did not reach the edit box"
# The keys before the letter have been handled by now.
[ "$(count 'ran mark')" -eq 0 ] || fail "Ctrl+A reached the menu although the box used it"
[ "$(count 'ran erase')" -eq 0 ] || fail "Ctrl+D ran the disabled Erase"
count_is "ran open" 1 || fail "Ctrl+O ran Open more than once"

# F10: the application menu, then File, at the top-left corner of the
# 300-point high view.
xdotool key F10
wait_for menus_are 1 || fail "F10 opened no menu"
shown=$(grep '^menu [^c]' "$log" | head -n 1)
case "$shown" in
  *",File at 0 300 of 300") ;;
  *) fail "the main menu showed as '$shown'" ;;
esac
# Keys go to the menu once it holds the keyboard.
wait_for held_above 0 || fail "the menu F10 opened never held the keyboard"
xdotool key Down
sleep 0.1
# Return on File opens its sub-menu inside the same pop-up, Open chosen.
xdotool key Return
sleep 0.3
xdotool key Return
wait_for count_is "ran open" 2 || fail "Down, Return, Return from F10 did not run Open"
wait_for closed_are 1 || fail "the menu did not close after Open ran"
sleep 0.3

xdotool key alt
wait_for menus_are 2 || fail "Alt alone opened no menu"
wait_for held_above 1 || fail "the menu Alt opened never held the keyboard"
xdotool key Escape
wait_for closed_are 2 || fail "Escape did not close the menu"
count_is "ran open" 2 || fail "Escape ran an item"
sleep 0.3

grep -q '^item Quit .* = Ctrl+Q$' "$log" || fail "the menu does not show Ctrl+Q for Quit"
grep -q '^item Open = Ctrl+O$' "$log" || fail "the menu does not show Ctrl+O for Open"
if grep '^item ' "$log" | grep -q "$(printf '\342\214\230')"; then fail "the menu shows the Command sign"; fi

# F10's menu asked for 10 px from the screen's bottom-right corner.
set -- $(geometry root)
at_x=$(($3 - 10))
at_y=$(($4 - 10))
echo "$at_x $at_y" >"$work/menu-at"
xdotool key F10
wait_for menus_are 3 || fail "F10 opened no menu in the corner"
wait_for held_above 2 || fail "the menu in the corner never held the keyboard"
wait_for menu_windows_are 1 || fail "no menu window in the corner"
menu=$(menu_windows)
in_work_area "$menu" || fail "the menu in the corner runs out of the work area"
# Flipped left and up: its bottom-right corner is the point asked for, or
# the work area's edge where the point lies beyond it (on a panel).
set -- $(work_area)
want_right=$((at_x < $1 + $3 ? at_x : $1 + $3))
want_bottom=$((at_y < $2 + $4 ? at_y : $2 + $4))
set -- $(geometry "$menu")
[ $(($1 + $3)) -eq "$want_right" ] && [ $(($2 + $4)) -eq "$want_bottom" ] ||
  fail "the menu in the corner ends at $(($1 + $3)) $(($2 + $4)), not at $want_right $want_bottom"
# Right on the first entry (the application menu) opens its sub-menu.
xdotool key Right
wait_for menu_windows_are 2 || fail "Right opened no sub-menu in the corner"
for id in $(menu_windows); do in_work_area "$id" || fail "the sub-menu in the corner runs out of the work area"; done
xdotool key Escape
wait_for closed_are 3 || fail "Escape did not close the menu in the corner"
wait_for menu_windows_are 0 || fail "a menu window stayed mapped"
rm "$work/menu-at"
sleep 0.3

xdotool key ctrl+q
wait_exit || fail "Ctrl+Q did not end the program"
if grep -q "MemLeak:" "$log"; then fail "leak report not empty"; fi
[ "$code" -eq 0 ] || fail "exit code $code"
cat "$log"
echo "PASS"
