#!/bin/sh
# DialogProbe on a virtual X server, its file dialog a stub zenity first on
# PATH that ignores SIGTERM and would run for a minute. A click opens the
# dialog; while it runs the program is ended from outside: its window closed
# (the manager's delete request through xclose, or another client's
# XDestroyWindow through xdotool windowclose), a quit signal (SIGTERM, SIGINT,
# SIGHUP), its X connection killed (xkill) or lost (its own X server, started
# for that case, ends). Each time the stub is gone well before its minute is
# over (killed: it ignores SIGTERM). After a close or a signal the dialog is
# cancelled and the program ends with code 0 and an empty leak report; a
# killed or lost connection ends it with a code other than 0, as Xlib ends
# a program then. SIGHUP ignored from the start (as nohup leaves it) is no
# request to quit: the dialog runs on until SIGTERM. A SIGINT half a second
# after a close changes nothing: the program still ends with 0 and its leak
# report. The dialog program starts with nothing blocked and every signal at
# its default but SIGHUP under nohup, which stays ignored. Started with
# SIGCHLD ignored, a dialog the program answers with a file is an ok, never
# a cancel. Also as on a kernel without pidfds (--no-pidfd). It runs without
# a window manager and under openbox and icewm.
# Usage (under scripts/xvfb-test):
#   dialog_probe_test.sh <path of dialog_probe> <LeakSanitizer suppressions> <fonts.conf> <path of xclose>
set -u
probe=$1
supp=$2
fonts=$3
xclose=$4
. "$(dirname "$0")/probe_lib.sh"
needs xdotool xkill Xvfb

mkdir "$work/bin"
# The stub keeps the signal lines of its status as the program started it,
# then answers the path in $work/answer when there is one, else runs on. It
# reads them with the shell's builtins: a child (grep) would read them while
# the shell waits for it, and dash blocks every signal while it waits.
cat >"$work/bin/zenity" <<STUB
#!/bin/sh
while IFS= read -r line; do
  case \$line in SigIgn:* | SigBlk:*) echo "\$line" ;; esac
done </proc/\$\$/status >"$work/stub.sig"
if [ -s "$work/answer" ]; then
  cat "$work/answer"
  exit 0
fi
trap '' TERM
echo \$\$ >"$work/stub.pid.new"
mv "$work/stub.pid.new" "$work/stub.pid"
exec sleep 60
STUB
chmod 755 "$work/bin/zenity"
PATH="$work/bin:$PATH"
export PATH

has_line() { grep -q "^$1\$" "$log"; }
stub_started() { [ -s "$work/stub.pid" ]; }
stub_gone() { ! kill -0 "$(cat "$work/stub.pid")" 2>/dev/null; }

# own_server: a virtual X server for one case, its display in $own_display.
own=
own_server() {
  rm -f "$work/own.display"
  Xvfb -displayfd 5 -screen 0 800x600x24 -ac -nolisten tcp -noreset 5>"$work/own.display" 2>"$work/own.log" &
  own=$!
  wait_for test -s "$work/own.display" || fail "Xvfb for the lost connection did not start"
  own_display=":$(head -n 1 "$work/own.display")"
}
trap 'rm -rf "$work"; [ -n "$own" ] && kill "$own" 2>/dev/null' EXIT

# start: the probe with every signal at its default (a shell starts a
# background job with SIGINT ignored), but SIGHUP ignored for nohup and
# SIGCHLD for sigchld.
start() {
  signals=--default-signal=INT,HUP
  [ "$close" = nohup ] && signals=--ignore-signal=HUP
  [ "$close" = sigchld ] && signals=--ignore-signal=CHLD
  HOME="$work" KX_PLATFORM=x11 LC_ALL=C.UTF-8 FONTCONFIG_FILE="$fonts" LSAN_OPTIONS="suppressions=$supp" \
    env --default-signal "$signals" "$probe" "$@" >"$log" 2>&1 &
  pid=$!
}
# expect_stub_signals IGNORED: the stub started with only the signals of the
# mask IGNORED (hex, as /proc shows it) ignored and none blocked. The C
# library's own signals 32 and 33 are left out: its posix_spawn ignores them
# in every child it starts.
expect_stub_signals() {
  blocked=$(sed -n 's/^SigBlk:[[:space:]]*//p' "$work/stub.sig")
  ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' "$work/stub.sig")
  [ -n "$blocked" ] && [ -n "$ignored" ] && [ $((0x$blocked)) -eq 0 ] &&
    [ $((0x$ignored & ~0x180000000)) -eq $((0x$1)) ] ||
    fail "the dialog program started with other signals ignored or blocked ($mode, $close): $(cat "$work/stub.sig")"
}
# still_open: the probe runs and has not cancelled its dialog.
still_open() { ! ended && ! has_line "dialog cancel"; }

