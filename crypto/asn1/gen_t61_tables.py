#!/usr/bin/env python3
"""Generates t61_tables.cpp: the code-point maps of the T.61 character sets.

Sources: the single-byte sets from the lists below and Python's iso8859_5 and
iso8859_7 codecs; GB 2312 from Python's gb2312 codec; JIS X 0208 from its
euc_jp codec (rows 1-84); ISO-IR 165 from GB 2312 with the row 8 changes and
additions below, its rows 10-15 and 90-94 from the C library's
ISO-2022-CN-EXT converter (which carries that set). The diacritic tables are
the canonical (NFC) compositions of the listed letters. Run from the
repository root:
  python3 crypto/asn1/gen_t61_tables.py > crypto/asn1/t61_tables.cpp
"""
import codecs
import ctypes
import ctypes.util
import sys
import unicodedata


def single(entries):
    """96 entries indexed by byte - 0x20 (GL form), 0 where empty."""
    m = [0] * 96
    for b, cp in entries.items():
        m[(b & 0x7F) - 0x20] = cp
    return m


def upper_half(codec, empty):
    out = {}
    for b in range(0xA0, 0x100):
        if b in empty:
            continue
        out[b] = ord(bytes([b]).decode(codec))
    return out


ascii_set = single({b: b for b in range(0x21, 0x7F)})
primary = single({b: (0xA4 if b == 0x24 else b) for b in range(0x21, 0x7F)
                  if b not in (0x5C, 0x5E, 0x60, 0x7B, 0x7D, 0x7E)})

supplementary = single({
    0x21: 0xA1, 0x22: 0xA2, 0x23: 0xA3, 0x24: 0x24, 0x25: 0xA5, 0x26: 0x23, 0x27: 0xA7,
    0x28: 0xA4, 0x2B: 0xAB, 0x30: 0xB0, 0x31: 0xB1, 0x32: 0xB2, 0x33: 0xB3, 0x34: 0xD7,
    0x35: 0xB5, 0x36: 0xB6, 0x37: 0xB7, 0x38: 0xF7, 0x3B: 0xBB, 0x3C: 0xBC, 0x3D: 0xBD,
    0x3E: 0xBE, 0x3F: 0xBF, 0x60: 0x2126, 0x61: 0xC6, 0x62: 0xD0, 0x63: 0xAA, 0x64: 0x126,
    0x66: 0x132, 0x67: 0x13F, 0x68: 0x141, 0x69: 0xD8, 0x6A: 0x152, 0x6B: 0xBA, 0x6C: 0xDE,
    0x6D: 0x166, 0x6E: 0x14A, 0x6F: 0x149, 0x70: 0x138, 0x71: 0xE6, 0x72: 0x111, 0x73: 0xF0,
    0x74: 0x127, 0x75: 0x131, 0x76: 0x133, 0x77: 0x140, 0x78: 0x142, 0x79: 0xF8, 0x7A: 0x153,
    0x7B: 0xDF, 0x7C: 0xFE, 0x7D: 0x167, 0x7E: 0x14B})

greek_primary_map = {b: (0xA4 if b == 0x24 else b) for b in range(0x21, 0x41)}
greek_primary_map.update({b: 0x391 + b - 0x41 for b in range(0x41, 0x52)})
greek_primary_map.update({b: 0x3A3 + b - 0x53 for b in range(0x53, 0x5A)})
greek_primary_map.update({b: b for b in range(0x5B, 0x60)})
greek_primary_map.update({b: 0x3B1 + b - 0x61 for b in range(0x61, 0x7A)})
greek_primary_map.update({0x7B: 0x7B, 0x7C: 0x7C, 0x7D: 0x7D, 0x7E: 0xAF})
greek_primary = single(greek_primary_map)

# ISO/IEC 8859-7 as of 1987: the later euro, drachma and ypogegrammeni are absent.
greek = single(upper_half('iso8859_7', {0xA4, 0xA5, 0xAA, 0xAE, 0xD2, 0xFF}))
cyrillic = single(upper_half('iso8859_5', set()))
cyrillic_basic_map = {0xA0: 0xA0, 0xA1: 0x401, 0xAD: 0xAD, 0xF1: 0x451}
cyrillic_basic_map.update({b: 0x410 + b - 0xB0 for b in range(0xB0, 0xF0)})
cyrillic_basic = single(cyrillic_basic_map)

