#!/bin/sh
# The uninstaller on a system without ICU (the preloaded library makes every
# dlopen of ICU fail), given a switch whose name lies beyond ASCII: lowering
# it needs ICU, so the command line's module cannot start. The program must
# say so in one line on standard error, naming the library, print nothing on
# standard output (no leak report: the failed start frees what it made) and
# exit 1. The headless backend starts without a display. The font thread
# the program starts first may still be reading fontconfig's configuration
# at that exit: what fontconfig holds then is left to LeakSanitizer's
# suppressions, as in the other end-to-end tests.
# Usage: no_icu_test.sh <path of the uninstaller> <path of the preload library>
#                       <LeakSanitizer suppressions>
set -u
program=$1 preload=$2 supp=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
[ -f "$preload" ] || fail "no preload library at $preload"

status=0
# AddressSanitizer's runtime wants to come first among the libraries; the
# preload comes before it, which it is told to accept.
env HOME="$work" KX_PLATFORM=headless LD_PRELOAD="$preload" LSAN_OPTIONS="suppressions=$supp:print_suppressions=0" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  timeout 60 "$program" -Ü >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 124 ] && fail "still running after 60 s"
[ "$status" -eq 1 ] || fail "exit status $status, expected 1; standard error: $(cat "$work/err")"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "expected one line on standard error, got: $(cat "$work/err")"
case "$(cat "$work/err")" in
  "module jdCommandLine failed to start: ICU (libicuuc.so."[0-9]*") could not be loaded ("*) ;;
  *) fail "unexpected line: $(cat "$work/err")" ;;
esac
[ ! -s "$work/out" ] || fail "standard output not empty: $(cat "$work/out")"
echo "ok: $(cat "$work/err")"
