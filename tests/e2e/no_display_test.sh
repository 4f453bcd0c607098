#!/bin/sh
# The uninstaller started where there is no display to open: DISPLAY unset
# (a text console, ssh without forwarding) or naming no running server. It
# must say so in one line on standard error, print nothing else, and exit 1
# at once, never run an unseen window. The font thread the program starts
# first may still be reading fontconfig's configuration at that exit: what
# fontconfig holds then is left to LeakSanitizer's suppressions, as in the
# other end-to-end tests.
# Usage: no_display_test.sh <path of the uninstaller> <LeakSanitizer suppressions>
set -u
program=$1 supp=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

check() { # <what> <expected start of the line> [env assignments...]
  what=$1 start=$2
  shift 2
  status=0
  env -u DISPLAY -u KX_PLATFORM HOME="$work" LSAN_OPTIONS="suppressions=$supp:print_suppressions=0" "$@" \
    timeout 20 "$program" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 124 ] && fail "$what: still running after 20 s"
  [ "$status" -eq 1 ] || fail "$what: exit status $status, expected 1"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$what: expected one line on standard error, got: $(cat "$work/err")"
  case "$(cat "$work/err")" in
    "$start"*) ;;
    *) fail "$what: unexpected line: $(cat "$work/err")" ;;
  esac
  [ ! -s "$work/out" ] || fail "$what: standard output not empty: $(cat "$work/out")"
  echo "ok: $what: $(cat "$work/err")"
}

check "DISPLAY unset" "No X display found (DISPLAY is not set): "
check "DISPLAY empty" "No X display found (DISPLAY is not set): " DISPLAY=
check "no server at DISPLAY" 'Cannot open the X display ":4711": ' DISPLAY=:4711
