#!/usr/bin/env python3
"""Writes the sample DBF tables of examples/data (the demo converts them).

Tables in several dialects, with memo files, dates, numbers, logicals, empty
values (which arrive as nulls), a few deleted records and a few bad rows (texts
shaped like JSON that are not JSON, which the destination refuses):

  customers      dBase III  + .dbt   200 records
  orders         FoxPro 2   + .fpt   600 records
  products       Visual FoxPro + .fpt, with null flags   60 records
  suppliers      dBase IV   + .dbt    25 records
  sales_north    HiPer-Six  + .smt   120 records  \\
  sales_south    dBase III  + .dbt   150 records   > same structure
  sales_east     dBase IV   + .dbt    90 records  /

The output is the same on every run (fixed random seed).
Run: python3 examples/make_examples.py [OUTPUT_FOLDER]   (default examples/data)
"""
import datetime
import os
import random
import struct
import sys

CP = 'cp1252'
LANG_1252 = 0x03


def enc(text):
    return text.encode(CP)


def table(version, fields, records, flags=0, deleted=(), vfp=False):
    """fields: (name, type, length, decimals[, field flags]); records: one bytes/str per field."""
    reclen = 1 + sum(f[2] for f in fields)
    data_offset = 32 + 32 * len(fields) + 1 + (263 if vfp else 0)
    today = datetime.date(2024, 5, 17)
    out = bytearray(32)
    out[0] = version
    out[1:4] = bytes([today.year - 1900, today.month, today.day])
    struct.pack_into('<IHH', out, 4, len(records), data_offset, reclen)
    out[28] = flags
    out[29] = LANG_1252
    offset = 1
    for name, ftype, length, dec, *fflags in fields:
        d = bytearray(32)
        d[0:len(name)] = name.encode('ascii')
        d[11] = ord(ftype)
        if vfp:
            struct.pack_into('<I', d, 12, offset)
        d[16] = length
        d[17] = dec
        d[18] = fflags[0] if fflags else 0
        out += d
        offset += length
    out.append(0x0D)
    if vfp:
        out += bytes(263)
    for i, rec in enumerate(records):
        out.append(ord('*') if i in deleted else ord(' '))
        for (name, ftype, length, dec, *_), value in zip(fields, rec):
            value = value if isinstance(value, bytes) else enc(value)
            if len(value) > length:
                raise ValueError('%s: %r longer than %d' % (name, value, length))
            out += value.ljust(length, b' ')
    out.append(0x1A)
    return bytes(out)