sup6937 = single({
    0xA0: 0xA0, 0xA1: 0xA1, 0xA2: 0xA2, 0xA3: 0xA3, 0xA5: 0xA5, 0xA7: 0xA7, 0xA8: 0xA4,
    0xA9: 0x2018, 0xAA: 0x201C, 0xAB: 0xAB, 0xAC: 0x2190, 0xAD: 0x2191, 0xAE: 0x2192,
    0xAF: 0x2193, 0xB0: 0xB0, 0xB1: 0xB1, 0xB2: 0xB2, 0xB3: 0xB3, 0xB4: 0xD7, 0xB5: 0xB5,
    0xB6: 0xB6, 0xB7: 0xB7, 0xB8: 0xF7, 0xB9: 0x2019, 0xBA: 0x201D, 0xBB: 0xBB, 0xBC: 0xBC,
    0xBD: 0xBD, 0xBE: 0xBE, 0xBF: 0xBF, 0xD0: 0x2014, 0xD1: 0xB9, 0xD2: 0xAE, 0xD3: 0xA9,
    0xD4: 0x2122, 0xD5: 0x266A, 0xD6: 0xAC, 0xD7: 0xA6, 0xDC: 0x215B, 0xDD: 0x215C,
    0xDE: 0x215D, 0xDF: 0x215E, 0xE0: 0x2126, 0xE1: 0xC6, 0xE2: 0xD0, 0xE3: 0xAA,
    0xE4: 0x126, 0xE6: 0x132, 0xE7: 0x13F, 0xE8: 0x141, 0xE9: 0xD8, 0xEA: 0x152, 0xEB: 0xBA,
    0xEC: 0xDE, 0xED: 0x166, 0xEE: 0x14A, 0xEF: 0x149, 0xF0: 0x138, 0xF1: 0xE6, 0xF2: 0x111,
    0xF3: 0xF0, 0xF4: 0x127, 0xF5: 0x131, 0xF6: 0x133, 0xF7: 0x140, 0xF8: 0x142, 0xF9: 0xF8,
    0xFA: 0x153, 0xFB: 0xDF, 0xFC: 0xFE, 0xFD: 0x167, 0xFE: 0x14B, 0xFF: 0xAD})

hebrew = single({b: 0x5D0 + b - 0xE0 for b in range(0xE0, 0xFB)})


def double_from_euc(codec, rows):
    """94x94 map (row - 1) * 94 + (column - 1) from an EUC codec's GR form."""
    m = [0] * (94 * 94)
    for r in range(1, rows + 1):
        for c in range(1, 95):
            try:
                s = bytes([0xA0 + r, 0xA0 + c]).decode(codec)
            except UnicodeDecodeError:
                continue
            assert len(s) == 1 and ord(s) < 0x10000, (codec, r, c)
            m[(r - 1) * 94 + c - 1] = ord(s)
    return m


# Loaded once: find_library runs ldconfig on every call.
libc = ctypes.CDLL(ctypes.util.find_library('c'), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
libc.iconv.restype = ctypes.c_size_t
libc.iconv_close.argtypes = [ctypes.c_void_p]


def iconv_one(charset, data):
    cd = libc.iconv_open(b'UTF-16LE', charset)
    assert cd != ctypes.c_void_p(-1).value, charset
    inb = ctypes.create_string_buffer(data, len(data))
    outb = ctypes.create_string_buffer(16)
    ip, op = ctypes.c_char_p(ctypes.addressof(inb)), ctypes.c_char_p(ctypes.addressof(outb))
    il, ol = ctypes.c_size_t(len(data)), ctypes.c_size_t(16)
    r = libc.iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol))
    libc.iconv_close(cd)
    if r == ctypes.c_size_t(-1).value or il.value:
        return None
    return outb.raw[:16 - ol.value].decode('utf-16le')


gb2312 = double_from_euc('gb2312', 87)
jis0208 = double_from_euc('euc_jp', 84)

isoir165 = list(gb2312)
# Row 8: the pinyin a with tones drawn with a script a, and six letters added.
row8 = {1: 0x1FB1, 2: 0x3AC, 3: 0x1FB0, 4: 0x1F70, 27: 0x3B1, 28: 0x1E3F, 29: 0x144,
        30: 0x148, 31: 0x1F9, 32: 0xFF47}
for c, cp in row8.items():
    isoir165[7 * 94 + c - 1] = cp
