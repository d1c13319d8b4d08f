#!/usr/bin/env python3
"""Writes the small DBF fixtures of this folder (cases the shared corpus lacks).

Run from this folder: python3 generate_fixtures.py
"""
import struct


def header(version, fields, records, lang=0, flags=0, deleted=()):
    reclen = 1 + sum(f[2] for f in fields)
    data_offset = 32 + 32 * len(fields) + 1
    out = bytearray(32)
    out[0] = version
    out[1:4] = bytes([124, 1, 1])
    struct.pack_into('<IHH', out, 4, len(records), data_offset, reclen)
    out[28] = flags
    out[29] = lang
    for name, ftype, length, dec, *fflags in fields:
        d = bytearray(32)
        d[0:len(name)] = name.encode('ascii')
        d[11] = ord(ftype)
        d[16] = length
        d[17] = dec
        d[18] = fflags[0] if fflags else 0
        out += d
    out.append(0x0D)
    for i, rec in enumerate(records):
        out.append(ord('*') if i in deleted else ord(' '))
        for (name, ftype, length, dec, *_), value in zip(fields, rec):
            value = value if isinstance(value, bytes) else value.encode('latin-1')
            out += value.ljust(length, b' ')[:length]
    out.append(0x1A)
    return bytes(out)


def write(name, data):
    with open(name, 'wb') as f:
        f.write(data)


def smt(memos, block=32):
    out = bytearray(block)
    refs = []
    for m in memos:
        refs.append((len(m), len(out) // block))
        out += m
        if len(out) % block:
            out += bytes(block - len(out) % block)
    struct.pack_into('<IH', out, 0, len(out) // block, block)
    out[8:15] = b'SIxMemo'
    return bytes(out), refs


def dbt4(memos, block=512):
    out = bytearray(block)
    refs = []
    for m in memos:
        refs.append(len(out) // block)
        out += b'\xff\xff\x08\x00' + struct.pack('<I', len(m) + 8) + m
        if len(out) % block:
            out += bytes(block - len(out) % block)
    struct.pack_into('<I', out, 0, len(out) // block)
    struct.pack_into('<H', out, 20, block)
    return bytes(out), refs


# HiPer-Six table with an .SMT memo: the table field carries length and block.
memo, refs = smt([b'First note', b'', b'A longer note that runs across two blocks of 32 bytes.'])
six_ref = lambda r: struct.pack('<HII', 1, r[0], r[1])
write('hipersix.smt', memo)
write('hipersix.dbf', header(0xE5, [('NAME', 'C', 10, 0), ('NOTE', 'M', 10, 0)],
                             [('Alpha', six_ref(refs[0])), ('Beta', bytes(10)), ('Gamma', six_ref(refs[2]))]))

# dBase IV SQL table versions (0x43, 0x63) and memo versions (0xCB, 0xFB).
plain = [('CODE', 'C', 4, 0), ('QTY', 'N', 5, 0), ('PRICE', 'N', 7, 2), ('DAY', 'D', 8, 0)]
rows = [('A1', '   12', '  19.99', '20240229'), ('B2', '    0', '   0.50', '        ')]
write('version43.dbf', header(0x43, plain, rows, lang=0x1B))
write('version63.dbf', header(0x63, plain, rows, lang=0x1B))
memo, refs = dbt4([b'memo of the first record', b'second'])
memo_fields = plain + [('NOTE', 'M', 10, 0)]
memo_rows = [r + (str(b).rjust(10),) for r, b in zip(rows, refs)]
write('versionCB.dbf', header(0xCB, memo_fields, memo_rows, lang=0x1B))
write('versionCB.dbt', memo)
write('versionFB.dbf', header(0xFB, memo_fields, memo_rows, lang=0x1B))
write('versionFB.dbt', memo)

# Visual FoxPro table with a P (picture) field, which the reader refuses.
write('picture.dbf', header(0x30, [('NAME', 'C', 8, 0), ('PHOTO', 'P', 4, 0)],
                            [('Alpha', b'\x00\x00\x00\x00')], lang=0x03))

# The two DOS code pages that iconv lacks.
write('mazovia.dbf', header(0x03, [('WORD', 'C', 12, 0)],
                            [(b'\x86\x8d\x91\x92\xa4\xa2\x9e\xa6\xa7',), (b'\x9c\xa2d\xa7',)], lang=0x69))
write('kamenicky.dbf', header(0x03, [('WORD', 'C', 12, 0)],
                              [(b'\x9e\x85\x89\x87',), (b'P\xa9\x84l\x88\x91ou\x87k\xa0',)], lang=0x68))