class Dbt3:
    """dBase III memo: 512-byte blocks, each memo ended by 0x1A 0x1A."""
    def __init__(self):
        self.out = bytearray(512)

    def add(self, text):
        if not text:
            return b' ' * 10
        block = len(self.out) // 512
        self.out += enc(text) + b'\x1a\x1a'
        self.out += bytes(-len(self.out) % 512)
        return str(block).rjust(10).encode()

    def bytes(self):
        struct.pack_into('<I', self.out, 0, len(self.out) // 512)
        return bytes(self.out)


class Dbt4:
    """dBase IV memo: FF FF 08 00 + length (contents + 8), 512-byte blocks."""
    def __init__(self):
        self.out = bytearray(512)

    def add(self, text):
        if not text:
            return b' ' * 10
        block = len(self.out) // 512
        data = enc(text)
        self.out += b'\xff\xff\x08\x00' + struct.pack('<I', len(data) + 8) + data
        self.out += bytes(-len(self.out) % 512)
        return str(block).rjust(10).encode()

    def bytes(self):
        struct.pack_into('<I', self.out, 0, len(self.out) // 512)
        struct.pack_into('<H', self.out, 20, 512)
        return bytes(self.out)


class Fpt:
    """FoxPro memo: 64-byte blocks, big-endian block type and length."""
    def __init__(self, binary_refs=False):
        self.out = bytearray(512)
        self.binary_refs = binary_refs

    def add(self, text):
        if not text:
            return bytes(4) if self.binary_refs else b' ' * 10
        block = len(self.out) // 64
        data = enc(text)
        self.out += struct.pack('>II', 1, len(data)) + data
        self.out += bytes(-len(self.out) % 64)
        return struct.pack('<I', block) if self.binary_refs else str(block).rjust(10).encode()

    def bytes(self):
        struct.pack_into('>I', self.out, 0, len(self.out) // 64)
        struct.pack_into('>H', self.out, 6, 64)
        return bytes(self.out)


class Smt:
    """HiPer-Six memo: 32-byte blocks; the table field holds type, length and block."""
    def __init__(self):
        self.out = bytearray(32)

    def add(self, text):
        if not text:
            return bytes(10)
        block = len(self.out) // 32
        data = enc(text)
        self.out += data
        self.out += bytes(-len(self.out) % 32)
        return struct.pack('<HII', 1, len(data), block)

    def bytes(self):
        struct.pack_into('<IH', self.out, 0, len(self.out) // 32, 32)
        self.out[8:15] = b'SIxMemo'
        return bytes(self.out)


FIRST = ['Anna', 'Bruno', 'Chloé', 'Dieter', 'Elena', 'François', 'Greta', 'Hugo', 'Inês', 'Jürgen',
         'Karin', 'Luís', 'Marta', 'Nils', 'Olga', 'Pedro', 'Quentin', 'Rosa', 'Søren', 'Tomás']
LAST = ['Müller', 'Dubois', 'García', 'Rossi', 'Nowak', 'Jensen', 'Silva', 'Novák', 'Öztürk', 'Smith',
        'Weiß', 'Fournier', 'López', 'Bianchi', 'Larsen', 'Costa', 'Horváth', 'Björk', 'Murphy', 'Peeters']
CITIES = [('Zürich', 'Switzerland'), ('Malmö', 'Sweden'), ('São Paulo', 'Brazil'), ('Köln', 'Germany'),
          ('Lyon', 'France'), ('Porto', 'Portugal'), ('Dublin', 'Ireland'), ('Brno', 'Czechia'),
          ('Gent', 'Belgium'), ('Aarhus', 'Denmark')]
WORDS = ['reliable', 'pays late', 'prefers e-mail', 'call before delivery', 'seasonal buyer', 'key account',
         'new contact', 'discount agreed', 'ships abroad', 'café owner', 'Straße closed on Mondays']
PRODUCTS = ['Oak table', 'Pine chair', 'Desk lamp', 'Book shelf', 'Wall clock', 'Coffee mug', 'Tea pot',
            'Wool rug', 'Glass vase', 'Steel pan', 'Linen towel', 'Candle set']


def date_text(d):
    return d.strftime('%Y%m%d') if d else ' ' * 8


def num(value, length, dec=0):
    if value is None:
        return ' ' * length
    return ('%*.*f' % (length, dec, value)) if dec else ('%*d' % (length, value))


def memo_text(rng):
    if rng.random() < 0.35:
        return ''
    return '; '.join(rng.sample(WORDS, rng.randint(1, 3))) + '.'


def customers(rng, out):
    memo = Dbt3()
    fields = [('CUST_ID', 'N', 6, 0), ('NAME', 'C', 30, 0), ('CITY', 'C', 20, 0), ('COUNTRY', 'C', 15, 0),
              ('SINCE', 'D', 8, 0), ('ACTIVE', 'L', 1, 0), ('BALANCE', 'N', 12, 2), ('PROFILE', 'C', 80, 0),
              ('NOTES', 'M', 10, 0)]
    rows = []
    for i in range(1, 201):
        city, country = rng.choice(CITIES)
        since = datetime.date(1995, 1, 1) + datetime.timedelta(days=rng.randint(0, 10000))
        tier = rng.choice(['bronze', 'silver', 'gold'])
        tags = rng.sample(['wholesale', 'retail', 'online', 'eu', 'export'], rng.randint(0, 2))
        profile = '{"tier": "%s", "tags": [%s]}' % (tier, ', '.join('"%s"' % t for t in tags))
        if i in (57, 143):
            profile = '{"tier": %s, "tags": [}' % tier  # not JSON: the destination refuses the row
        active = 'T' if rng.random() < 0.8 else 'F'
        if i % 13 == 0:
            active = '?'  # unknown
        rows.append((num(i, 6), '%s %s' % (rng.choice(FIRST), rng.choice(LAST)), city, country,
                     date_text(None if i % 11 == 0 else since), active,
                     num(None if i % 17 == 0 else rng.randint(-50000, 900000) / 100, 12, 2), profile,
                     memo.add(memo_text(rng))))
    write(out, 'customers.dbf', table(0x83, fields, rows, deleted=(20, 99)))
    write(out, 'customers.dbt', memo.bytes())


def orders(rng, out):
    memo = Fpt()
    fields = [('ORDER_NO', 'N', 8, 0), ('CUST_ID', 'N', 6, 0), ('ORDERED', 'D', 8, 0), ('AMOUNT', 'N', 10, 2),
              ('PAID', 'L', 1, 0), ('ITEMS', 'C', 120, 0), ('NOTE', 'M', 10, 0)]
    rows = []
    for i in range(1, 601):
        items = []
        amount = 0.0
        for _ in range(rng.randint(1, 3)):
            qty = rng.randint(1, 9)
            sku = 'P-%04d' % rng.randint(1, 60)
            items.append('{"sku": "%s", "qty": %d}' % (sku, qty))
            amount += qty * rng.randint(500, 40000) / 100
        text = '[' + ', '.join(items) + ']'
        if i in (111, 222, 333):
            text = '[{"sku": "P-0007", "qty": }]'  # not JSON
        ordered = datetime.date(2019, 1, 1) + datetime.timedelta(days=rng.randint(0, 1900))
        rows.append((num(100000 + i, 8), num(rng.randint(1, 200), 6), date_text(ordered), num(round(amount, 2), 10, 2),
                     'T' if rng.random() < 0.7 else ('F' if i % 29 else ' '), text,
                     memo.add('' if rng.random() < 0.6 else rng.choice(WORDS))))
    write(out, 'orders.dbf', table(0xF5, fields, rows, deleted=(5, 300, 301)))
    write(out, 'orders.fpt', memo.bytes())


def products(rng, out):
    memo = Fpt(binary_refs=True)
    # STOCK is nullable: bit 0 of _NullFlags marks a null.
    fields = [('PROD_ID', 'I', 4, 0), ('SKU', 'C', 10, 0), ('TITLE', 'C', 40, 0), ('PRICE', 'Y', 8, 4),
              ('STOCK', 'N', 6, 0, 0x02), ('UPDATED', 'T', 8, 0), ('DISCONT', 'L', 1, 0), ('DESCR', 'M', 4, 0),
              ('_NullFlags', '0', 1, 0, 0x05)]
    rows = []
    for i in range(1, 61):
        title = '%s %s' % (rng.choice(PRODUCTS), rng.choice(['(small)', '(large)', 'deluxe', 'classic', '']))
        price = rng.randint(199, 49999) / 100
        updated = datetime.datetime(2023, 1, 1) + datetime.timedelta(seconds=rng.randint(0, 40000000))
        jd = updated.date().toordinal() + 1721425
        ms = (updated.hour * 3600 + updated.minute * 60 + updated.second) * 1000
        null_stock = i % 7 == 0
        rows.append((struct.pack('<i', i), 'P-%04d' % i, title.strip(), struct.pack('<q', int(round(price * 10000))),
                     ' ' * 6 if null_stock else num(rng.randint(0, 500), 6),
                     struct.pack('<ii', jd, ms), 'T' if i % 9 == 0 else 'F',
                     memo.add('' if i % 4 == 0 else 'Handmade. ' + rng.choice(WORDS).capitalize() + '.'),
                     bytes([1 if null_stock else 0])))
    write(out, 'products.dbf', table(0x30, fields, rows, flags=0x02, vfp=True))
    write(out, 'products.fpt', memo.bytes())


def suppliers(rng, out):
    memo = Dbt4()
    fields = [('SUPP_ID', 'N', 5, 0), ('NAME', 'C', 40, 0), ('PHONE', 'C', 20, 0), ('RATING', 'F', 5, 1),
              ('SINCE', 'D', 8, 0), ('PREFERRED', 'L', 1, 0), ('ADDRESS', 'M', 10, 0)]
    rows = []
    for i in range(1, 26):
        city, country = rng.choice(CITIES)
        rows.append((num(i, 5), '%s %s GmbH' % (rng.choice(LAST), rng.choice(['Holz', 'Glas', 'Textil', 'Metall'])),
                     '+%d %d' % (rng.randint(30, 49), rng.randint(1000000, 9999999)),
                     num(None if i % 6 == 0 else rng.randint(10, 50) / 10, 5, 1),
                     date_text(datetime.date(2000, 1, 1) + datetime.timedelta(days=rng.randint(0, 8000))),
                     'Y' if i % 3 == 0 else 'N',
                     memo.add('Hauptstraße %d\r\n%s\r\n%s' % (rng.randint(1, 200), city, country))))
    write(out, 'suppliers.dbf', table(0x8B, fields, rows))
    write(out, 'suppliers.dbt', memo.bytes())


SALES_FIELDS = [('SALE_ID', 'N', 8, 0), ('BRANCH', 'C', 10, 0), ('SOLD', 'D', 8, 0), ('SKU', 'C', 10, 0),
                ('QTY', 'N', 5, 0), ('TOTAL', 'N', 10, 2), ('RETURNED', 'L', 1, 0), ('REMARK', 'M', 10, 0)]


def sales(rng, out, name, version, memo, count, first_id):
    rows = []
    for i in range(count):
        qty = rng.randint(1, 12)
        total = qty * rng.randint(199, 9999) / 100
        sold = datetime.date(2023, 1, 1) + datetime.timedelta(days=rng.randint(0, 500))
        qty_text = num(qty, 5)
        remark = '' if rng.random() < 0.7 else rng.choice(['gift wrap', 'paid in cash', 'loyalty card', 'returned next day'])
        rows.append((num(first_id + i, 8), name.split('_')[1].upper(), date_text(None if i % 23 == 0 else sold),
                     'P-%04d' % rng.randint(1, 60), qty_text, num(round(total, 2), 10, 2),
                     'T' if rng.random() < 0.05 else 'F', memo.add(remark)))
    write(out, name + '.dbf', table(version, SALES_FIELDS, rows, deleted=(3,)))
    ext = {Smt: '.smt', Dbt3: '.dbt', Dbt4: '.dbt'}[type(memo)]
    write(out, name + ext, memo.bytes())


def write(folder, name, data):
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'data')
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20240517)
    customers(rng, out)
    orders(rng, out)
    products(rng, out)
    suppliers(rng, out)
    sales(rng, out, 'sales_north', 0xE5, Smt(), 120, 1000)
    sales(rng, out, 'sales_south', 0x83, Dbt3(), 150, 2000)
    sales(rng, out, 'sales_east', 0x8B, Dbt4(), 90, 3000)
    print('sample tables written to', out)


if __name__ == '__main__':
    main()
