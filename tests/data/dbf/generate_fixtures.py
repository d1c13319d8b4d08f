#!/usr/bin/env python3
"""Writes the small DBF fixtures of this folder (cases the shared corpus lacks)
and the seed inputs of the DBF fuzz target (each table, followed by the marker
"VLMEMO\\0\\0" and its memo file when it has one).

Run from this folder: python3 generate_fixtures.py
"""
import os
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


def fpt(memos, block=64):
    out = bytearray(512)
    refs = []
    for kind, m in memos:
        refs.append(len(out) // block)
        out += struct.pack('>II', kind, len(m)) + m
        if len(out) % block:
            out += bytes(block - len(out) % block)
    struct.pack_into('>I', out, 0, len(out) // block)
    struct.pack_into('>H', out, 6, block)
    return bytes(out), refs


def header7(version, fields, records, driver=b'DBWINUS0'):
    reclen = 1 + sum(f[2] for f in fields)
    data_offset = 68 + 48 * len(fields) + 1
    out = bytearray(68)
    out[0] = version
    out[1:4] = bytes([124, 1, 1])
    struct.pack_into('<IHH', out, 4, len(records), data_offset, reclen)
    out[32:32 + len(driver)] = driver
    for name, ftype, length, dec in fields:
        d = bytearray(48)
        d[0:len(name)] = name.encode('ascii')
        d[32] = ord(ftype)
        d[33] = length
        d[34] = dec
        out += d
    out.append(0x0D)
    for rec in records:
        out.append(ord(' '))
        for (name, ftype, length, dec), value in zip(fields, rec):
            out += value.ljust(length, b' ')[:length]
    out.append(0x1A)
    return bytes(out)


# Visual FoxPro with null flags, variable-length fields and an FPT memo.
memo, refs = fpt([(1, b'text memo'), (0, b'\x89PNG\r\n\x1a\n')])
vfp_fields = [('NAME', 'C', 8, 0), ('NICK', 'V', 6, 0, 0x02), ('QTY', 'N', 5, 0, 0x02), ('ID', 'I', 4, 0, 0x0C),
              ('PRICE', 'Y', 8, 4), ('SEEN', 'T', 8, 0), ('RATIO', 'B', 8, 2), ('OK', 'L', 1, 0),
              ('NOTE', 'M', 4, 0), ('PIC', 'G', 4, 0), ('RAW', 'Q', 4, 0), ('_NullFlags', '0', 1, 0, 0x05)]
vfp_rows = [
    ('Alpha', b'ab\0\0\0\x02', '   12', struct.pack('<i', 1), struct.pack('<q', 104121241),
     struct.pack('<ii', 2459216, 43200499), struct.pack('<d', 0.25), 'T', struct.pack('<I', refs[0]),
     struct.pack('<I', refs[1]), b'\x01\x02\x00\x02', bytes([0x09])),
    ('Beta', b'abcdef', '     ', struct.pack('<i', 2), struct.pack('<q', -5), bytes(8), struct.pack('<d', -1.5),
     'F', bytes(4), bytes(4), b'\x01\x02\x03\x04', bytes([0x04])),
]
vfp = header(0x30, vfp_fields, vfp_rows, lang=0x03, flags=0x02)
write('vfp.dbf', vfp)
write('vfp.fpt', memo)

# Visual FoxPro values at the edges of their types, each field nullable: NaN and
# infinities in a double, the extremes of currency, dates and date-times before 1970
# and after 2038, every logical, blank values and nulls, empty, text and binary memos.
def vfp_datetime(year, month, day, ms=0):
    import datetime
    return struct.pack('<ii', datetime.date(year, month, day).toordinal() + 1721425, ms)


edge_memo, edge_refs = fpt([(1, b'text memo'), (1, b''), (0, b'\x00\x01\xfe\xff bytes'), (1, b'caf\xe9')])
edge_fields = [('ID', 'I', 4, 0), ('AMOUNT', 'Y', 8, 4, 0x02), ('RATIO', 'B', 8, 2, 0x02), ('BORN', 'D', 8, 0, 0x02),
               ('SEEN', 'T', 8, 0, 0x02), ('OK', 'L', 1, 0, 0x02), ('QTY', 'N', 10, 3, 0x02),
               ('NOTE', 'M', 4, 0, 0x02), ('BLOB', 'W', 4, 0, 0x02), ('_NullFlags', '0', 1, 0, 0x05)]
memo_ref = lambda i: struct.pack('<I', edge_refs[i])
edge_rows = [
    (struct.pack('<i', 1), struct.pack('<q', 12345678), struct.pack('<d', float('nan')), '19000101',
     vfp_datetime(1900, 1, 1, 1), 'T', '    12.345', memo_ref(0), memo_ref(2), b'\x00'),
    (struct.pack('<i', -2147483647), struct.pack('<q', -9223372036854775807), struct.pack('<d', float('inf')),
     '19691231', vfp_datetime(1969, 12, 31, 86399999), 'F', '    -0.500', memo_ref(1), bytes(4), b'\x00'),
    (struct.pack('<i', 2147483647), struct.pack('<q', 9223372036854775807), struct.pack('<d', float('-inf')),
     '20380120', vfp_datetime(2038, 1, 19, 11648000), '?', '          ', bytes(4), memo_ref(2), b'\x00'),
    (struct.pack('<i', 4), bytes(8), bytes(8), '        ', bytes(8), ' ', '          ', bytes(4), bytes(4), b'\xff'),
    (struct.pack('<i', 5), struct.pack('<q', -1), struct.pack('<d', -0.0), '99991231', vfp_datetime(2100, 2, 28, 43200000),
     'y', '9999999.99', memo_ref(3), bytes(4), b'\x00'),
    (struct.pack('<i', 6), struct.pack('<q', 0), struct.pack('<d', 1e308), '        ', bytes(8), 'n', '     0.001',
     bytes(4), bytes(4), b'\x00'),
]
write('vfpedges.dbf', header(0x30, edge_fields, edge_rows, lang=0x03, flags=0x02))
write('vfpedges.fpt', edge_memo)

# Values a reader cannot take as their type: a number with letters, a month 13, a date
# cut short, a logical that is no logical letter, between values that read well.
write('badvalues.dbf', header(0x03, [('NAME', 'C', 6, 0), ('QTY', 'N', 6, 2), ('DAY', 'D', 8, 0), ('OK', 'L', 1, 0)],
                              [('good', '  1.50', '20240229', 'T'), ('qty', '12ab34', '20240101', 'F'),
                               ('month', '  2.00', '20231345', 'Y'), ('short', '  3.00', '2023', 'N'),
                               ('ok', '  4.00', '19991231', 'x'), ('last', ' -0.25', '        ', '?')]))

# dBase VII with its own integer, ordered double and timestamp forms.
def ordered(d):
    bits = struct.unpack('>Q', struct.pack('>d', d))[0]
    bits = bits | (1 << 63) if d >= 0 else bits ^ 0xFFFFFFFFFFFFFFFF
    return struct.pack('>Q', bits)


def timestamp(days_from_0001, ms):
    return struct.pack('>d', float((days_from_0001 + 1) * 86400000 + ms))


memo7, refs7 = dbt4([b'seventh memo'])
db7_fields = [('ID', '+', 4, 0), ('COUNT', 'I', 4, 0), ('RATIO', 'O', 8, 0), ('WHEN', '@', 8, 0),
              ('NAME', 'C', 6, 0), ('NOTE', 'M', 10, 0)]
db7_rows = [(b'\x80\x00\x00\x01', b'\x7f\xff\xff\xff', ordered(-2.25), timestamp(737474, 73220000), b'Alpha',
             str(refs7[0]).rjust(10).encode()),
            (b'\x80\x00\x00\x02', bytes(4), ordered(1.5), bytes(8), b'Beta', b' ' * 10)]
write('dbase7.dbf', header7(0x8C, db7_fields, db7_rows))
write('dbase7.dbt', memo7)

# dBase III with a DBT memo across blocks.
memo3 = bytearray(512)
memo3 += b'x' * 700 + b'\x1a\x1a'
memo3 += bytes(512 - len(memo3) % 512)
struct.pack_into('<I', memo3, 0, len(memo3) // 512)
write('dbase3.dbt', bytes(memo3))
write('dbase3.dbf', header(0x83, [('NAME', 'C', 6, 0), ('NOTE', 'M', 10, 0), ('DAY', 'D', 8, 0), ('OK', 'L', 1, 0)],
                           [('One', '         1', '20211231', 'T'), ('Two', '', '', '?')], deleted=(1,)))

# Character fields longer than 255 bytes: the high byte of the length is the
# decimal count (300 = 44 + 256 * 1), which the record length confirms.
def raw_header(version, fields, records, lang=0, flags=0, reclen=None, count=None, data_offset=None,
               end_mark=True, tail=b''):
    """Like header(), with every header number given or computed: fields are
    (name bytes, letter, stored length byte, decimal count, record width)."""
    width = 1 + sum(f[4] for f in fields)
    out = bytearray(32)
    out[0] = version
    out[1:4] = bytes([124, 1, 1])
    struct.pack_into('<IHH', out, 4, len(records) if count is None else count,
                     32 + 32 * len(fields) + 1 if data_offset is None else data_offset,
                     width if reclen is None else reclen)
    out[28] = flags
    out[29] = lang
    for name, ftype, length, dec, _ in fields:
        d = bytearray(32)
        d[0:len(name)] = name
        d[11] = ord(ftype)
        d[16] = length
        d[17] = dec
        out += d
    out.append(0x0D)
    for rec in records:
        out += rec
    if end_mark:
        out.append(0x1A)
    out += tail
    return bytes(out)


def record(*values, deleted=False):
    return (b'*' if deleted else b' ') + b''.join(values)


long_text = ('Long ' * 60).encode()  # 300 bytes
write('longchar.dbf', raw_header(0x03, [(b'CODE', 'C', 4, 0, 4), (b'BODY', 'C', 44, 1, 300), (b'QTY', 'N', 5, 0, 5)],
                                 [record(b'A1  ', long_text, b'   12'),
                                  record(b'B2  ', b'short'.ljust(300), b'    7')]))
# A stray decimal count on a character field whose lengths add up without it.
write('straydecimals.dbf', raw_header(0x03, [(b'CODE', 'C', 4, 2, 4), (b'QTY', 'N', 5, 0, 5)],
                                      [record(b'A1  ', b'   12')]))

# FoxPro 2 general and picture fields of ten bytes: memo block numbers in digits.
memo, refs = fpt([(2, b'\xd0\xcf\x11\xe0OLE object'), (0, b'\x89PNG\r\n\x1a\npicture')])
fox_fields = [(b'NAME', 'C', 6, 0, 6), (b'OBJ', 'G', 10, 0, 10), (b'PIC', 'P', 10, 0, 10)]
write('foxgeneral.fpt', memo)
write('foxgeneral.dbf', raw_header(0xF5, fox_fields, [
    record(b'Alpha ', str(refs[0]).rjust(10).encode(), str(refs[1]).rjust(10).encode()),
    record(b'Beta  ', b' ' * 10, b'         0')], lang=0x03, flags=0x02))
# The same in a Visual FoxPro table.
write('vfpgeneral.fpt', memo)
write('vfpgeneral.dbf', raw_header(0x30, fox_fields, [
    record(b'Alpha ', str(refs[0]).rjust(10).encode(), str(refs[1]).rjust(10).encode()),
    record(b'Beta  ', b' ' * 10, b'         0')], lang=0x03, flags=0x02))

# A text memo that holds bytes (a resource table's data): NUL bytes inside.
memo, refs = fpt([(1, b'plain text'), (1, b'RES\x00\x01\x02\xff\x00data')])
write('binarymemo.fpt', memo)
write('binarymemo.dbf', raw_header(0xF5, [(b'ID', 'C', 3, 0, 3), (b'DATA', 'M', 10, 0, 10)], [
    record(b'one', str(refs[0]).rjust(10).encode()),
    record(b'two', str(refs[1]).rjust(10).encode())], lang=0x03, flags=0x02))

# No language driver: Cyrillic field names and text in code page 866, read
# right only with a code page from the logon; the same words in 1251 with a
# ".cpg" file beside the table; and Windows-1252 text that names no code page.
names866 = 'ИМЯ'.encode('cp866')
write('cp866.dbf', raw_header(0x03, [(names866, 'C', 12, 0, 12), (b'QTY', 'N', 3, 0, 3)],
                              [record('Москва'.encode('cp866').ljust(12), b'  1'),
                               record('Ёлка'.encode('cp866').ljust(12), b'  2')]))
write('cpg1251.dbf', raw_header(0x03, [('ИМЯ'.encode('cp1251'), 'C', 12, 0, 12)],
                                [record('Москва'.encode('cp1251').ljust(12))]))
with open('cpg1251.cpg', 'w') as f:
    f.write('1251\n')
write('nocodepage.dbf', raw_header(0x03, [(b'WORD', 'C', 8, 0, 8)],
                                   [record('Café'.encode('cp1252').ljust(8)), record(b'plain   ')]))

# A field of a type letter no dialect has, between two good ones.
write('unknowntype.dbf', raw_header(0x03, [(b'NAME', 'C', 5, 0, 5), (b'ODD', '7', 4, 0, 4), (b'QTY', 'N', 3, 0, 3)],
                                    [record(b'Alpha', b'\x01\x02AB', b'  5')]))

# Header counts that disagree with the file: two counted, four there; four
# counted, two and a half there (a writer that died in the middle of a record).
rows4 = [record(w.encode().ljust(4)) for w in ('one', 'two', 'thr', 'fou')]
write('countmore.dbf', raw_header(0x03, [(b'WORD', 'C', 4, 0, 4)], rows4, count=2))
write('countfewer.dbf', raw_header(0x03, [(b'WORD', 'C', 4, 0, 4)], rows4[:2] + [b' th'], count=4,
                                   end_mark=False))

# Headers that cannot be right: a header length that cuts the descriptors, a
# record length the fields do not fill, and the one-byte slips some writers make.
three = [(b'A', 'C', 3, 0, 3), (b'B', 'C', 3, 0, 3), (b'C', 'N', 2, 0, 2)]
row3 = record(b'abc', b'def', b' 1')
write('shortheader.dbf', raw_header(0x03, three, [row3], data_offset=65))
write('widerecord.dbf', raw_header(0x03, three, [row3 + b'\0' * 12], reclen=21))
write('onebytemore.dbf', raw_header(0x03, three, [row3 + b' ', row3 + b' '], reclen=10))
write('onebyteless.dbf', raw_header(0x03, three, [row3, row3], reclen=8))

# dBase III with a DBT memo and a float field (dBase IV and later writers put F fields
# in 0x83 tables): the memo is the table's .dbt, not a Visual FoxPro .fpt.
memo3f = bytearray(512)
memo3f += b'first note\x1a'
memo3f += bytes(512 - len(memo3f) % 512)
memo3f += b'second note\x1a'
memo3f += bytes(512 - len(memo3f) % 512)
struct.pack_into('<I', memo3f, 0, len(memo3f) // 512)
write('dbase3float.dbt', bytes(memo3f))
write('dbase3float.dbf', header(0x83, [('NAME', 'C', 6, 0), ('AMOUNT', 'F', 10, 2), ('NOTE', 'M', 10, 0)],
                                [('One', '     12.50', '         1'), ('Two', '     -0.25', '         2'),
                                 ('Three', '', '')]))

# Visual FoxPro with memo fields and an FPT beside it whose header does not announce
# it (flag byte 28 left 0), the memo file named in lower case beside an upper-case table.
memo, refs = fpt([(1, b'unannounced memo'), (1, b'second')])
write('vfpnoflag.fpt', memo)
write('VFPNOFLAG.DBF', header(0x30, [('NAME', 'C', 6, 0), ('NOTE', 'M', 4, 0)],
                              [('Alpha', struct.pack('<I', refs[0])), ('Beta', struct.pack('<I', refs[1])),
                               ('Gamma', bytes(4))], lang=0x03, flags=0x00))

# A compound index (.CDX) for small tables: a tag directory and, for each tag, a tree
# of one leaf node whose keys leave out the leading bytes they share with the key
# before and their trailing blanks (zero bytes for keys that are not text).
def cdx_leaf(out, entries, keylen, fill):
    node = len(out)
    out += bytes(512)
    used, free_end, previous = 24, 512, None
    for key, recno in sorted(entries):
        assert len(key) == keylen
        dup = 0
        if previous is not None:
            while dup < keylen and key[dup] == previous[dup]:
                dup += 1
        trail = 0
        while trail < keylen - dup and key[keylen - 1 - trail] == fill:
            trail += 1
        stored = keylen - dup - trail
        free_end -= stored
        assert used + 5 <= free_end, 'the keys do not fit one node'
        out[node + free_end:node + free_end + stored] = key[dup:dup + stored]
        out[node + used:node + used + 5] = (recno | dup << 24 | trail << 32).to_bytes(5, 'little')
        used += 5
        previous = key
    # A leaf (2) that is the root (1), without siblings; its free bytes; the masks and
    # bit counts of record number, duplicate and trailing counts; the entry size.
    struct.pack_into('<HHiiHI', out, node, 3, len(entries), -1, -1, free_end - used, 0x00FFFFFF)
    out[node + 18:node + 24] = bytes([0xFF, 0xFF, 24, 8, 8, 5])
    return node


def cdx_header(out, at, root, keylen, options, expression=b'', condition=b''):
    struct.pack_into('<II', out, at, root, 0)
    struct.pack_into('<HBB', out, at + 12, keylen, options, 1)
    struct.pack_into('<HH', out, at + 504, len(expression) + 1, len(condition) + 1)
    struct.pack_into('<H', out, at + 510, len(expression) + 1)
    out[at + 512:at + 512 + len(expression)] = expression
    start = at + 512 + len(expression) + 1
    out[start:start + len(condition)] = condition


def cdx(tags):
    """tags: (name, expression, key length, fill byte, [(key bytes, record number)])."""
    out = bytearray(1024)
    headers = []
    for _ in tags:
        headers.append(len(out))
        out += bytes(1024)
    directory = []
    for at, (name, expression, keylen, fill, entries) in zip(headers, tags):
        cdx_header(out, at, cdx_leaf(out, entries, keylen, fill), keylen, 0x60, expression)
        directory.append((name.ljust(10), at))
    cdx_header(out, 0, cdx_leaf(out, directory, 10, ord(' ')), 10, 0xE0)
    return bytes(out)


# Visual FoxPro with a production index (tags of one field each and one of two fields
# together), a memo, and a deleted record.
memo, refs = fpt([(1, b'first note'), (1, b'third note')])
indexed_rows = [(1, b'Anna', refs[0]), (2, b'Boris', 0), (3, b'Clara', refs[1]), (4, b'Anna', 0)]
write('vfpindexed.fpt', memo)
write('vfpindexed.dbf', header(0x30, [('ID', 'I', 4, 0), ('NAME', 'C', 10, 0), ('NOTE', 'M', 4, 0)],
                               [(struct.pack('<i', i), n, struct.pack('<I', r)) for i, n, r in indexed_rows],
                               lang=0x03, flags=0x03, deleted=(1,)))
integer_key = lambda i: struct.pack('>I', i ^ 0x80000000)
write('vfpindexed.cdx', cdx([
    (b'ID', b'ID', 4, 0, [(integer_key(i), recno) for recno, (i, n, r) in enumerate(indexed_rows, 1)]),
    (b'NAME', b'NAME', 10, ord(' '), [(n.ljust(10), recno) for recno, (i, n, r) in enumerate(indexed_rows, 1)]),
    (b'IDNAME', b'STR(ID)+NAME', 20, ord(' '),
     [(str(i).rjust(10).encode() + n.ljust(10), recno) for recno, (i, n, r) in enumerate(indexed_rows, 1)]),
]))

# Seeds of the fuzz target.
seeds = os.path.join('..', '..', '..', 'fuzz', 'corpus', 'dbf_table_fuzz')
if os.path.isdir(seeds):
    for table, memo_name in [('hipersix.dbf', 'hipersix.smt'), ('version43.dbf', None), ('versionCB.dbf', 'versionCB.dbt'),
                             ('picture.dbf', None), ('mazovia.dbf', None), ('vfp.dbf', 'vfp.fpt'), ('vfpedges.dbf', 'vfpedges.fpt'), ('badvalues.dbf', None),
                             ('dbase7.dbf', 'dbase7.dbt'), ('dbase3.dbf', 'dbase3.dbt'),
                             ('longchar.dbf', None), ('foxgeneral.dbf', 'foxgeneral.fpt'),
                             ('binarymemo.dbf', 'binarymemo.fpt'), ('unknowntype.dbf', None),
                             ('countmore.dbf', None), ('countfewer.dbf', None), ('shortheader.dbf', None),
                             ('widerecord.dbf', None), ('onebytemore.dbf', None), ('onebyteless.dbf', None),
                             ('dbase3float.dbf', 'dbase3float.dbt'), ('VFPNOFLAG.DBF', 'vfpnoflag.fpt')]:
        data = open(table, 'rb').read()
        if memo_name:
            data += b'VLMEMO\0\0' + open(memo_name, 'rb').read()
        write(os.path.join(seeds, table[:-4]), data)
