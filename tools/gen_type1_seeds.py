#!/usr/bin/env python3
"""Writes the Type 1 seeds of the font file fuzz target (fuzz/corpus/font_file/):
a small PostScript Type 1 font of four glyphs (.notdef, space, A, V), as
plain text with a binary encrypted part (.t1, .pfa style) and as the
segmented binary form (.pfb). A font made here rather than a copy of an
installed one: a few hundred bytes the fuzzer can change all of.

The encrypted part follows the Type 1 format: eexec encryption (key 55665)
of the private dictionary and the glyph programs, each glyph program
encrypted again with the charstring key (4330) behind lenIV = 4 bytes."""
import os
import struct


def encrypt(data, key, skip=4):
    r = key
    out = bytearray()
    for b in bytes(skip) + data:
        c = b ^ (r >> 8)
        out.append(c)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
    return bytes(out)


def number(v):
    if -107 <= v <= 107:
        return bytes([v + 139])
    if 108 <= v <= 1131:
        v -= 108
        return bytes([v // 256 + 247, v % 256])
    if -1131 <= v <= -108:
        v = -v - 108
        return bytes([v // 256 + 251, v % 256])
    return b'\xff' + struct.pack('>i', v)


HSBW, RMOVETO, RLINETO, CLOSEPATH, ENDCHAR = 13, 21, 5, 9, 14


def glyph(width, *paths):
    """A glyph program: hsbw, then each path as a moveto and linetos (relative), closed."""
    out = number(0) + number(width) + bytes([HSBW])
    for start, *steps in paths:
        out += number(start[0]) + number(start[1]) + bytes([RMOVETO])
        for dx, dy in steps:
            out += number(dx) + number(dy) + bytes([RLINETO])
        out += bytes([CLOSEPATH])
    return out + bytes([ENDCHAR])


GLYPHS = [
    ('.notdef', glyph(500, ((50, 0), (400, 0), (0, 700), (-400, 0)))),
    ('space', glyph(278)),
    # A: an outer triangle with a triangular hole.
    ('A', glyph(667, ((20, 0), (80, 0), (233, 650), (233, -650), (80, 0), (-313, 729)),
                ((305, 250), (57, 250), (57, -250)))),
    ('V', glyph(667, ((30, 729), (303, -729), (64, 0), (278, 729), (-80, 0), (-230, -620), (-235, 620)))),
]


def font_program():
    head = b'''%!PS-AdobeFont-1.0: KxSeed 001.000
12 dict begin
/FontInfo 4 dict dup begin
/FamilyName (Kx Seed) readonly def
/Weight (Regular) readonly def
/UnderlinePosition -100 def
/UnderlineThickness 50 def
end readonly def
/FontName /KxSeed def
/Encoding 256 array
0 1 255 {1 index exch /.notdef put} for
dup 32 /space put
dup 65 /A put
dup 86 /V put
readonly def
/PaintType 0 def
/FontType 1 def
/FontMatrix [0.001 0 0 0.001 0 0] readonly def
/FontBBox {0 -200 1000 800} readonly def
currentdict end
currentfile eexec
'''
    private = b'''dup /Private 8 dict dup begin
/RD {string currentfile exch readstring pop} executeonly def
/ND {noaccess def} executeonly def
/NP {noaccess put} executeonly def
/lenIV 4 def
/BlueValues [-10 0 720 730] def
/MinFeature {16 16} def
/password 5839 def
/Subrs 1 array
dup 0 ''' + b'%d RD ' % (4 + 1) + encrypt(bytes([11]), 4330) + b''' NP
ND
2 index /CharStrings %d dict dup begin
''' % len(GLYPHS)
    for name, program in GLYPHS:
        data = encrypt(program, 4330)
        private += b'/%s %d RD ' % (name.encode(), len(data)) + data + b' ND\n'
    private += b'''end
end
readonly put
noaccess put
dup /FontName get exch definefont pop
mark currentfile closefile
'''
    tail = (b'0' * 64 + b'\n') * 8 + b'cleartomark\n'
    return head, encrypt(private, 55665), tail


def seeds():
    head, body, tail = font_program()
    yield 'type1_text_binary_eexec.t1', head + body + tail
    pfb = b''
    for kind, part in ((1, head), (2, body), (1, tail)):
        pfb += struct.pack('<BBI', 0x80, kind, len(part)) + part
    yield 'type1_segments.pfb', pfb + b'\x80\x03'


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = os.path.join(root, 'fuzz', 'corpus', 'font_file')
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
