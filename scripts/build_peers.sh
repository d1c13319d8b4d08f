#!/usr/bin/env bash
# Builds the peers of the client benchmarks (bench/client_compare.sh) once into
# build/peers/: mongoimport, from its Go module at a released tag, the same way
# scripts/build_ferretdb.sh builds the test server. The other peers (python3-dbfread,
# python3-pymongo, pgdbf) are Debian packages (scripts/install_deps.sh).
#
# The module's release tags (r100.x.y) are no semantic versions, and the Go module proxy
# does not serve them: the version built is the pseudo-version of a commit of the main
# line (2025-07-15); VELMORA_MONGO_TOOLS_VERSION names another.
# Nothing here is needed by the tests: without Go this script says why and exits 0.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=${VELMORA_MONGO_TOOLS_VERSION:-v0.0.0-20250715155915-887641268977}
out="$root/build/peers"
bin="$out/mongoimport"
velmora_go_caller=build_peers.sh
# shellcheck source=scripts/go_toolchain.sh
source "$root/scripts/go_toolchain.sh"

give_up() {
  echo "build_peers.sh: $1; the client benchmark runs without mongoimport" >&2
  exit 0
}

if [[ -x "$bin" ]]; then
  echo "build_peers.sh: $bin is there"
  exit 0
fi
trap 'velmora_go_cleanup; rm -rf "${work:-}"' EXIT
velmora_go_setup "$root/build/go" || give_up "mongoimport cannot be built without Go"
mkdir -p "$out"
dir=$(velmora_go_download "github.com/mongodb/mongo-tools@$version") ||
  give_up "could not download mongo-tools $version"
velmora_go_for_module "$dir" || give_up "no Go that can build mongo-tools $version"
work=$(mktemp -d "$out/src.XXXXXX")
cp -r "$dir" "$work/tools"
chmod -R u+w "$work/tools"
if ! ( cd "$work/tools" && CGO_ENABLED=0 go build -mod=mod -trimpath -o "$bin.tmp" ./mongoimport/main ); then
  rm -f "$bin.tmp"
  give_up "building mongoimport ($version) with $(go env GOVERSION) failed (see above)"
fi
mv "$bin.tmp" "$bin"
echo "build_peers.sh: built $bin ($version) with $(go env GOVERSION)"
