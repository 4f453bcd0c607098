#!/bin/sh
# cmake --install lays the uninstaller out as it looks for its resources:
# <prefix>/bin/uninstaller beside <prefix>/Common/Resources/icons.kxres, the
# package byte for byte the committed one.
# Usage: install_test.sh <cmake> <build folder> <committed icons.kxres>
set -u
cmake=$1 build=$2 icons=$3
prefix=$(mktemp -d) || exit 1
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
"$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"
[ -x "$prefix/bin/uninstaller" ] || fail "no bin/uninstaller"
[ -f "$prefix/Common/Resources/icons.kxres" ] || fail "no Common/Resources/icons.kxres"
cmp -s "$prefix/Common/Resources/icons.kxres" "$icons" || fail "the installed icon package differs"
# Resolved as the program resolves it: ../Common/Resources from its folder.
[ -f "$prefix/bin/../Common/Resources/icons.kxres" ] || fail "not found beside the program"
echo "ok: installed at $prefix"
