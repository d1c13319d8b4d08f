# Sourced (not run) by the scripts that build Go programs from their modules: the test
# server and the peers of the benchmarks. It finds a Go and, when that Go is older than a
# module asks for, fetches the toolchain the module names from the Go module proxy (as
# the module golang.org/toolchain, which even old Go releases can download) and builds
# with that one. A Go that is new enough is used as it is.
#
#   velmora_go_find                put a Go on PATH (PATH first, then the usual install folders)
#   velmora_go_setup CACHE_DIR     find Go; module cache under CACHE_DIR unless GOPATH/GOMODCACHE are set
#   velmora_go_download MOD@VER    print the folder of the downloaded module
#   velmora_go_for_module DIR      make `go` able to build the module in DIR (its go.mod)
#
# Each returns non-zero after printing the reason to standard error. A builder:
#
#   velmora_go_caller=build_peer.sh
#   source "$root/scripts/go_toolchain.sh"
#   trap velmora_go_cleanup EXIT
#   velmora_go_setup "$root/build/go" || exit 1
#   dir=$(velmora_go_download github.com/mongodb/mongo-tools@VERSION) || exit 1
#   velmora_go_for_module "$dir" || exit 1
#   cp -r "$dir" "$work/tools" && chmod -R u+w "$work/tools"
#   (cd "$work/tools" && go build -mod=mod -o "$out/mongoimport" ./mongoimport/main)

velmora_go_say() { echo "${velmora_go_caller:-go_toolchain.sh}: $*" >&2; }

# True when version $1 (1.24, go1.24.3, 1.21rc2) is at least version $2.
velmora_go_version_ge() {
  local have=${1#go} need=${2#go}
  [[ "$(printf '%s\n%s\n' "$need" "$have" | sort -V | head -n 1)" == "$need" ]]
}

velmora_go_find() {
  local candidate
  command -v go >/dev/null 2>&1 && return 0
  # Go installed where the shell does not look: the upstream archive, Debian's packages.
  for candidate in /usr/local/go/bin/go /usr/lib/go/bin/go /usr/lib/go-*/bin/go; do
    if [[ -x "$candidate" ]]; then
      PATH="$(dirname "$candidate"):$PATH"
      return 0
    fi
  done
  return 1
}

velmora_go_setup() {
  local cache=$1
  if ! velmora_go_find; then
    velmora_go_say "Go is not installed (no go on PATH, nor in /usr/local/go or /usr/lib/go*); install golang-go"
    return 1
  fi
  export PATH
  export GOPATH="${GOPATH:-$cache/gopath}"
  export GOMODCACHE="${GOMODCACHE:-$GOPATH/pkg/mod}"
  # Go removes its module cache only with `go clean -modcache`; writable files let `rm -rf` do it too.
  [[ " ${GOFLAGS:-} " == *" -modcacherw "* ]] || export GOFLAGS="${GOFLAGS:+$GOFLAGS }-modcacherw"
  # Never let a new Go switch toolchains on its own: the choice is made here.
  export GOTOOLCHAIN=local
  velmora_go_scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-go.XXXXXX")
  # `go mod download` needs a module context; an empty scratch module gives it one.
  if ! (cd "$velmora_go_scratch" && go mod init velmora.local/fetch >/dev/null 2>&1); then
    velmora_go_say "go mod init failed in $velmora_go_scratch"
    return 1
  fi
}

# Removes the scratch module; the callers run it from their EXIT trap.
velmora_go_cleanup() {
  [[ -n "${velmora_go_scratch:-}" ]] && rm -rf "$velmora_go_scratch"
  velmora_go_scratch=""
}

velmora_go_download() {
  local module=$1 json dir
  if ! json=$(cd "$velmora_go_scratch" && go mod download -json "$module" 2>"$velmora_go_scratch/stderr"); then
    velmora_go_say "could not download $module (from $(go env GOPROXY)):"
    { printf '%s\n' "$json"; cat "$velmora_go_scratch/stderr"; } | sed '/^[[:space:]]*$/d; s/^/    /' >&2
    return 1
  fi
  dir=$(printf '%s\n' "$json" | sed -n 's/^[[:space:]]*"Dir":[[:space:]]*"\(.*\)",\{0,1\}$/\1/p')
  if [[ -z "$dir" || ! -d "$dir" ]]; then
    velmora_go_say "could not download $module: no module folder in the answer of go mod download"
    return 1
  fi
  printf '%s\n' "$dir"
}

velmora_go_for_module() {
  local modfile=$1/go.mod need toolchain have arch dir tool
  if [[ ! -f "$modfile" ]]; then velmora_go_say "no go.mod in $1"; return 1; fi
  need=$(sed -n 's/^go[[:space:]]\{1,\}\([0-9][0-9a-z.]*\)[[:space:]]*$/\1/p' "$modfile" | head -n 1)
  toolchain=$(sed -n 's/^toolchain[[:space:]]\{1,\}go\([0-9][0-9a-z.]*\)[[:space:]]*$/\1/p' "$modfile" | head -n 1)
  have=$(go env GOVERSION)
  if [[ -z "$need" ]] || velmora_go_version_ge "$have" "$need"; then return 0; fi
  # The toolchain line names the release to build with; without it the go line does (a
  # bare 1.N means the release 1.N.0).
  if [[ -z "$toolchain" ]] || ! velmora_go_version_ge "$toolchain" "$need"; then
    toolchain=$need
    [[ "$toolchain" =~ ^[0-9]+\.[0-9]+$ ]] && velmora_go_version_ge "$toolchain" 1.21 && toolchain+=.0
  fi
  arch=$(go env GOHOSTARCH)
  velmora_go_say "$have is older than the go $need that $modfile asks for; fetching Go $toolchain (linux-$arch) from the Go module proxy"
  dir=$(velmora_go_download "golang.org/toolchain@v0.0.1-go$toolchain.linux-$arch") || return 1
  # Module archives keep no file modes: the programs need their execute bits back.
  chmod u+w "$dir" 2>/dev/null || true
  for tool in "$dir"/bin/* "$dir"/pkg/tool/*/*; do
    [[ -f "$tool" ]] && chmod a+x "$tool"
  done
  if [[ ! -x "$dir/bin/go" ]]; then
    velmora_go_say "the downloaded toolchain in $dir has no bin/go"
    return 1
  fi
  export GOROOT="$dir"
  export PATH="$dir/bin:$PATH"
  export GOTOOLCHAIN=local
  have=$(go env GOVERSION 2>/dev/null) || have=""
  if ! velmora_go_version_ge "${have:-0}" "$need"; then
    velmora_go_say "the downloaded toolchain in $dir does not run (go env GOVERSION gave '${have}')"
    return 1
  fi
  velmora_go_say "building with $have from $dir"
}
