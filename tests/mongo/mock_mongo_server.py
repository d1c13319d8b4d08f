#!/usr/bin/python3
"""Wire-protocol test server for the MongoDB client tests: old and broken servers.

Usage: mock_mongo_server.py SCENARIO
Prints the loopback port it listens on, then serves one scenario until killed.
Built on mockupdb (Debian's python3-mockupdb), the test server made for driver tests.
"""
import hashlib
import struct
import sys

from bson import BSON, Binary
from mockupdb import MockupDB, OpGetMore, OpKillCursors, OpReply

SCENARIO = sys.argv[1]

WIRE = {
    "legacy": 5,       # MongoDB 3.4: OP_QUERY for everything
    "nonce": 2,        # MongoDB 2.6: no SCRAM yet
    "wrong_id": 13,
    "truncated": 13,
    "oversized": 13,
    "silent": 13,
    "hangup": 13,
    "refuse_auth": 13,
    "bad_signature": 13,
    "write_errors": 13,
    "small_messages": 13,
    "lost_write": 13,  # answers the first insert, hangs up on the second
}[SCENARIO]

server = MockupDB(port=0, auto_ismaster=False, max_wire_version=WIRE, request_timeout=3600)
server._address = ("127.0.0.1", 0)
port = server.run()
print(port, flush=True)

ITEMS = [{"_id": i, "v": "item %d" % i} for i in range(5)]
killed = []
nonce_user = "ann"
nonce_password = "secret"


def md5hex(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def raw_reply(request, response_to, body_doc, declared=None, cut=None):
    data = struct.pack("<iqii", 0, 0, 0, 1) + BSON.encode(body_doc)
    length = 16 + len(data) if declared is None else declared
    message = struct.pack("<iiii", length, 99, response_to, 1) + data
    if cut is not None:
        message = message[:cut]
    request._client.sendall(message)


def handshake(r):
    name = (getattr(r, "command_name", None) or "").lower()
    if name == "hello" and WIRE < 6:
        r.replies(ok=0, errmsg="no such cmd: hello", code=59)
        return True
    if name in ("hello", "ismaster"):
        reply = {"ismaster": True, "maxWireVersion": WIRE, "minWireVersion": 0,
                 "maxBsonObjectSize": 16777216,
                 "maxMessageSizeBytes": 4000 if SCENARIO == "small_messages" else 48000000,
                 "maxWriteBatchSize": 2 if SCENARIO in ("legacy", "write_errors", "lost_write") else 100000}
        if SCENARIO in ("refuse_auth", "bad_signature"):
            reply["saslSupportedMechs"] = ["SCRAM-SHA-256", "SCRAM-SHA-1"]
        r.replies(reply)
        return True
    return False


broken_done = False
while True:
    r = server.receives(timeout=3600)
    if r is None:
        break
    if isinstance(r, OpGetMore):
        # Batches of two from the cursor 77.
        start = 2 * (len(getattr(server, "_served", [])) + 1)
        server._served = getattr(server, "_served", []) + [start]
        batch = ITEMS[start:start + 2]
        r.replies(OpReply(*batch, cursor_id=0 if start + 2 >= len(ITEMS) else 77))
        continue
    if isinstance(r, OpKillCursors):
        killed.extend(r.cursor_ids)
        continue
    if handshake(r):
        continue
    name = getattr(r, "command_name", None) or ""
    if SCENARIO == "wrong_id":
        raw_reply(r, r.request_id + 1000, {"ok": 1})
        continue
    if SCENARIO == "truncated":
        raw_reply(r, r.request_id, {"ok": 1, "pad": "x" * 200}, cut=40)
        r.hangup()
        continue
    if SCENARIO == "oversized":
        raw_reply(r, r.request_id, {"ok": 1}, declared=0x7FFFFFF0, cut=40)
        continue
    if SCENARIO == "silent":
        continue
    if SCENARIO == "hangup":
        r.hangup()
        continue
    if SCENARIO == "refuse_auth":
        r.replies(ok=0, errmsg="Authentication failed.", code=18)
        continue
    if SCENARIO == "bad_signature":
        if name == "saslStart":
            first = bytes(r.doc["payload"]).decode()
            client_nonce = first.split("r=", 1)[1]
            server_first = "r=%sSERVERNONCE,s=%s,i=4096" % (client_nonce, "QSXCR+Q6sek8bf92")
            r.replies(ok=1, conversationId=1, done=False, payload=Binary(server_first.encode()))
        else:
            r.replies(ok=1, conversationId=1, done=True,
                      payload=Binary(b"v=rmF9pqV8S7suAoZWja4dJRkFsKQ="))
        continue
    if SCENARIO == "small_messages" and name == "insert":
        size = sum(len(BSON.encode(d)) for d in r.doc["documents"])
        r.replies(ok=1 if size < 4000 else 0, n=len(r.doc["documents"]), errmsg="message too large")
        continue
    if SCENARIO == "lost_write" and name == "insert":
        server._inserts = getattr(server, "_inserts", 0) + 1
        if server._inserts == 1:
            r.replies(ok=1, n=len(r.doc["documents"]))
        else:
            r.hangup()
        continue
    if SCENARIO == "write_errors" and name == "insert":
        docs = r.doc["documents"]
        errors = [{"index": i, "code": 11000, "errmsg": "E11000 duplicate key"}
                  for i, d in enumerate(docs) if d.get("dup")]
        r.replies(ok=1, n=len(docs) - len(errors), writeErrors=errors)
        continue
    if SCENARIO == "nonce":
        if name == "getnonce":
            r.replies(ok=1, nonce="2375531c32080ae8")
        elif name == "authenticate":
            digest = md5hex(nonce_user + ":mongo:" + nonce_password)
            good = md5hex("2375531c32080ae8" + nonce_user + digest)
            ok = r.doc.get("user") == nonce_user and r.doc.get("key") == good \
                and r.doc.get("nonce") == "2375531c32080ae8"
            r.replies(ok=1 if ok else 0, errmsg="auth failed")
        elif name == "saslStart":
            r.replies(ok=0, errmsg="no such cmd: saslStart")
        else:
            r.replies(ok=1)
        continue
    # legacy scenario
    if name == "ping":
        r.replies(ok=1)
    elif name == "insert":
        r.replies(ok=1, n=len(r.doc["documents"]))
    elif name == "killedCursors":
        r.replies(ok=1, ids=killed)
    elif name == "whereAmI":
        r.replies(ok=1, db=r.namespace)
    elif name == "fail":
        r.replies(ok=0, errmsg="no such cmd: fail")
    elif r.namespace == "test.items":
        if r.doc.get("bad"):
            r.replies(OpReply({"$err": "bad query"}, flags=2))
        else:
            r.replies(OpReply(*ITEMS[:2], cursor_id=77))
    elif r.namespace == "test.frame":
        r.replies(OpReply({"ns": r.namespace, "skip": r.num_to_skip, "ret": r.num_to_return,
                           "fields": r.fields}))
    elif r.namespace == "test.single":
        r.replies(OpReply({"_id": 1, "name": "one"}))
    elif r.namespace == "test.empty":
        r.replies(OpReply())
    else:
        r.replies(ok=0, errmsg="unexpected request %r" % (r,))
