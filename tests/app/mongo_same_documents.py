"""Reads collections back with pymongo (an independent client) and says whether they hold
the same documents, as multisets, leaving out _id.

argv: port, then pairs "database.collection" "database.collection".
Prints "SAME <n>" per pair and exits 0, or prints the differences and exits 1.
"""
import sys

from bson import json_util
from pymongo import MongoClient


def documents(client, name):
    database, collection = name.split(".", 1)
    return sorted(
        json_util.dumps(doc, sort_keys=True, json_options=json_util.CANONICAL_JSON_OPTIONS)
        for doc in client[database][collection].find({}, {"_id": 0}))


def main():
    client = MongoClient("127.0.0.1", int(sys.argv[1]), serverSelectionTimeoutMS=10000)
    names = sys.argv[2:]
    same = True
    for left, right in zip(names[0::2], names[1::2]):
        a, b = documents(client, left), documents(client, right)
        if a == b and a:
            print("SAME %d %s %s" % (len(a), left, right))
            continue
        same = False
        print("DIFFER %s (%d documents) %s (%d documents)" % (left, len(a), right, len(b)))
        for doc in sorted(set(a) - set(b))[:5]:
            print("  only in %s: %s" % (left, doc))
        for doc in sorted(set(b) - set(a))[:5]:
            print("  only in %s: %s" % (right, doc))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
