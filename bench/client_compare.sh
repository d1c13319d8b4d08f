#!/usr/bin/env bash
# Side-by-side client capacity and end-to-end speed of Velmora and its peers, in one run:
#   bench/client_compare.sh [BUILD_DIR] [WORK_DIR] [RECORDS]
# 1. Into the sink (bench/mongo_sink, which keeps nothing) at reply delays of 0, 5 and
#    20 ms: `velmora` converting a generated dBase III table (character, numeric, date,
#    logical fields and two memos; bench/dbf_rows_bench --generate), mongoimport with 1
#    and 4 insertion workers reading the same rows as JSON lines (`velmora-dbf rows`),
#    and python3-dbfread + python3-pymongo (bench/dbfread_pymongo_insert.py).
# 2. End to end into a local FerretDB (SQLite backend, loopback port, data in WORK_DIR):
#    `velmora` against mongoimport with 4 workers.
# Velmora runs with 1, 2 and 4 connections (insert_workers=; VELMORA_WORKERS chooses).
# Each line: rows per second (the records not marked deleted / wall clock), wall clock, peak RSS of the client.
# BUILD_DIR holds src/velmora, tools/velmora-dbf/velmora-dbf, bench/mongo_sink and
# bench/dbf_rows_bench (a plain optimised build). mongoimport comes from
# scripts/build_peers.sh (build/peers/mongoimport, or MONGOIMPORT=...); FerretDB from
# VELMORA_FERRETDB or build/ferretdb/bin/ferretdb (scripts/build_ferretdb.sh). A peer
# that is missing is reported as such and left out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
work=${2:-/tmp/velmora-client-compare}
records=${3:-200000}
velmora=$build/src/velmora
tool=$build/tools/velmora-dbf/velmora-dbf
sink=$build/bench/mongo_sink
gen=$build/bench/dbf_rows_bench
mongoimport=${MONGOIMPORT:-$root/build/peers/mongoimport}
ferretdb=${VELMORA_FERRETDB:-$root/build/ferretdb/bin/ferretdb}
python=/usr/bin/python3  # Debian's, which has python3-dbfread and python3-pymongo
delays=${DELAYS:-0 5 20}
# Connections Velmora sends each collection's batches over (insert_workers=).
velmora_workers=${VELMORA_WORKERS:-1 2 4}

mkdir -p "$work"
work=$(cd "$work" && pwd)
# Velmora's settings and logs stay in the work folder.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

table=$("$gen" --generate "$work" "$records" dbase3)
name=$(basename "$table" .dbf)
jsonl=$work/$name.jsonl
"$tool" rows --format jsonl "$table" > "$jsonl"
cat "${table%.dbf}".* > /dev/null  # page cache
# The rows are the records not marked deleted (the generator marks a few).
rows=$(wc -l < "$jsonl")

# measure LABEL COMMAND...: runs the command, prints rows/s, wall clock and peak RSS.
measure() {
  local label=$1 log out wall seconds rss
  shift
  log=$(mktemp)
  out=$(mktemp)
  if /usr/bin/time -v "$@" > "$out" 2> "$log"; then
    wall=$(grep 'Elapsed (wall clock)' "$log" | awk '{print $NF}')
    seconds=$(echo "$wall" | awk -F: '{s=0; for (i=1;i<=NF;i++) s=s*60+$i; print s}')
    rss=$(grep 'Maximum resident set size' "$log" | awk '{print $NF}')
    printf '%-34s %10.0f rows/s %10s s %8d MB\n' "$label" "$(echo "$rows / $seconds" | bc -l)" "$seconds" \
      $((rss / 1024))
  else
    printf '%-34s fails: %s\n' "$label" "$(grep -v -E '^\s' "$log" | tail -n 3 | tr '\n' ' ')"
  fi
  rm -f "$log" "$out"
}

# start_sink DELAY: starts a sink, sets sink_port and sink_pid.
start_sink() {
  sink_out=$(mktemp "$work/sink.XXXXXX")
  local out=$sink_out
  "$sink" 0 "$1" > "$out" 2>&1 &
  sink_pid=$!
  pids+=("$sink_pid")
  for _ in $(seq 100); do
    sink_port=$(awk '/^port/{print $2}' "$out")
    [[ -n "$sink_port" ]] && return 0
    sleep 0.05
  done
  echo "client_compare.sh: the sink did not start: $(cat "$out")" >&2
  exit 1
}

