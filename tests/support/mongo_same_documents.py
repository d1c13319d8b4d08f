"""Reads collections back with pymongo (an independent client) and says whether they hold
the same documents, leaving out _id: as multisets, or with --in-order document by document
in the order they were inserted (by _id, which the writer gives in increasing order),
byte for byte. Either way the BSON types count (int32, int64 and double, dates, binary
subtypes).

argv: [--in-order] port, then pairs "database.collection" "database.collection".
Prints "SAME <n>" per pair and exits 0, or prints the differences and exits 1. Without
--in-order, two empty collections differ (the conversion stored nothing).
"""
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
    client = MongoClient("127.0.0.1", int(args[0]), serverSelectionTimeoutMS=10000)
    names = args[1:]
    same = True
    for left, right in zip(names[0::2], names[1::2]):
        a, b = documents(client, left, in_order), documents(client, right, in_order)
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
