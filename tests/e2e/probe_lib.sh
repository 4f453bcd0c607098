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

# start_probe [ARG...]: runs $probe with ARGs in the background on the X11
# backend with $work as its home, UTF-8 text, the pinned fonts $fonts and
# the leak suppressions $supp, its output in $log; sets $pid.
start_probe() {
  HOME="$work" KX_PLATFORM=x11 LC_ALL=C.UTF-8 FONTCONFIG_FILE="$fonts" LSAN_OPTIONS="suppressions=$supp" \
    "$probe" "$@" >"$log" 2>&1 &
  pid=$!
}

# How long a wait lasts at most (seconds): sized for a loaded machine. Every
# wait ends as soon as what it waits for holds, so the time-out costs nothing
# when things work.
wait_limit=30

# wait_for COMMAND...: runs COMMAND every 0.1 s until it succeeds; fails
# when it has not within $wait_limit seconds.
wait_for() {
  wait_end=$(($(date +%s) + wait_limit))
  until "$@"; do
    [ "$(date +%s)" -ge "$wait_end" ] && return 1
    sleep 0.1
  done
  return 0
}

# wait_window NAME: waits for a viewable window named NAME (a regular
# expression, as xdotool takes it).
wait_window() {
  timeout "$wait_limit" xdotool search --sync --onlyvisible --name "$1" >/dev/null
}

# ended: whether the probe $pid has ended.
ended() { ! kill -0 "$pid" 2>/dev/null; }

# wait_exit: waits for the probe to end and sets $code to its exit code;
# fails when it is still running after $wait_limit seconds.
wait_exit() {
  wait_for ended || return 1
  code=0
  wait "$pid" || code=$?
  return 0
}

# held_count: how many times a pop-up of the probe has shown and held the
# keyboard and pointer (its "popup held" lines).
held_count() { grep -c '^popup held$' "$log"; }
# held_above N: a pop-up has held them more than N times.
held_above() { [ "$(held_count)" -gt "$1" ]; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log="$work/log"
