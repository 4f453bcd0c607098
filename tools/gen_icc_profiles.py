#!/usr/bin/env python3
"""Builds the bytes of the framework's built-in ICC colour profiles and writes
them as C++ arrays (imaging/kxIccProfilesData.inc).

Three profiles, all display class, RGB data, XYZ connection space:
  sRGB     ICC 2.1, 17 tags, D65 white point, three 1024-entry sRGB tone curves
           (one curve shared by rTRC/gTRC/bTRC), 3144 bytes;
  AdobeRGB ICC 2.1, 10 tags, D65 white point, tone curves given as the single
           gamma 2.19921875 (u8Fixed8 0x0233), 560 bytes;
  FunkyRGB ICC 2.4, 13 tags with a chromatic adaptation tag, D50 white point,
           one shared 129-entry sRGB tone curve, 1008 bytes; its colorants are
           sRGB's rotated (red takes green's, green blue's, blue red's).

Usage: gen_icc_profiles.py OUT.inc      writes the file
       gen_icc_profiles.py --check OUT.inc   exit 1 when the file differs
"""
import struct
import sys


def s15f16(v):
    return struct.pack('>i', int(round(v * 65536.0)))


def xyz_type(x, y, z):
    return b'XYZ ' + b'\0' * 4 + s15f16(x) + s15f16(y) + s15f16(z)


def text_type(s):
    return b'text' + b'\0' * 4 + s.encode('ascii') + b'\0'


def desc_type(s):
    a = s.encode('ascii') + b'\0'
    # ASCII part, an empty Unicode part (language code, count 0) and an empty
    # ScriptCode part (code, count, 67 reserved bytes).
    return (b'desc' + b'\0' * 4 + struct.pack('>I', len(a)) + a +
            struct.pack('>II', 0, 0) + struct.pack('>HB', 0, 0) + b'\0' * 67)


def sig_type(sig):
    return b'sig ' + b'\0' * 4 + sig


def srgb_decode(x):
    return x / 12.92 if x <= 0.04045 else ((x + 0.055) / 1.055) ** 2.4


def curve_type(n):
    vals = [int(round(srgb_decode(i / (n - 1)) * 65535.0)) for i in range(n)]
    return b'curv' + b'\0' * 4 + struct.pack('>I', n) + b''.join(struct.pack('>H', v) for v in vals)


def gamma_curve(u8f8):
    return b'curv' + b'\0' * 4 + struct.pack('>IH', 1, u8f8)


def sf32_type(m):
    return b'sf32' + b'\0' * 4 + b''.join(s15f16(v) for v in m)


def view_type(illum, surround, kind):
    return b'view' + b'\0' * 4 + b''.join(s15f16(v) for v in illum + surround) + struct.pack('>I', kind)


def meas_type():
    # Standard observer 1931, zero backing, 0/45 geometry, flare 1%, D65.
    return (b'meas' + b'\0' * 4 + struct.pack('>I', 1) + b'\0' * 12 +
            struct.pack('>I', 1) + struct.pack('>I', 0x0000028F) + struct.pack('>I', 2))


D50 = (0.9642, 1.0, 0.8249)
D65 = (0.95045, 1.0, 1.08905)
SRGB_R = (0.43607, 0.22249, 0.01392)
SRGB_G = (0.38515, 0.71687, 0.09708)
SRGB_B = (0.14307, 0.06061, 0.71410)


def build(version, cmm, date, manufacturer, model, creator, tags, size=None):
    """tags: list of (signature, data); equal data objects are stored once."""
    count = len(tags)
    offset = 128 + 4 + 12 * count
    table = b''
    body = b''
    placed = {}
    for sig, data in tags:
        key = id(data)
        if key in placed:
            pos = placed[key]
        else:
            pad = (-offset) % 4
            body += b'\0' * pad
            offset += pad
            pos = offset
            placed[key] = pos
            body += data
            offset += len(data)
        table += sig + struct.pack('>II', pos, len(data))
    total = offset if size is None else size
    assert total >= offset, (total, offset)
    body += b'\0' * (total - offset)
    header = (struct.pack('>I', total) + cmm + struct.pack('>I', version) + b'mntr' + b'RGB ' +
              b'XYZ ' + struct.pack('>6H', *date) + b'acsp' + b'APPL' + struct.pack('>I', 0) +
              manufacturer + model + b'\0' * 8 + struct.pack('>I', 0) + s15f16(D50[0]) +
              s15f16(D50[1]) + s15f16(D50[2]) + creator + b'\0' * 44)
    assert len(header) == 128
    out = header + struct.pack('>I', count) + table + body
    assert len(out) == total
    return out


