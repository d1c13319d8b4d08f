"""Reads collections back with pymongo (an independent client) and says whether they hold
the same documents, leaving out _id: as multisets, or with --in-order document by document
in the order they were inserted (by _id, which the writer gives in increasing order),
byte for byte. Either way the BSON types count (int32, int64 and double, dates, binary
subtypes).

With --shown-doubles (and --in-order), a double of the first collection also matches
the second's when the second holds it as it is shown, rounded to 15 significant digits
(what a value that went through its text keeps).

argv: [--in-order] [--shown-doubles] port, then pairs "database.collection" "database.collection".
Prints "SAME <n>" per pair and exits 0, or prints the differences and exits 1. Without
--in-order, two empty collections differ (the conversion stored nothing).
"""
import struct
import sys

from bson import decode, json_util
from bson.codec_options import CodecOptions
from bson.raw_bson import RawBSONDocument
from pymongo import MongoClient


def documents(client, name, in_order):
    database, collection = name.split(".", 1)
    if in_order:
        # Raw bytes: exact, and readable whatever the dates (Python's datetime stops at
        # years 1 and 9999).
        raw = client[database].get_collection(collection, codec_options=CodecOptions(document_class=RawBSONDocument))
        return [doc.raw for doc in raw.find({}, {"_id": 0}).sort("_id", 1)]
    return sorted(
        json_util.dumps(doc, sort_keys=True, json_options=json_util.CANONICAL_JSON_OPTIONS)
        for doc in client[database][collection].find({}, {"_id": 0}))


# Byte length of the value of each BSON element type that can be skipped by it.
FIXED = {0x01: 8, 0x07: 12, 0x08: 1, 0x09: 8, 0x0A: 0, 0x10: 4, 0x11: 8, 0x12: 8, 0x13: 16, 0x7F: 0, 0xFF: 0}


def shown_doubles(raw):
    """The document with each top-level double rounded to 15 significant digits."""
    out = bytearray(raw)
    at = 4
    while at < len(raw) - 1:
        kind = raw[at]
        end = raw.index(0, at + 1)
        at = end + 1
        if kind == 0x01:
            value = struct.unpack_from("<d", raw, at)[0]
            if value == value:  # not NaN
                struct.pack_into("<d", out, at, float("%.15g" % value))
            at += 8
        elif kind in FIXED:
            at += FIXED[kind]
        elif kind in (0x02, 0x0D, 0x0E):
            at += 4 + struct.unpack_from("<i", raw, at)[0]
        elif kind in (0x03, 0x04):
            at += struct.unpack_from("<i", raw, at)[0]
        elif kind == 0x05:
            at += 5 + struct.unpack_from("<i", raw, at)[0]
        else:
            return raw  # a type not walked here: compared as it is
    return bytes(out)


def readable(raw):
    if raw is None:
        return "(none)"
    try:
        return json_util.dumps(decode(raw), json_options=json_util.CANONICAL_JSON_OPTIONS)
    except Exception:  # a value Python cannot hold: show the bytes
        return raw.hex()


def first_difference(a, b):
    for i, (left, right) in enumerate(zip(a, b)):
        if left != right:
            return i, left, right
    return min(len(a), len(b)), None, None


def main():
    args = sys.argv[1:]
    in_order = bool(args) and args[0] == "--in-order"
    if in_order:
        args = args[1:]
    rounded = bool(args) and args[0] == "--shown-doubles"
    if rounded:
        args = args[1:]
    client = MongoClient("127.0.0.1", int(args[0]), serverSelectionTimeoutMS=10000)
    names = args[1:]
    same = True
    for left, right in zip(names[0::2], names[1::2]):
        a, b = documents(client, left, in_order), documents(client, right, in_order)
        if rounded and in_order:
            a = [x if x == y else shown_doubles(x) for x, y in zip(a, b)] + a[len(b):]
        if a == b and (a or in_order):
            print("SAME %d %s %s" % (len(a), left, right))
            continue
        same = False
        print("DIFFER %s (%d documents) %s (%d documents)" % (left, len(a), right, len(b)))
        if in_order:
            at, x, y = first_difference(a, b)
            print("  document %d: %s" % (at + 1, readable(x)))
            print("          vs: %s" % readable(y))
            continue
        for doc in sorted(set(a) - set(b))[:5]:
            print("  only in %s: %s" % (left, doc))
        for doc in sorted(set(b) - set(a))[:5]:
            print("  only in %s: %s" % (right, doc))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
