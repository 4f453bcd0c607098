#!/bin/sh
# DialogProbe on a virtual X server, its file dialog a stub zenity first on
# PATH that ignores SIGTERM and would run for a minute. A click opens the
# dialog; while it runs the window is closed (the manager's delete request
# through xclose, or another client's XDestroyWindow through xdotool
# windowclose) or the program gets SIGTERM. Each time the dialog is
# cancelled, the stub is gone well before its minute is over (killed: it
# ignores SIGTERM), and the program ends with code 0 and an empty leak
# report; also as on a kernel without pidfds (--no-pidfd). It runs without
# a window manager and under openbox and icewm.
# Usage (under scripts/xvfb-test):
#   dialog_probe_test.sh <path of dialog_probe> <LeakSanitizer suppressions> <fonts.conf> <path of xclose>
set -u
probe=$1
supp=$2
fonts=$3
xclose=$4
. "$(dirname "$0")/probe_lib.sh"
needs xdotool

mkdir "$work/bin"
cat >"$work/bin/zenity" <<STUB
#!/bin/sh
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

for mode in pidfd no-pidfd; do
  for close in request destroyed sigterm; do
    echo "---- $mode, $close"
    rm -f "$work/stub.pid"
    if [ "$mode" = pidfd ]; then start_probe; else start_probe --no-pidfd; fi
    wait_window DialogProbe || fail "no window ($mode, $close)"
    wait_for has_line ready || fail "not ready ($mode, $close)"
    win=$(xdotool search --onlyvisible --name DialogProbe | head -n 1)
    # Not --sync: the pointer may rest there from the case before.
    xdotool mousemove --window "$win" 200 150 click 1
    wait_for has_line "dialog open" || fail "the click opened no dialog ($mode, $close)"
    wait_for stub_started || fail "the dialog program did not start ($mode, $close)"
    case $close in
      request) "$xclose" "$win" || fail "xclose failed" ;;
      destroyed) xdotool windowclose "$win" || fail "windowclose failed" ;;
      sigterm) kill -TERM "$pid" ;;
    esac
    wait_exit || fail "the program did not end ($mode, $close)"
    [ "$code" -eq 0 ] || fail "exit code $code ($mode, $close)"
    has_line "dialog cancel" || fail "the dialog was not cancelled ($mode, $close)"
    stub_gone || fail "the dialog program outlived the program ($mode, $close)"
    if grep -q "MemLeak:" "$log"; then fail "leak report not empty ($mode, $close)"; fi
    if grep -q "X error" "$log"; then fail "X error ($mode, $close)"; fi
    cat "$log"
  done
done
echo "PASS"