for r in list(range(10, 16)) + list(range(90, 95)):
    for c in range(1, 95):
        s = iconv_one(b'ISO-2022-CN-EXT', b'\x1b$)E\x0e' + bytes([0x20 + r, 0x20 + c]) + b'\x0f')
        if s:
            assert len(s) == 1, (r, c)
            isoir165[(r - 1) * 94 + c - 1] = ord(s)
# Row 10 is GB 1988 in two bytes; the converter leaves its g out. Row 11 holds
# the half-width forms of row 8's 32 pinyin letters, which Unicode does not
# tell apart from the full-width ones but for the g.
isoir165[9 * 94 + 70] = ord('g')
for c in range(1, 32):
    isoir165[10 * 94 + c - 1] = isoir165[7 * 94 + c - 1]
assert isoir165[10 * 94 + 31] == ord('g')


def defined_count(m):
    last = max(i for i, v in enumerate(m) if v)
    return last + 1


MARKS = {1: 0x300, 2: 0x301, 3: 0x302, 4: 0x303, 5: 0x304, 6: 0x306, 7: 0x307, 8: 0x308,
         0xA: 0x30A, 0xB: 0x327, 0xD: 0x30B, 0xE: 0x328, 0xF: 0x30C}
LETTERS = {1: 'AEIOU', 2: 'ACEILNORSUYZ', 3: 'ACEGHIJOSUWY', 4: 'AINOU', 5: 'AEIOU', 6: 'AGU',
           7: 'CEGIZ', 8: 'AEIOUY', 0xA: 'AU', 0xB: 'CGKLNRST', 0xD: 'OU', 0xE: 'AEIU',
           0xF: 'CDELNRSTZ'}


def compose(lower):
    rows = [[0] * 16 for _ in range(26)]
    for d, letters in LETTERS.items():
        for ch in letters:
            if lower:
                if d == 7 and ch == 'I':
                    continue
                ch = ch.lower()
            s = unicodedata.normalize('NFC', ch + chr(MARKS[d]))
            assert len(s) == 1, (ch, d)
            rows[ord(ch.upper()) - 0x41][d] = ord(s)
    return rows


spacing = [0] * 16
for d, cp in {2: 0xB4, 5: 0xAF, 6: 0x2D8, 7: 0x2D9, 8: 0xA8, 0xA: 0x2DA, 0xB: 0xB8, 0xD: 0x2DD,
              0xE: 0x2DB, 0xF: 0x2C7}.items():
    spacing[d] = cp


def emit(name, values, per_line=12):
    lines = ['const uint16_t %s[%d] = {' % (name, len(values))]
    for i in range(0, len(values), per_line):
        lines.append('    ' + ', '.join('0x%04X' % v for v in values[i:i + per_line]) + ',')
    lines.append('};')
    return '\n'.join(lines)


def emit_rows(name, rows):
    lines = ['const uint16_t %s[26][16] = {' % name]
    for row in rows:
        lines.append('    {' + ', '.join('0x%04X' % v for v in row) + '},')
    lines.append('};')
    return '\n'.join(lines)


def main():
    counts = {'gb2312': defined_count(gb2312), 'jis0208': defined_count(jis0208),
              'isoir165': defined_count(isoir165)}
    assert counts == {'gb2312': 8178, 'jis0208': 7808, 'isoir165': 8836}, counts
    parts = [
        '// Generated by crypto/asn1/gen_t61_tables.py; do not edit.',
        '#include "crypto/asn1/t61_internal.h"',
        emit('t61_map_ascii', ascii_set),
        emit('t61_map_primary', primary),
        emit('t61_map_supplementary', supplementary),
        emit('t61_map_greek_primary', greek_primary),
        emit('t61_map_greek', greek),
        emit('t61_map_cyrillic', cyrillic),
        emit('t61_map_cyrillic_basic', cyrillic_basic),
        emit('t61_map_6937_supplementary', sup6937),
        emit('t61_map_hebrew', hebrew),
        emit('t61_map_gb2312', gb2312[:counts['gb2312']]),
        emit('t61_map_jis0208', jis0208[:counts['jis0208']]),
        emit('t61_map_isoir165', isoir165[:counts['isoir165']]),
        emit_rows('t61_compose_upper', compose(False)),
        emit_rows('t61_compose_lower', compose(True)),
        emit('t61_spacing_diacritic', spacing, 16),
    ]
    sys.stdout.write('\n\n'.join(parts) + '\n')


if __name__ == '__main__':
    main()