# stop_sink: stops the sink and checks that it received every row.
stop_sink() {
  kill "$sink_pid"
  wait "$sink_pid" 2>/dev/null || true
  local got
  got=$(awk '/^documents/{print $2}' "$sink_out")
  rm -f "$sink_out"
  [[ "$got" == "$rows" ]] || echo "    (the sink received ${got:-no} documents, not $rows)"
}

# Each sets cmd to the command line of a client: HOST PORT DATABASE COLLECTION [WORKERS].
velmora_cmd() {
  cmd=("$velmora" dbf_database="$work" mongo_host="$1" mongo_port="$2" mongo_database="$3" table="$name"
       collection="$4" load=Replace logfile="$work/velmora.log" insert_workers="${5:-2}")
}
mongoimport_cmd() {
  cmd=("$mongoimport" --host "$1" --port "$2" --db "$3" --collection "$4" --numInsertionWorkers "$5" --drop
       --quiet --file "$jsonl")
}
python_cmd() {
  cmd=("$python" "$root/bench/dbfread_pymongo_insert.py" "$table" "$1" "$2" "$3" "$4")
}

echo "== $rows rows of $records records ($(stat -c %s "$table") bytes of table, $(stat -c %s "$jsonl") bytes of JSON lines)," \
  "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for delay in $delays; do
  echo "-- into the sink, reply delay $delay ms"
  for workers in $velmora_workers; do
    start_sink "$delay"
    velmora_cmd 127.0.0.1 "$sink_port" bench rows "$workers"
    measure "velmora, $workers connection(s)" "${cmd[@]}"
    stop_sink
  done
  if [[ -x "$mongoimport" ]]; then
    for workers in 1 4; do
      start_sink "$delay"
      mongoimport_cmd 127.0.0.1 "$sink_port" bench rows "$workers"
      measure "mongoimport, $workers worker(s)" "${cmd[@]}"
      stop_sink
    done
  else
    echo "mongoimport                        missing (scripts/build_peers.sh)"
  fi
  start_sink "$delay"
  python_cmd 127.0.0.1 "$sink_port" bench rows
  measure "dbfread + pymongo (batches 1000)" "${cmd[@]}"
  stop_sink
done

echo "-- end to end into FerretDB (SQLite backend)"
if [[ ! -x "$ferretdb" ]]; then
  echo "FerretDB missing (scripts/build_ferretdb.sh)"
  exit 0
fi
state=$work/ferretdb
rm -rf "$state"
mkdir -p "$state/data"
port=$("$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
DO_NOT_TRACK=1 "$ferretdb" --handler=sqlite --sqlite-url="file:$state/data/" --state-dir="$state" \
  --listen-addr="127.0.0.1:$port" --telemetry=disable --debug-addr=- > "$state/ferretdb.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  grep -q "Listening on TCP 127.0.0.1:$port" "$state/ferretdb.log" 2>/dev/null && break
  sleep 0.05
done
for workers in $velmora_workers; do
  velmora_cmd 127.0.0.1 "$port" bench "rows_velmora_$workers" "$workers"
  measure "velmora, $workers connection(s)" "${cmd[@]}"
done
if [[ -x "$mongoimport" ]]; then
  mongoimport_cmd 127.0.0.1 "$port" bench rows_mongoimport 4
  measure "mongoimport, 4 workers" "${cmd[@]}"
fi
timeout 300 "$python" - "$port" "$rows" <<'EOF' || echo "    (the collections could not be counted)"
import sys
import pymongo
db = pymongo.MongoClient("127.0.0.1", int(sys.argv[1]), serverSelectionTimeoutMS=10000)["bench"]
for name in db.list_collection_names():
    n = db[name].count_documents({})
    if n != int(sys.argv[2]):
        print(f"    (collection {name} holds {n} documents, not {sys.argv[2]})")
EOF