def srgb():
    trc = curve_type(1024)
    return build(0x02100000, b'Lino', (1998, 2, 9, 6, 49, 0), b'IEC ', b'sRGB', b'HP  ', [
        (b'cprt', text_type('Copyright (c) 1998 Hewlett-Packard Company')),
        (b'desc', desc_type('sRGB IEC61966-2.1')),
        (b'wtpt', xyz_type(*D65)),
        (b'bkpt', xyz_type(0, 0, 0)),
        (b'rXYZ', xyz_type(*SRGB_R)),
        (b'gXYZ', xyz_type(*SRGB_G)),
        (b'bXYZ', xyz_type(*SRGB_B)),
        (b'dmnd', desc_type('IEC http://www.iec.ch')),
        (b'dmdd', desc_type('IEC 61966-2.1 Default RGB colour space - sRGB')),
        (b'vued', desc_type('Reference Viewing Condition in IEC61966-2.1')),
        (b'view', view_type((19.6445, 20.3718, 16.8089), (3.92889, 4.07439, 3.36179), 1)),
        (b'lumi', xyz_type(76.03647, 80.0, 87.12462)),
        (b'meas', meas_type()),
        (b'tech', sig_type(b'CRT ')),
        (b'rTRC', trc), (b'gTRC', trc), (b'bTRC', trc),
    ])


def adobe():
    # One curve object per channel: the three tags point at separate copies.
    return build(0x02100000, b'ADBE', (1999, 6, 3, 0, 0, 0), b'none', b'\0\0\0\0', b'ADBE', [
        (b'cprt', text_type('Copyright 1999 Adobe Systems Incorporated')),
        (b'desc', desc_type('Adobe RGB (1998)')),
        (b'wtpt', xyz_type(0.95045, 1.0, 1.08905)),
        (b'bkpt', xyz_type(0, 0, 0)),
        (b'rTRC', gamma_curve(0x0233)),
        (b'gTRC', gamma_curve(0x0233)),
        (b'bTRC', gamma_curve(0x0233)),
        (b'rXYZ', xyz_type(0.60974, 0.31111, 0.01947)),
        (b'gXYZ', xyz_type(0.20528, 0.62567, 0.06087)),
        (b'bXYZ', xyz_type(0.14919, 0.06322, 0.74457)),
    ])


def funky():
    trc = curve_type(129)
    bradford_d65_d50 = (1.04788, 0.02292, -0.05019, 0.02959, 0.99048, -0.01704,
                        -0.00922, 0.01508, 0.75168)
    return build(0x02400000, b'kxfw', (2012, 1, 1, 0, 0, 0), b'kxfw', b'funk', b'kxfw', [
        (b'desc', desc_type('FunkyRGB')),
        (b'cprt', text_type('No copyright, use freely')),
        (b'wtpt', xyz_type(*D50)),
        (b'bkpt', xyz_type(0, 0, 0)),
        (b'chad', sf32_type(bradford_d65_d50)),
        (b'rXYZ', xyz_type(*SRGB_G)),
        (b'gXYZ', xyz_type(*SRGB_B)),
        (b'bXYZ', xyz_type(*SRGB_R)),
        (b'lumi', xyz_type(80.0, 80.0, 80.0)),
        (b'tech', sig_type(b'vidm')),
        (b'rTRC', trc), (b'gTRC', trc), (b'bTRC', trc),
    ], size=1008)


def emit():
    out = ['// Generated by tools/gen_icc_profiles.py; do not edit.',
           '// The built-in ICC profiles of kxIccProfiles.', '']
    for name, data in (('SRGBIccBytes', srgb()), ('AdobeRGBIccBytes', adobe()),
                       ('FunkyRGBIccBytes', funky())):
        out.append(f'static constexpr uint8_t {name}[{len(data)}] = {{')
        for i in range(0, len(data), 16):
            out.append('  ' + ' '.join(f'0x{b:02X},' for b in data[i:i + 16]))
        out.append('};')
        out.append('')
    return '\n'.join(out)


def main(argv):
    sizes = (len(srgb()), len(adobe()), len(funky()))
    assert sizes == (3144, 560, 1008), sizes
    text = emit()
    if len(argv) == 3 and argv[1] == '--check':
        with open(argv[2]) as f:
            return 0 if f.read() == text else 1
    if len(argv) != 2:
        print(__doc__)
        return 2
    with open(argv[1], 'w') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