shared_display=$DISPLAY
for mode in pidfd no-pidfd; do
  for close in request destroyed sigterm sigint sighup nohup xkill lost request-sigint sigchld; do
    echo "---- $mode, $close"
    rm -f "$work/stub.pid" "$work/stub.sig" "$work/answer"
    # Under an ignored SIGCHLD the stub answers a file at once: the answer
    # must come back as chosen, not as a cancel.
    [ "$close" = sigchld ] && echo /chosen/file >"$work/answer"
    if [ "$close" = lost ]; then
      own_server
      DISPLAY=$own_display
    fi
    if [ "$mode" = pidfd ]; then start; else start --no-pidfd; fi
    wait_window DialogProbe || fail "no window ($mode, $close)"
    wait_for has_line ready || fail "not ready ($mode, $close)"
    win=$(xdotool search --onlyvisible --name DialogProbe | head -n 1)
    # Not --sync: the pointer may rest there from the case before.
    xdotool mousemove --window "$win" 200 150 click 1
    wait_for has_line "dialog open" || fail "the click opened no dialog ($mode, $close)"
    if [ "$close" = sigchld ]; then
      wait_for has_line "dialog ok" || fail "a dialog answered with a file under an ignored SIGCHLD was no ok ($mode)"
      # (A shell catches SIGCHLD whatever it was given, so the stub cannot
      # show it; the launching tests see it ignored in a child.)
      "$xclose" "$win" || fail "xclose failed"
      wait_exit || fail "the program did not end ($mode, $close)"
      [ "$code" -eq 0 ] || fail "exit code $code ($mode, $close)"
      cat "$log"
      continue
    fi
    wait_for stub_started || fail "the dialog program did not start ($mode, $close)"
    # SIGHUP (bit 1) stays ignored in the program a nohup'ed one starts.
    if [ "$close" = nohup ]; then expect_stub_signals 0000000000000001; else expect_stub_signals 0000000000000000; fi
    case $close in
      request) "$xclose" "$win" || fail "xclose failed" ;;
      destroyed) xdotool windowclose "$win" || fail "windowclose failed" ;;
      sigterm) kill -TERM "$pid" ;;
      sigint) kill -INT "$pid" ;;
      sighup) kill -HUP "$pid" ;;
      nohup)
        # Ignored: three seconds on (more than the grace a dialog program
        # has once asked to end), the dialog still runs; SIGTERM ends it.
        kill -HUP "$pid"
        sleep 3
        still_open || fail "an ignored SIGHUP ended the dialog ($mode)"
        kill -TERM "$pid"
        ;;
      request-sigint)
        # A second request to quit while the first is handled changes nothing.
        "$xclose" "$win" || fail "xclose failed"
        sleep 0.5
        kill -INT "$pid" 2>/dev/null
        ;;
      xkill) xkill -id "$win" >/dev/null || fail "xkill failed" ;;
      lost)
        kill "$own"
        wait "$own" 2>/dev/null
        own=
        DISPLAY=$shared_display
        ;;
    esac
    wait_exit || fail "the program did not end ($mode, $close)"
    stub_gone || fail "the dialog program outlived the program ($mode, $close)"
    case $close in
      xkill | lost)
        [ "$code" -ne 0 ] || fail "exit code 0 without a display ($mode, $close)"
        ;;
      *)
        [ "$code" -eq 0 ] || fail "exit code $code ($mode, $close)"
        has_line "dialog cancel" || fail "the dialog was not cancelled ($mode, $close)"
        if grep -q "MemLeak:" "$log"; then fail "leak report not empty ($mode, $close)"; fi
        if grep -q "X error" "$log"; then fail "X error ($mode, $close)"; fi
        ;;
    esac
    cat "$log"
  done
done
echo "PASS"
