#!/usr/bin/env bash
# Builds the MongoDB-compatible test server (FerretDB, SQLite backend) once into
# build/ferretdb/bin/ferretdb when it is missing. The tests of the MongoDB client start
# it on a loopback port; set VELMORA_FERRETDB to use a binary from elsewhere.
#
# `go install ...@version` is not used: the generated build/version/version.txt is not
# part of the module, and the binary built that way panics at start. Building from the
# module's own source tree with that file written works.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=v1.24.2
out="$root/build/ferretdb"
bin="$out/bin/ferretdb"
if [[ -x "$bin" ]]; then
  exit 0
fi
if ! command -v go >/dev/null 2>&1; then
  for candidate in /usr/local/go/bin/go /usr/lib/go/bin/go; do
    if [[ -x "$candidate" ]]; then PATH="$(dirname "$candidate"):$PATH"; break; fi
  done
fi
if ! command -v go >/dev/null 2>&1; then
  echo "build_ferretdb.sh: Go is not installed; the MongoDB server tests will be skipped" >&2
  exit 0
fi
mkdir -p "$out/bin"
export GOPATH="${GOPATH:-$out/gopath}"
export GOMODCACHE="${GOMODCACHE:-$GOPATH/pkg/mod}"
export GOFLAGS="${GOFLAGS:-} -modcacherw"
export GOTOOLCHAIN=local
work=$(mktemp -d "$out/src.XXXXXX")
trap 'rm -rf "$work"' EXIT
# `go mod download` needs a module context; an empty scratch module gives it one.
( cd "$work" && go mod init velmora.local/ferretdb-fetch >/dev/null 2>&1 )
dir=$(cd "$work" && go mod download -json "github.com/FerretDB/FerretDB@$version" |
  sed -n 's/^[[:space:]]*"Dir":[[:space:]]*"\(.*\)",\{0,1\}$/\1/p' || true)
# Without the server the MongoDB server tests skip (saying why); the rest of the run goes on.
if [[ -z "$dir" || ! -d "$dir" ]]; then
  echo "build_ferretdb.sh: could not download FerretDB $version; the MongoDB server tests will be skipped" >&2
  exit 0
fi
cp -r "$dir" "$work/ferretdb"
chmod -R u+w "$work/ferretdb"
mkdir -p "$work/ferretdb/build/version"
printf '%s' "$version" > "$work/ferretdb/build/version/version.txt"
if ! ( cd "$work/ferretdb" && CGO_ENABLED=0 go build -trimpath -o "$bin.tmp" ./cmd/ferretdb ); then
  rm -f "$bin.tmp"
  echo "build_ferretdb.sh: building FerretDB $version failed; the MongoDB server tests will be skipped" >&2
  exit 0
fi
mv "$bin.tmp" "$bin"
echo "build_ferretdb.sh: built $bin"
