#!/usr/bin/env bash
# The program's main job: builds velmora and runs it in command-line mode with a
# log file, then shows the log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install_deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release --target velmora -j"$(nproc)"
work=$(mktemp -d)
log="$work/velmora.log"
set +e
build/release/src/velmora "logfile=$log"
code=$?
set -e
echo "velmora exited with code $code; its log ($log):"
cat "$log" 2>/dev/null || echo "(no log written)"
