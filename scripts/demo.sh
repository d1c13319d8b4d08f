#!/usr/bin/env bash
# The program's main job: builds velmora and runs it in command-line mode, as a
# batch file or a scheduled task does, with a session file and a log file, then
# shows the log and the exit code (README lists the codes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install_deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release --target velmora -j"$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log="$work/velmora.log"
session="$work/orders.uld"
printf '[Convert]\r\nConvertType=TableToMongoCollection\r\nSourceTable=orders\r\nCollection=orders\r\nLogFile=%s\r\n' \
  "$log" >"$session"

echo "== velmora session=$session logfile=$log"
set +e
build/release/src/velmora "session=$session" "logfile=$log"
code=$?
set -e
echo "== velmora exited with code $code; its log:"
cat "$log" 2>/dev/null || echo "(no log written)"
