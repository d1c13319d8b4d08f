#!/usr/bin/env bash
# Items side by side: a session of four tables, each into a collection of its own,
# converted by `velmora` with item_workers=1, 2 and 4 into the sink (bench/mongo_sink,
# which keeps nothing) at a reply delay that stands for a distant server:
#   bench/item_workers_compare.sh [BUILD_DIR] [WORK_DIR] [RECORDS_PER_TABLE] [DELAY_MS]
# The tables are copies of one generated dBase III table (bench/dbf_rows_bench
# --generate). Each line: rows per second (all tables' rows / wall clock), wall clock,
# peak RSS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
work=${2:-/tmp/velmora-item-workers}
records=${3:-50000}
delay=${4:-20}
velmora=$build/src/velmora
sink=$build/bench/mongo_sink
gen=$build/bench/dbf_rows_bench

mkdir -p "$work/tables"
work=$(cd "$work" && pwd)
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_DOCUMENTS_DIR=$work/documents
sink_pid=
cleanup() { [[ -z "$sink_pid" ]] || kill "$sink_pid" 2>/dev/null || true; }
trap cleanup EXIT

table=$("$gen" --generate "$work" "$records" dbase3)
base=${table%.dbf}
tables=()
for t in t1 t2 t3 t4; do
  for file in "$base".*; do cp "$file" "$work/tables/$t.${file##*.}"; done
  tables+=("$t")
done
cat "$work"/tables/* > /dev/null  # page cache
# The rows are the records not marked deleted (the generator marks a few).
rows=$("$build/tools/velmora-dbf/velmora-dbf" rows --format jsonl "$table" | wc -l)
total=$((rows * 4))

echo "== 4 tables of $rows rows ($total rows), reply delay $delay ms, $(nproc) cores," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
for workers in 1 2 4; do
  out=$(mktemp "$work/sink.XXXXXX")
  "$sink" 0 "$delay" > "$out" 2>&1 &
  sink_pid=$!
  port=
  for _ in $(seq 100); do
    port=$(awk '/^port/{print $2}' "$out")
    [[ -n "$port" ]] && break
    sleep 0.05
  done
  log=$(mktemp)
  if /usr/bin/time -v "$velmora" dbf_database="$work/tables" mongo_host=127.0.0.1 mongo_port="$port" \
      mongo_database=bench "tables=$(IFS=,; echo "${tables[*]}")" load=Replace item_workers="$workers" \
      logfile="$work/velmora.log" > /dev/null 2> "$log"; then
    wall=$(grep 'Elapsed (wall clock)' "$log" | awk '{print $NF}')
    seconds=$(echo "$wall" | awk -F: '{s=0; for (i=1;i<=NF;i++) s=s*60+$i; print s}')
    rss=$(grep 'Maximum resident set size' "$log" | awk '{print $NF}')
    printf 'velmora, item_workers=%d %12.0f rows/s %8s s %6d MB\n' "$workers" "$(echo "$total / $seconds" | bc -l)" \
      "$seconds" $((rss / 1024))
  else
    printf 'velmora, item_workers=%d fails: %s\n' "$workers" "$(grep -v -E '^\s' "$log" | tail -n 3 | tr '\n' ' ')"
  fi
  rm -f "$log"
  kill "$sink_pid"
  wait "$sink_pid" 2>/dev/null || true
  sink_pid=
  got=$(awk '/^documents/{print $2}' "$out")
  rm -f "$out"
  [[ "$got" == "$total" ]] || echo "    (the sink received ${got:-no} documents, not $total)"
done
