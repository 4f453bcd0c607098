#!/bin/sh
# The program links the system's shared libraries the usual way: its dynamic
# section names each one (so packaging tools derive its dependencies and a
# fix to a library reaches it), and it holds no copy of their code (no
# archive linked, nothing of theirs exported from the program).
# Usage: shared_links_test.sh <path of the program>
set -u
program=$1
fail() {
  echo "FAIL: $*"
  exit 1
}
[ -f "$program" ] || fail "no program at $program"
needed=$(readelf -d --wide "$program") || fail "readelf -d failed"
needed=$(printf '%s\n' "$needed" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[ -n "$needed" ] || fail "no NEEDED entries: the program is not linked dynamically"
echo "NEEDED: $(printf '%s ' $needed)"

# Each library by its soname (ICU's carries its release, so only its start).
for lib in libX11.so.6 libXext.so.6 libXrandr.so.2 libXfixes.so.3 libXcursor.so.1 libXss.so.1 \
  libxkbcommon.so.0 libfontconfig.so.1 libfreetype.so.6 libharfbuzz.so.0 libpng16.so.16 \
  'libicuuc.so.*' 'libicui18n.so.*' libjpeg.so.62; do
  found=no
  for n in $needed; do
    case "$n" in
      $lib) found=yes ;;
    esac
  done
  [ "$found" = yes ] || fail "$lib is not among the NEEDED entries"
done

# None of the libraries' functions is defined in the program itself.
defined=$(nm -D --defined-only "$program") || fail "nm -D failed"
for sym in XOpenDisplay xcb_connect XRRGetScreenResources XcursorImageCreate XScreenSaverSuspend \
  xkb_keysym_to_utf32 FcInitLoadConfigAndFonts FT_Init_FreeType hb_shape png_create_read_struct \
  jpeg_CreateDecompress; do
  if printf '%s\n' "$defined" | awk -v s="$sym" '$NF == s { f = 1 } END { exit !f }'; then
    fail "the program defines $sym itself"
  fi
done
echo "ok: shared system libraries, none of their code inside"
