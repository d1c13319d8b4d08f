#!/usr/bin/env bash
# The demonstration: builds the program (only `velmora`), starts a local MongoDB-compatible server
# (FerretDB on a free 127.0.0.1 port, data under $XDG_DATA_HOME/velmora/demo-server),
# and converts the sample tables of examples/data with the four saved sessions of
# examples/sessions, one of each convert type:
#   customers.uld   one table into one collection
#   big_orders.ulq  an SQL query over the tables into one collection
#   sales.uls       three tables of like structure into one collection
#   shop.ula        four tables into four collections
# It runs the program as a batch file or a scheduled task does, then prints each
# run's exit code and log (per-item totals), the bad-record files (rows the server
# refused) and a few documents read back from the server.
#
# With your own MongoDB server, give its connection string; the same sessions are
# run against it (database "velmora_demo" unless the string names one):
#   bash scripts/demo.sh mongo_uri=mongodb://user@host:27017/velmora_demo
# (the password from VELMORA_MONGO_PASSWORD rather than inside the string).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

mongo_uri=""
for arg in "$@"; do
  case "$arg" in
    mongo_uri=*) mongo_uri=${arg#mongo_uri=} ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "demo.sh: unknown argument: $arg (only mongo_uri=... is taken)" >&2; exit 2 ;;
  esac
done

bash scripts/install_deps.sh
build=${VELMORA_DEMO_BUILD:-build/release}
if [[ -z "${VELMORA_DEMO_BUILD:-}" ]]; then
  # The build folder and options of scripts/test.sh, but only the program the
  # demo runs is built (no tests, benchmarks or tools); the test command later
  # builds the rest in the same folder and reuses what was built here.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target velmora
fi
velmora="$root/$build/src/velmora"
[[ "$build" = /* ]] && velmora="$build/src/velmora"

data_home=${XDG_DATA_HOME:-$HOME/.local/share}
demo="$data_home/velmora/demo"
mkdir -p "$demo/logs" "$demo/documents"
# The demo's bad-record files go beside its logs, not into your documents folder.
export XDG_DOCUMENTS_DIR="$demo/documents"
rm -f "$demo"/logs/*.log "$demo"/documents/Velmora/*_bad.csv "$demo"/documents/Velmora/*_bad.csv.bak

server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [[ -n "$mongo_uri" ]]; then
  logon=("mongo_uri=$mongo_uri")
  [[ "$mongo_uri" =~ ^mongodb(\+srv)?://[^/]+/[^/?]+ ]] || logon+=("mongo_database=velmora_demo")
  read_uri="$mongo_uri"
else
  bash scripts/build_ferretdb.sh
  ferretdb="${VELMORA_FERRETDB:-$root/build/ferretdb/bin/ferretdb}"
  if [[ ! -x "$ferretdb" ]]; then
    echo "demo.sh: the local server (FerretDB) could not be built; give mongo_uri=... of a MongoDB server" >&2
    exit 1
  fi
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  server_dir="$data_home/velmora/demo-server"
  mkdir -p "$server_dir/data" "$server_dir/state"
  "$ferretdb" --handler=sqlite "--sqlite-url=file:$server_dir/data/" "--state-dir=$server_dir/state" \
    "--listen-addr=127.0.0.1:$port" --telemetry=disable --debug-addr=- >"$server_dir/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 150); do
    if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null; then break; fi
    if ! kill -0 "$server_pid" 2>/dev/null; then
      echo "demo.sh: the local server stopped; its log:" >&2; cat "$server_dir/server.log" >&2; exit 1
    fi
    sleep 0.2
  done
  echo "== local server: FerretDB on 127.0.0.1:$port, data in $server_dir"
  logon=("mongo_host=127.0.0.1" "mongo_port=$port" "mongo_database=velmora_demo")
  read_uri="mongodb://127.0.0.1:$port/velmora_demo"
fi

worst=0
for session in customers.uld big_orders.ulq sales.uls shop.ula; do
  log="$demo/logs/${session%.*}.log"
  echo
  echo "== velmora session=examples/sessions/$session logfile=$log dbf_database=examples/data ${logon[*]}"
  set +e
  "$velmora" "session=$root/examples/sessions/$session" "logfile=$log" "dbf_database=$root/examples/data" "${logon[@]}"
  code=$?
  set -e
  echo "-- exit code $code; the run's log:"
  sed 's/\r$//' "$log" 2>/dev/null | sed 's/^/   /' || echo "   (no log written)"
  if ((code == 1 || code == 2)); then worst=1; fi
done

echo
echo "== bad-record files (rows the server refused) in $XDG_DOCUMENTS_DIR/Velmora:"
shopt -s nullglob
bad_files=("$XDG_DOCUMENTS_DIR"/Velmora/*_bad.csv)
if ((${#bad_files[@]} == 0)); then echo "   (none)"; fi
for f in "${bad_files[@]}"; do
  echo "-- $f"
  sed -e 's/\r$//' -e '1s/^\xEF\xBB\xBF//' "$f" | head -n 5 | sed 's/^/   /'
done

echo
echo "== documents read back from the server:"
if /usr/bin/python3 -c 'import pymongo' 2>/dev/null; then
  VELMORA_READ_URI="$read_uri" /usr/bin/python3 - <<'PY'
import os
import pymongo
from bson import json_util

uri = os.environ["VELMORA_READ_URI"]
password = os.environ.get("VELMORA_MONGO_PASSWORD")
kwargs = {"serverSelectionTimeoutMS": 10000}
if password:
    kwargs["password"] = password
client = pymongo.MongoClient(uri, **kwargs)
db = client.get_default_database() if "/" in uri.split("://", 1)[1].split("?")[0] else client["velmora_demo"]
for name in ["customers", "big_orders", "sales", "shop_customers", "shop_orders", "shop_products", "shop_suppliers"]:
    coll = db[name]
    print("-- %s.%s: %d documents" % (db.name, name, coll.count_documents({})))
    for doc in coll.find({}, {"_id": 0}).limit(2):
        print("   " + json_util.dumps(doc, ensure_ascii=False, json_options=json_util.RELAXED_JSON_OPTIONS))
PY
else
  echo "   (python3-pymongo is not installed; skipped)"
fi

if ((worst)); then
  echo; echo "demo.sh: a run failed (exit code 1 or 2); see its log above" >&2
  exit 1
fi
