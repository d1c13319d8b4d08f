#!/usr/bin/env bash
# Starts the real program under Xvfb, logged on to a folder of tables and to a
# local FerretDB, and saves a PNG of the main window, of each tab of the logon
# dialog, of every other dialog, and of every page of the four conversion
# wizards with their run pages during and after a run and the query window on
# what a run wrote, into build/screenshots (or $1). Among the wizard pictures:
# a reopened many-tables session on its item map, the key fields of an Upsert,
# a dry run at its end and a run whose refused rows went to the bad-record file.
#
#   scripts/screenshots.sh [output folder]
# Environment: VELMORA_BUILD_DIR (default build/release; `velmora` is built
# there when missing), VELMORA_FERRETDB (default build/ferretdb/bin/ferretdb),
# VELMORA_SCREENSHOTS_DBF (default examples/data).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=$(realpath -m "${1:-build/screenshots}")
build=${VELMORA_BUILD_DIR:-build/release}
ferretdb=${VELMORA_FERRETDB:-$root/build/ferretdb/bin/ferretdb}
dbf=$(realpath "${VELMORA_SCREENSHOTS_DBF:-examples/data}")

if [[ ! -x "$build/src/velmora" ]]; then
  [[ -f "$build/CMakeCache.txt" ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" --target velmora
fi
command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run is missing (apt-get install xvfb)" >&2; exit 1; }

work=$(mktemp -d)
# Bad-record files of the runs go to a documents folder of their own.
mkdir -p "$work/documents"
export XDG_DOCUMENTS_DIR="$work/documents"
server_pid=
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

port=
if [[ -x "$ferretdb" ]]; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
  mkdir -p "$work/ferretdb/data"
  DO_NOT_TRACK=1 "$ferretdb" --handler=sqlite --sqlite-url="file:$work/ferretdb/data/" \
    --state-dir="$work/ferretdb" --listen-addr="127.0.0.1:$port" --telemetry=disable --debug-addr=- \
    >"$work/ferretdb.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
  # The example sessions fill a few collections for the tree.
  for session in examples/sessions/*.ul?; do
    "$build/src/velmora" session="$session" logfile="$work/$(basename "$session").log" \
      dbf_database="$root/examples/data" mongo_host=127.0.0.1 mongo_port="$port" mongo_database=test \
      >/dev/null 2>&1 && rc=0 || rc=$?
    # 3: the run ended with rows the server refused, as the examples have on purpose.
    [[ $rc == 0 || $rc == 3 ]] || echo "screenshots: $session ended with exit code $rc" >&2
  done
else
  echo "screenshots: FerretDB not found at $ferretdb; the MongoDB side stays logged off" >&2
fi

# A settings folder of its own, so that the user's recent logons stay private.
mkdir -p "$out" "$work/config" "$work/data" "$work/home"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export VELMORA_SCREENSHOTS="$out" VELMORA_SCREENSHOTS_DBF="$dbf"
[[ -n "$port" ]] && export VELMORA_SCREENSHOTS_MONGO_PORT="$port"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1600x1000x24" "$build/src/velmora"
echo "screenshots in $out"
