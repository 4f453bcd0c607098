#!/usr/bin/env python3
"""Writes the seed pictures of the BMP fuzz target (fuzz/corpus/bmp/) and the
BMP-file seeds of the DIB target (fuzz/corpus/dib/file_*).

Each seed is a BMP file; the BMP target also reads everything after its
14-byte file header as an icon DIB, so some seeds are laid out as icons too
(header height counting colour and mask rows)."""
import os
import struct
import sys


def info(w, h, bits, comp=0, used=0, size=40, image=0, masks=()):
    """The info header; masks (red, green, blue, alpha) go at offset 40 of a longer one."""
    extra = struct.pack('<%dI' % len(masks), *masks)
    return (struct.pack('<IiiHHIIiiII', size, w, h, 1, bits, comp, image, 2835, 2835, used, 0) + extra +
            bytes(size - 40 - len(extra)))


def bmp(info_part, pixels):
    off = 14 + len(info_part)
    return struct.pack('<HIHHI', 19778, off + len(pixels), 0, 0, off) + info_part + pixels


def grey(n):
    return b''.join(struct.pack('<I', i * 0x010101) for i in range(n))


def seeds():
    yield 'rgb24', bmp(info(3, 2, 24), bytes(range(1, 10)) + bytes(3) + bytes(range(20, 29)) + bytes(3))
    yield 'rgb24_topdown', bmp(info(2, -2, 24), bytes(range(16)))
    yield 'pal8_used2', bmp(info(4, 1, 8, used=2) + grey(2), bytes([0, 1, 2, 3]))
    yield 'pal4', bmp(info(5, 2, 4) + grey(16), bytes([0x12, 0x34, 0x50, 0, 0xAB, 0xCD, 0xE0, 0]))
    yield 'mono', bmp(info(9, 1, 1) + grey(2), bytes([0xA5, 0x80, 0, 0]))
    yield 'b5g6r5', bmp(info(2, 1, 16, comp=3) + struct.pack('<III', 0xF800, 0x07E0, 0x001F), bytes([1, 2, 3, 4]))
    yield 'x1r5g5b5', bmp(info(2, 1, 16), bytes([1, 2, 3, 4]))
    yield 'argb32_zero_alpha', bmp(info(2, 1, 32), bytes([1, 2, 3, 0, 4, 5, 6, 0]))
    yield 'v4_header', bmp(info(1, 1, 24, size=108), bytes([9, 8, 7, 0]))
    # Bit-field masks inside a version 5 header, and 32-bit masks in R, G, B, A byte order.
    yield 'v5_rgb565', bmp(info(2, 1, 16, comp=3, size=124, masks=(0xF800, 0x07E0, 0x001F, 0)), bytes([1, 2, 3, 4]))
    yield 'v5_rgba32', bmp(info(2, 1, 32, comp=3, size=124, masks=(0xFF, 0xFF00, 0xFF0000, 0xFF000000)),
                           bytes([1, 2, 3, 4, 5, 6, 7, 0]))
    yield 'rgba32_masks', bmp(info(2, 1, 32, comp=3) + struct.pack('<III', 0xFF, 0xFF00, 0xFF0000),
                              bytes([1, 2, 3, 4, 5, 6, 7, 0]))
    rle8 = bytes([3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 0, 2, 9, 0, 1])
    yield 'rle8', bmp(info(6, 2, 8, comp=1) + grey(256), rle8)
    rle4 = bytes([5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 1])
    yield 'rle4', bmp(info(5, 2, 4, comp=2) + grey(16), rle4)
    yield 'rle8_overrun', bmp(info(2, 2, 8, comp=1) + grey(256), bytes([9, 1, 0, 1]))
    # Icons: header height = 2 x rows, colour rows then the AND mask.
    icon4 = info(16, 32, 4) + grey(16) + bytes([0x12] * 128) + bytes([0x80, 0, 0, 0] * 16)
    yield 'icon4', bmp(icon4, b'')
    icon32 = info(2, 4, 32) + bytes([1, 2, 3, 0] * 4) + bytes([0x40, 0, 0, 0] * 2)
    yield 'icon32', bmp(icon32, b'')
    yield 'icon_height1', bmp(info(2, 1, 24), bytes(8))


DIB_SEEDS = ('rle8', 'rle4', 'pal8_used2', 'b5g6r5', 'argb32_zero_alpha', 'mono', 'rgb24_topdown')


def dib_seeds():
    for name, data in seeds():
        if name in DIB_SEEDS:
            yield 'file_' + name, data
    # A core (12-byte) header with a table of triples.
    core = struct.pack('<IHHHH', 12, 9, 2, 1, 1) + bytes([0, 0, 0, 255, 255, 255])
    yield 'file_core_header', bmp(core, bytes([0xA5, 0x80, 0, 0, 0x5A, 0, 0, 0]))
    # Rows announced but missing.
    yield 'file_rows_missing', bmp(info(4, 2, 24, image=24), bytes(12))


def write(folder, items):
    os.makedirs(folder, exist_ok=True)
    for name, data in items:
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'fuzz', 'corpus')
    write(os.path.join(corpus, 'bmp'), seeds())
    write(os.path.join(corpus, 'dib'), dib_seeds())


if __name__ == '__main__':
    main()
