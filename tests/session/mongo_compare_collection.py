"""Reads a collection back with pymongo (an independent client) and compares it, as a
multiset of documents, with rows printed by `velmora-dbf rows --format jsonl`.

argv[1] is a JSON spec:
  {"port": N, "db": "...", "coll": "...",
   "sources": [{"rows": "file.jsonl", "map": {"NAME": "name"} or null (all columns),
                "skip": 0, "limit": 0, "where": "python expression over r" or "",
                "keep_id": false, "json": ["COLUMN"] (columns whose JSON-shaped text,
                starting with "{" or "[", the writer stores as an embedded document or
                array; a row whose such text is not JSON is refused; optional)}]}
Prints "MATCH <n>" and exits 0, or prints the differences and exits 1.
"""
import base64
import datetime
import json
import sys

from pymongo import MongoClient


def canon(value):
    if isinstance(value, bool):
        return "bool:%s" % value
    if isinstance(value, int):
        return "int:%d" % value
    if isinstance(value, float):
        return "float:%r" % value
    if isinstance(value, datetime.datetime):
        return "date:" + value.replace(tzinfo=None).isoformat(timespec="milliseconds")
    if isinstance(value, (bytes, bytearray)):
        return "bin:" + bytes(value).hex()
    if isinstance(value, dict) and "$binary" in value:
        return "bin:" + base64.b64decode(value["$binary"]["base64"]).hex()
    if isinstance(value, dict) and "$date" in value:
        text = value["$date"].replace("Z", "")
        return "date:" + datetime.datetime.fromisoformat(text).isoformat(timespec="milliseconds")
    if isinstance(value, str):
        return "str:" + value
    return "json:" + json.dumps(value, sort_keys=True, default=str)


def doc_text(pairs):
    return json.dumps(sorted(pairs), ensure_ascii=False)


def main():
    spec = json.loads(sys.argv[1])
    client = MongoClient("127.0.0.1", spec["port"], directConnection=True, serverSelectionTimeoutMS=5000)
    found = []
    for doc in client[spec["db"]][spec["coll"]].find({}):
        keep_id = any(s.get("keep_id") for s in spec["sources"])
        found.append(doc_text([(k, canon(v)) for k, v in doc.items() if keep_id or k != "_id"]))
    expected = []
    for source in spec["sources"]:
        with open(source["rows"], encoding="utf-8") as f:
            rows = [json.loads(line) for line in f if line.strip()]
        where = source.get("where") or ""
        if where:
            rows = [r for r in rows if eval(where, {}, {"r": r})]
        rows = rows[source.get("skip", 0):]
        if source.get("limit"):
            rows = rows[:source["limit"]]
        for r in rows:
            mapping = source.get("map") or {k: k for k in r}
            pairs = []
            refused = False
            for column, field in mapping.items():
                value = r.get(column)
                if value is None or value == "":
                    continue
                if column in source.get("json", []) and isinstance(value, str) and value.lstrip()[:1] in ("{", "["):
                    try:
                        value = json.loads(value)
                    except ValueError:
                        refused = True
                        break
                pairs.append((field, canon(value)))
            if not refused:
                expected.append(doc_text(pairs))
    found.sort()
    expected.sort()
    if found == expected:
        print("MATCH %d" % len(found))
        return 0
    print("FOUND %d EXPECTED %d" % (len(found), len(expected)))
    for line in sorted(set(found) - set(expected)):
        print("only in collection: " + line)
    for line in sorted(set(expected) - set(found)):
        print("only in rows: " + line)
    return 1


if __name__ == "__main__":
    sys.exit(main())
