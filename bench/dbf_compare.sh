#!/usr/bin/env bash
# Side-by-side reading speed and peak memory of "velmora-dbf rows --format csv"
# and Debian's pgdbf on the same generated tables.
#   bench/dbf_compare.sh [BUILD_DIR] [WORK_DIR] [RECORDS]
# BUILD_DIR holds tools/velmora-dbf/velmora-dbf and bench/dbf_rows_bench (a plain
# optimised build); WORK_DIR receives the tables (about 2 GB for 1,000,000 records
# of every dialect, 3 GB more for the 10^7 memory run).
# velmora-dbf runs twice: on one thread (--threads 1) and on every core (its default).
# DIALECTS="dbase3 vfp" limits the speed runs; MEMORY_RUN=no leaves out the growing tables.
set -euo pipefail
build=${1:-build/release}
work=${2:-/tmp/velmora-dbf-compare}
records=${3:-1000000}
tool=$build/tools/velmora-dbf/velmora-dbf
gen=$build/bench/dbf_rows_bench
mkdir -p "$work"

measure() {  # prints "wall cpu(user+sys) peak_rss" of a command whose output goes to /dev/null
  local log
  log=$(mktemp)
  if /usr/bin/time -v "$@" > /dev/null 2> "$log"; then
    local wall rss user sys
    wall=$(grep 'Elapsed (wall clock)' "$log" | awk '{print $NF}')
    rss=$(grep 'Maximum resident set size' "$log" | awk '{print $NF}')
    user=$(grep 'User time' "$log" | awk '{print $NF}')
    sys=$(grep 'System time' "$log" | awk '{print $NF}')
    echo "$wall cpu $(echo "$user + $sys" | bc)s ${rss}KB"
  else
    echo "fails: $(grep -v -E '^\s' "$log" | head -1)"
  fi
  rm -f "$log"
}

echo "== speed, $records records, 20 fields, memos (wall clock, user+system CPU, peak RSS)"
printf '%-10s %-36s %-36s %-36s\n' dialect "velmora-dbf rows --format csv (1 thread)" \
  "velmora-dbf rows --format csv ($(nproc) cores)" pgdbf
for dialect in ${DIALECTS:-dbase3 dbase4 dbase7 foxpro2 vfp hipersix}; do
  table=$("$gen" --generate "$work" "$records" "$dialect")
  memo=$(ls "${table%.dbf}".* | grep -v '\.dbf$' | head -1)
  # Warm the page cache for both.
  cat "$table" "$memo" > /dev/null
  one=$(measure "$tool" rows --format csv --threads 1 "$table")
  ours=$(measure "$tool" rows --format csv "$table")
  theirs=$(measure pgdbf -m "$memo" "$table")
  printf '%-10s %-36s %-36s %-36s\n' "$dialect" "$one" "$ours" "$theirs"
  rm -f "${table%.dbf}".*
done

[[ "${MEMORY_RUN:-yes}" == no ]] && exit 0
echo "== peak memory of velmora-dbf rows --format csv as the table grows (vfp)"
for n in 100000 1000000 10000000; do
  table=$("$gen" --generate "$work" "$n" vfp)
  printf '%-10s 1 thread: %s; %s cores: %s\n' "$n" "$(measure "$tool" rows --format csv --threads 1 "$table")" \
    "$(nproc)" "$(measure "$tool" rows --format csv "$table")"
  rm -f "${table%.dbf}".*
done
