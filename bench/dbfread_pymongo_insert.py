#!/usr/bin/python3
"""The python3-dbfread + python3-pymongo peer of bench/client_compare.sh: reads a DBF
table (memos included) and inserts its records in batches of 1000.

    dbfread_pymongo_insert.py TABLE.dbf HOST PORT DATABASE COLLECTION
"""
import datetime
import sys

import dbfread
import pymongo


def main():
    table, host, port, database, collection = sys.argv[1:6]
    client = pymongo.MongoClient(host, int(port), serverSelectionTimeoutMS=10000)
    target = client[database][collection]
    batch = []
    count = 0
    for record in dbfread.DBF(table, load=False, char_decode_errors="replace"):
        document = dict(record)
        for key, value in document.items():
            # BSON has no date without a time.
            if isinstance(value, datetime.date) and not isinstance(value, datetime.datetime):
                document[key] = datetime.datetime(value.year, value.month, value.day)
        batch.append(document)
        if len(batch) == 1000:
            count += len(target.insert_many(batch).inserted_ids)
            batch = []
    if batch:
        count += len(target.insert_many(batch).inserted_ids)
    print(count)


if __name__ == "__main__":
    main()
