#!/bin/sh
# The program links the system's shared libraries the usual way: its dynamic
# section names each one, the C++ runtime among them (so packaging tools
# derive its dependencies and a fix to a library reaches it), and it holds no
# copy of their code: its full symbol table (not only the exported symbols,
# which leave out a static copy's functions inside a PIE) defines none of
# their functions. A stripped program has no symbol table to look in and
# fails.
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
  libjpeg.so.62 libstdc++.so.6; do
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

# None of the libraries' functions is defined in the program itself. An
# archive linked in brings its functions into the program's symbol table
# (.symtab; nm -D reads only the exported symbols, which in a PIE leave them
# out), local ones too. Only code counts (T, t, i): a copy relocation puts a
# library's data object (stderr, std::cout) into the program lawfully.
readelf -S --wide "$program" | grep -q ' \.symtab ' ||
  fail "the program has no symbol table (stripped?): nothing to look for the libraries' code in"
code=$(nm --defined-only "$program") || fail "nm failed"
code=$(printf '%s\n' "$code" | awk '$2 ~ /^[Tti]$/ { print $3 }')
# The table was read: the program's own main is in it.
printf '%s\n' "$code" | grep -qx 'main' || fail "main is not among the program's functions"
# Characteristic functions of each library, extended regular expressions for
# whole names: ICU's C functions carry its release number (ucol_open_72), its
# C++ ones its versioned namespace (icu_72::).
while read -r library pattern; do
  found=$(printf '%s\n' "$code" | grep -Ex "$pattern" | head -n 3)
  [ -z "$found" ] || fail "the program holds $library code itself: $(printf '%s ' $found)"
done <<'EOF'
Xlib XOpenDisplay|XCreateWindow|XNextEvent|_XReply|XInternAtom
xcb xcb_connect|xcb_wait_for_event|xcb_send_request|xcb_get_setup
X-extension XRRGetScreenResources|XcursorImageCreate|XScreenSaverSuspend|XFixesSelectSelectionInput|XShmPutImage
xkbcommon xkb_keysym_to_utf32|xkb_keysym_from_name
fontconfig FcInitLoadConfigAndFonts|FcFontMatch|FcPatternCreate
FreeType FT_Init_FreeType|FT_New_Face|FT_Load_Glyph|FT_Done_Face
HarfBuzz hb_shape|hb_buffer_create|hb_font_create|hb_ft_font_create
libpng png_create_read_struct|png_create_write_struct|png_read_info|png_write_row
zlib inflate|deflate|inflateInit_|deflateInit_|inflateEnd|deflateEnd
libjpeg jpeg_CreateDecompress|jpeg_read_header|jpeg_start_decompress|jpeg_std_error|jpeg_finish_decompress
ICU (ucol_open|ucol_strcoll|u_strToUpper|u_strToLower|u_strCaseCompare|ubrk_open|u_errorName)(_[0-9]+)?|_ZN[0-9]+icu_[0-9]+.*
libstdc++ __cxa_throw|__cxa_begin_catch|__gxx_personality_v0|_ZSt9terminatev|_ZNSt6locale7classicEv
EOF
echo "ok: shared system libraries, none of their code inside"
