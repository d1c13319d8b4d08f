#!/usr/bin/env bash
# Builds the MongoDB-compatible test server (FerretDB, SQLite backend) once into
# build/ferretdb/bin/ferretdb when it is missing. The tests of the MongoDB client start
# it on a loopback port; set VELMORA_FERRETDB to use a binary from elsewhere.
#
# Any Go does: when the one installed is older than FerretDB asks for (Debian 12's Go is
# 1.19), the toolchain FerretDB names is fetched from the Go module proxy
# (scripts/go_toolchain.sh).
#
# Without the server the server tests skip, saying why, so that the rest can be run
# without Go. Under CI (CI=true) a server that cannot be built fails this script.
#
# `go install ...@version` is not used: the generated build/version/version.txt is not
# part of the module, and the binary built that way panics at start. Building from the
# module's own source tree with that file written works.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=v1.24.2
out="$root/build/ferretdb"
bin="$out/bin/ferretdb"
velmora_go_caller=build_ferretdb.sh
# shellcheck source=scripts/go_toolchain.sh
source "$root/scripts/go_toolchain.sh"

give_up() {
  if [[ -n "${CI:-}" && "${CI,,}" != false && "$CI" != 0 ]]; then
    echo "build_ferretdb.sh: $1; under CI the server tests must run, so this fails" >&2
    exit 1
  fi
  echo "build_ferretdb.sh: $1; the MongoDB server tests will be skipped" >&2
  exit 0
}

if [[ -n "${VELMORA_FERRETDB:-}" ]]; then
  [[ -x "$VELMORA_FERRETDB" ]] && exit 0
  give_up "VELMORA_FERRETDB names $VELMORA_FERRETDB, which is not an executable file"
fi
if [[ -x "$bin" ]]; then
  exit 0
fi
trap 'velmora_go_cleanup; rm -rf "${work:-}"' EXIT
velmora_go_setup "$root/build/go" || give_up "FerretDB $version cannot be built without Go"
mkdir -p "$out/bin"
dir=$(velmora_go_download "github.com/FerretDB/FerretDB@$version") ||
  give_up "could not download FerretDB $version"
velmora_go_for_module "$dir" || give_up "no Go that can build FerretDB $version"
work=$(mktemp -d "$out/src.XXXXXX")
cp -r "$dir" "$work/ferretdb"
chmod -R u+w "$work/ferretdb"
mkdir -p "$work/ferretdb/build/version"
printf '%s' "$version" > "$work/ferretdb/build/version/version.txt"
if ! ( cd "$work/ferretdb" && CGO_ENABLED=0 go build -trimpath -o "$bin.tmp" ./cmd/ferretdb ); then
  rm -f "$bin.tmp"
  give_up "building FerretDB $version with $(go env GOVERSION) failed (see above)"
fi
mv "$bin.tmp" "$bin"
echo "build_ferretdb.sh: built $bin with $(go env GOVERSION)"
