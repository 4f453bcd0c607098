#!/bin/sh
# EditProbe on a virtual X server without a window manager, driven with
# xdotool: "héllo wörld" typed into the focused edit box arrives whole;
# Home, Delete and End, Delete then take out the first character and
# nothing (Delete at the end), and no U+007F ever enters the text. Ctrl+A,
# Ctrl+C fill the CLIPBOARD for xclip, and Ctrl+V pastes what xclip offers
# (skipped without xclip). A right click opens the context menu as an X11
# pop-up whose Paste is enabled exactly when CLIPBOARD offers text: with
# xclip offering text (Paste then chosen from the keyboard brings it in),
# offering only an image, with no owner, and with an owner that never
# answers (the menu still comes, after the bounded wait); each showing reads
# the clipboard exactly once. Ctrl+Q
# then closes the window, which ends the program with code 0 and an empty
# leak report.
# Usage (under scripts/xvfb-test):
#   edit_probe_test.sh <path of edit_probe> <LeakSanitizer suppressions> <fonts.conf> [<path of map_keys> [<path of stall_owner>]]
set -u
probe=$1
supp=$2
fonts=$3
. "$(dirname "$0")/probe_lib.sh"
needs xdotool
start_probe

# Waits for the last "text" line to read $1.
text_is() { [ "$(grep '^text ' "$log" | tail -n 1)" = "text $1" ]; }
wait_text() { wait_for text_is "$1"; }

menus() { grep -c '^menu [^c]' "$log"; }
closed() { grep -c '^menu closed$' "$log"; }
menus_above() { [ "$(menus)" -gt "$1" ]; }
closed_at_least() { [ "$(closed)" -ge "$1" ]; }

# Right-clicks the box and waits for the pop-up to show and hold the
# keyboard: $menu is then its line ("Title:enabled,..."), $reads the
# clipboard reads made between the click and the showing.
open_menu() {
  before=$(wc -l <"$log")
  shown=$(menus)
  held=$(held_count)
  xdotool click 3
  wait_for menus_above "$shown" || return 1
  menu=$(tail -n +"$((before + 1))" "$log" | grep '^menu [^c]' | head -n 1 | cut -c6-)
  reads=$(tail -n +"$((before + 1))" "$log" | sed '/^menu [^c]/q' | grep -c '^clipboard ')
  wait_for held_above "$held" || return 1
  return 0
}

# Waits for the pop-up to have closed $1 times.
wait_closed() { wait_for closed_at_least "$1"; }

# The enabled state (0 or 1) of the shown menu's item $1.
enabled() { echo "$menu" | tr ',' '\n' | grep "^$1:" | cut -d: -f2; }

# clipboard_is TEXT: xclip reads TEXT from the CLIPBOARD.
clipboard_is() { [ "$(timeout 5 xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }
# offers TARGET: the CLIPBOARD's owner offers TARGET.
offers() { timeout 5 xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -qx "$1"; }

# Shows the menu with the clipboard in state $1 and checks that Paste reads
# $2 and that the clipboard was read once, then dismisses it with Escape.
check_menu() {
  open_menu || fail "no context menu ($1)"
  [ "$(enabled Paste)" = "$2" ] || fail "Paste enabled '$(enabled Paste)' with $1 (menu $menu)"
  [ "$reads" -eq 1 ] || fail "the clipboard was read $reads times for one showing with $1"
  want=$(($(closed) + 1))
  xdotool key Escape
  wait_closed "$want" || fail "Escape did not close the menu ($1)"
  sleep 0.3
}

wait_window EditProbe || fail "no window"
# The accented letters get keys of their own once the program is connected
# (the server resets its key map when its last client leaves): xdotool would
# otherwise map each on a spare key for one press and undo that at once, and
# the program, whose input method reads the map late, can find it undone.
if [ -n "${4:-}" ]; then
  "$4" eacute odiaeresis || fail "the keys could not be mapped"
fi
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
# The clipboard is the CLIPBOARD selection: xclip reads what Ctrl+A, Ctrl+C
# put there, and what xclip offers comes in with Ctrl+V (replacing the
# selection, a character outside the BMP included).
if command -v xclip >/dev/null 2>&1; then
  xdotool key ctrl+a
  sleep 0.2
  xdotool key ctrl+c
  wait_for clipboard_is "éllo wörld" ||
    fail "Ctrl+A, Ctrl+C did not fill CLIPBOARD (xclip read '$(timeout 5 xclip -selection clipboard -o 2>/dev/null)')"
  printf 'pasted \360\237\230\200' | xclip -selection clipboard -i >/dev/null 2>&1
  wait_for clipboard_is "pasted 😀" || fail "xclip did not take CLIPBOARD"
  xdotool key ctrl+v
  wait_text "pasted 😀" || fail "Ctrl+V did not paste what xclip offers"

  # Text offered: Paste is enabled, and choosing it from the keyboard (Down
  # over the enabled items before it, the first starting chosen) brings the
  # text in at the caret.
  printf ' menu' | xclip -selection clipboard -i >/dev/null 2>&1
  wait_for clipboard_is " menu" || fail "xclip did not take CLIPBOARD"
  open_menu || fail "no context menu (text offered)"
  [ "$(enabled Paste)" = 1 ] || fail "Paste disabled while xclip offers text (menu $menu)"
  [ "$reads" -eq 1 ] || fail "the clipboard was read $reads times for one showing"
  steps=$(echo "$menu" | tr ',' '\n' | sed '/^Paste:/q' | grep -c ':1$')
  while [ "$steps" -gt 1 ]; do
    xdotool key Down
    sleep 0.1
    steps=$((steps - 1))
  done
  xdotool key Return
  wait_text "pasted 😀 menu" || fail "the menu's Paste did not bring in what xclip offers (menu $menu)"
  wait_closed "$(menus)" || fail "the menu did not close after Paste"
  sleep 0.3

  # Only an image offered: no text, Paste disabled.
  printf '\211PNG\r\n\032\n' | xclip -selection clipboard -t image/png -i >/dev/null 2>&1
  wait_for offers image/png || fail "xclip did not take CLIPBOARD with an image"
  check_menu "only an image offered" 0

  if [ -n "${5:-}" ]; then
    # An owner that never answers: the menu still comes (the read gives up
    # after its bounded wait) with Paste disabled.
    "$5" >"$work/owner" 2>&1 &
    owner=$!
    wait_for grep -q '^owner$' "$work/owner" || { kill "$owner"; fail "the stalled owner did not take CLIPBOARD"; }
    check_menu "an owner that never answers" 0
    # Its end leaves CLIPBOARD without an owner.
    kill "$owner"
    wait "$owner" 2>/dev/null
    sleep 0.3
    check_menu "no owner" 0
  fi
fi
xdotool key ctrl+q
wait_exit || fail "the program did not end"
if grep -q "MemLeak:" "$log"; then fail "leak report not empty"; fi
[ "$code" -eq 0 ] || fail "exit code $code"
cat "$log"
echo "PASS"
