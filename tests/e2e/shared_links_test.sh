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

# Each library by its soname.
for lib in libX11.so.6 libXext.so.6 libXrandr.so.2 libXfixes.so.3 libXcursor.so.1 libXss.so.1 \
  libxkbcommon.so.0 libfontconfig.so.1 libfreetype.so.6 libharfbuzz.so.0 libpng16.so.16 \
  libjpeg.so.62; do
  found=no
  for n in $needed; do
    case "$n" in
      $lib) found=yes ;;
    esac
  done
  [ "$found" = yes ] || fail "$lib is not among the NEEDED entries"
done

# ICU is opened at its first use: not NEEDED, but named in the program's
# freedesktop.org dlopen notes (owner FDO, type 0x407c0c0a). The sonames of
# one entry are alternatives, so each library has a note of its own, both
# under the feature icu (their release number varies, so only its start).
for n in $needed; do
  case "$n" in
    libicu*) fail "$n is among the NEEDED entries: ICU is to be opened at its first use" ;;
  esac
done
# readelf -n prints the note's owner and type; it ends non-zero on a note
# type it does not know (binutils 2.40 does not know this one, and prints
# such notes on one line), so only its output counts, note by note.
notes=$(readelf -n --wide "$program" 2>/dev/null | grep -o 'FDO[^(]*(0x407c0c0a)' | wc -l)
[ "$notes" -eq 2 ] || fail "$notes FDO dlopen notes (type 0x407c0c0a), expected 2"
note=$(readelf -p .note.dlopen "$program") || fail "the .note.dlopen section cannot be read"
[ "$(printf '%s\n' "$note" | grep -c '"feature":"icu"')" -eq 2 ] || fail "the dlopen notes are not two of feature icu"
for lib in 'libicuuc.so.' 'libicui18n.so.'; do
  printf '%s\n' "$note" | grep '"feature":"icu"' | grep -q "\"soname\":\[\"$lib[0-9][0-9]*\"\]" ||
    fail "no dlopen note names $lib* alone"
done
echo "dlopen notes:$(printf '%s\n' "$note" | sed -n 's/^ *\[ *[0-9a-f]*\] *\(\[{.*\)/ \1/p')"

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
