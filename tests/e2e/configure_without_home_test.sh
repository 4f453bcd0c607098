#!/bin/sh
# Configuring and building as a package build does: no network, and HOME and
# XDG_CACHE_HOME naming places nothing can be written to (paths under a
# character device, which no one, root included, can make folders in). The
# configure must succeed, leaving out ccache though it is asked for (its
# cache would be in the home), and a program using a system library must
# build there, so neither step fetches anything nor keeps anything in a home.
# Usage: configure_without_home_test.sh <cmake> <source folder> <target>
set -u
cmake=$1 source=$2 target=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
# No network where a namespace of its own can be had; any download through
# CMake or a fetch tool also meets a proxy that does not exist.
offline=
if unshare -n true 2>/dev/null; then
  offline="unshare -n"
fi
run() {
  env HOME=/dev/null/home XDG_CACHE_HOME=/dev/null/cache XDG_CONFIG_HOME=/dev/null/config \
    http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 all_proxy=http://127.0.0.1:9 \
    HTTP_PROXY=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 ALL_PROXY=http://127.0.0.1:9 \
    $offline "$@"
}
run "$cmake" -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DKX_TESTS=OFF -DKX_CCACHE=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configure failed"; }
echo "ok: configured${offline:+ without network}"
if command -v ccache >/dev/null 2>&1; then
  grep -q "ccache not used" "$work/configure.log" || fail "ccache was kept though its cache folder cannot be made"
fi
run "$cmake" --build "$work/build" --target "$target" -j 2 >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; fail "building $target failed"; }
echo "ok: built $target"
