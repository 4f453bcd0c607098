#!/bin/sh
# A plain configure and build, as a user or a distribution runs them with
# nothing asked for, in an empty home that can be written: nothing is
# written into the home (no ccache cache there), no compile goes through
# ccache and none carries -Werror, so a newer compiler's new warning does not
# break the build. The tree's cache then made as one configured before
# KX_CCACHE was an option has it (the ccache program's path under that
# name): configured again without options, it still compiles without
# ccache. Configured again with -DKX_WERROR=ON -DKX_CCACHE=ON, as the
# project's scripts do, the compile lines carry -Werror and go through
# ccache (when installed).
# Usage: plain_build_test.sh <cmake> <source folder> <target>
set -u
cmake=$1 source=$2 target=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
home="$work/home"
build="$work/build"
mkdir "$home" || exit 1
# The builder's own settings stay out: compiler flags, a launcher or a ccache
# folder named in the environment would decide what is checked here.
run() {
  env -u CFLAGS -u CXXFLAGS -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER -u CCACHE_DIR \
    HOME="$home" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" "$@"
}
# launched: whether a compile rule of the build starts ccache.
launched() {
  grep -rlq --include='*.make' --include='*.ninja' ccache "$build"
}

run "$cmake" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKX_TESTS=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configure failed"; }
run "$cmake" --build "$build" --target "$target" -j 2 >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; fail "building $target failed"; }
echo "ok: configured and built $target"
written=$(find "$home" -mindepth 1 | head -n 20)
[ -z "$written" ] || fail "the build wrote into the home: $written"
echo "ok: nothing written into the home"
commands="$build/compile_commands.json"
[ -s "$commands" ] || fail "no compile_commands.json"
grep -q -- '-Wall' "$commands" || fail "no compile line carries the project's warnings"
if grep -q -- '-Werror' "$commands"; then fail "a plain build makes warnings errors"; fi
if launched; then fail "a plain build compiles through ccache"; fi
echo "ok: no -Werror, no ccache"

cache="$build/CMakeCache.txt"
grep -q '^KX_CCACHE:BOOL=OFF$' "$cache" || fail "no KX_CCACHE:BOOL=OFF in the cache"
program=$(command -v ccache || echo /usr/bin/ccache)
sed -i "s|^KX_CCACHE:BOOL=OFF\$|KX_CCACHE:FILEPATH=$program|" "$cache" || fail "cannot edit the cache"
run "$cmake" -S "$source" -B "$build" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configure of a tree holding the ccache program's path failed"; }
reset="KX_CCACHE held \"$program\" from an earlier configuration, not ON or OFF: reset to OFF"
grep -qF "$reset" "$work/configure.log" ||
  { cat "$work/configure.log"; fail "no message on the reset of KX_CCACHE"; }
grep -q '^KX_CCACHE:BOOL=OFF$' "$cache" || fail "KX_CCACHE is not OFF again: $(grep '^KX_CCACHE' "$cache")"
if launched; then fail "a tree holding the ccache program's path as KX_CCACHE compiles through ccache"; fi
echo "ok: the ccache program's path left as KX_CCACHE by an earlier configuration is reset to OFF"

run "$cmake" -S "$source" -B "$build" -DKX_WERROR=ON -DKX_CCACHE=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configure with KX_WERROR and KX_CCACHE failed"; }
grep -q -- '-Wall.*-Werror' "$commands" || fail "KX_WERROR=ON does not make warnings errors"
if command -v ccache >/dev/null 2>&1; then
  launched || fail "KX_CCACHE=ON does not compile through ccache"
  echo "ok: KX_WERROR=ON carries -Werror, KX_CCACHE=ON compiles through ccache"
else
  echo "ok: KX_WERROR=ON carries -Werror (ccache not installed)"
fi
