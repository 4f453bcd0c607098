# Shared by the probe tests (sourced): a temporary folder $work removed at
# exit, the probe's output file $log, and the helpers below. The test
# starts the probe (start_probe, or itself with its output in "$log",
# setting $pid).

# needs TOOL...: skips the test (exit 77) when a tool is missing.
needs() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$tool not found: test skipped"
      exit 77
    fi
  done
}

# fail TEXT: reports the failure with the probe's output, stops the probe.
fail() {
  echo "FAIL: $1"
  echo "---- probe output"
  cat "$log"
  kill "$pid" 2>/dev/null
  exit 1
}

# start_probe: runs $probe in the background on the X11 backend with $work
# as its home, UTF-8 text, the pinned fonts $fonts and the leak
# suppressions $supp, its output in $log; sets $pid.
start_probe() {
  HOME="$work" KX_PLATFORM=x11 LC_ALL=C.UTF-8 FONTCONFIG_FILE="$fonts" LSAN_OPTIONS="suppressions=$supp" \
    "$probe" >"$log" 2>&1 &
  pid=$!
}

# wait_for TRIES COMMAND...: runs COMMAND every 0.1 s until it succeeds;
# fails after TRIES unsuccessful runs.
wait_for() {
  tries=$1
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -le 0 ] && return 1
    sleep 0.1
  done
  return 0
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log="$work/log"
