#!/usr/bin/env bash
# Builds the Debian package of Velmora (program, command-line tools, desktop
# entry, icon, user guide) in build/package (or $VELMORA_PACKAGE_BUILD) and
# prints its path.
#
#   bash scripts/package.sh            # build/package/velmora_<version>_<arch>.deb
#   bash scripts/package.sh --check    # also installs it, checks that it starts, removes it
#
# --check needs root (or sudo): it runs `apt-get install ./velmora_*.deb`, then
# /usr/bin/velmora --help, /usr/bin/velmora-dbf --help, `velmora` without a display
# (exit code 2) and, when xvfb-run is there, `velmora` under Xvfb (still running
# after five seconds), and finally `apt-get remove velmora`. A velmora package that
# was installed before is left alone (the check stops).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
check=0
for arg in "$@"; do
  case "$arg" in
    --check) check=1 ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "package.sh: unknown argument: $arg" >&2; exit 2 ;;
  esac
done

bash scripts/install_deps.sh
build=${VELMORA_PACKAGE_BUILD:-build/package}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The programs are stripped in the package; RelWithDebInfo shares the compiler
# cache with the other builds.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF \
  "${launcher[@]+"${launcher[@]}"}" >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/velmora_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(realpath "$(ls "$build"/velmora_*.deb)")
echo "$deb"
dpkg-deb -I "$deb" | sed -n 's/^ \(Depends\|Recommends\):/  \1:/p'
((check)) || exit 0

if [[ $(id -u) -eq 0 ]]; then sudo=(); else sudo=(sudo); fi
if dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q "install ok installed"; then
  echo "package.sh: a velmora package is installed already; remove it first to check this one" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get install -y -q "$deb"
status=0
fail() { echo "package.sh: $*" >&2; status=1; }
home=$(mktemp -d)
trap 'rm -rf "$home"; "${sudo[@]}" apt-get remove -y -q velmora >/dev/null || true' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
/usr/bin/velmora --help >/dev/null || fail "velmora --help failed"
/usr/bin/velmora-dbf --help >/dev/null || fail "velmora-dbf --help failed"
code=0; env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/velmora >/dev/null 2>&1 || code=$?
((code == 2)) || fail "velmora without a display ended with $code, not 2"
[[ -f /usr/share/applications/velmora.desktop ]] || fail "the desktop entry is missing"
[[ -f /usr/share/icons/hicolor/scalable/apps/velmora.svg ]] || fail "the icon is missing"
[[ -f /usr/share/doc/velmora/README.md ]] || fail "the user guide is missing"
if ldd /usr/bin/velmora-dbf | grep -qi qt; then fail "velmora-dbf links Qt"; fi
if command -v xvfb-run >/dev/null; then
  code=0; timeout 5 xvfb-run -a /usr/bin/velmora >/dev/null 2>&1 || code=$?
  ((code == 124)) || fail "the window did not stay open (exit code $code)"
fi
((status == 0)) && echo "package.sh: the package installs, starts and is removed again"
exit "$status"
