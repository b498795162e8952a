#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and checks what a desktop sees:
# the program, its manual where the about window looks, the launcher, the
# icons and the store metadata, with the freedesktop validators.
# Usage: check_install.sh <cmake> <build dir> <source dir>
set -uo pipefail
cmake=$1 build=$2 src=$3
prefix=$(mktemp -d /tmp/vidarno-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check_file() { [ -f "$prefix/$1" ] || fail "missing $1"; }

if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"; rm -f "$prefix.log"
  echo "FAIL: cmake --install"; exit 1
fi
rm -f "$prefix.log"

[ -x "$prefix/bin/vidarno" ] || fail "bin/vidarno is not an executable"
# The about window looks in <program folder>/../share/vidarno.
check_file bin/../share/vidarno/readme_Vidarno.pdf
desktop=share/applications/vidarno.desktop
metainfo=share/metainfo/io.github.vidarno.Vidarno.metainfo.xml
check_file "$desktop"
check_file "$metainfo"
check_file share/icons/hicolor/scalable/apps/vidarno.svg
sizes=0
for png in "$src"/resources/icons/hicolor/*/apps/vidarno.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  installed="$prefix/share/icons/hicolor/$size/apps/vidarno.png"
  check_file "share/icons/hicolor/$size/apps/vidarno.png"
  # The picture's own size (PNG header: width and height, big-endian) must
  # match its folder, or the desktop scales the wrong render.
  if [ -f "$installed" ]; then
    read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$installed")
    dims="$(( (w0 << 24) | (w1 << 16) | (w2 << 8) | w3 ))x$(( (h0 << 24) | (h1 << 16) | (h2 << 8) | h3 ))"
    [ "$dims" = "$size" ] || fail "$size/apps/vidarno.png is $dims"
  fi
  sizes=$((sizes + 1))
done
[ "$sizes" -ge 4 ] || fail "only $sizes icon sizes in the source tree"

if [ -f "$prefix/$desktop" ]; then
  out=$(desktop-file-validate "$prefix/$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate says: $out"
  # The launcher runs the installed program with one file and names its icon.
  grep -qx 'Exec=vidarno %f' "$prefix/$desktop" || fail "Exec is not 'vidarno %f'"
  grep -qx 'Icon=vidarno' "$prefix/$desktop" || fail "Icon is not vidarno"
  grep -qx 'Name\[ja\]=.*' "$prefix/$desktop" || fail "no Japanese name"
  for type in video/mp4 video/webm video/ogg video/x-matroska audio/mpeg audio/ogg audio/flac; do
    grep -q "^MimeType=.*$type;" "$prefix/$desktop" || fail "MimeType lacks $type"
  done
fi
if [ -f "$prefix/$metainfo" ]; then
  out=$(appstreamcli validate --no-net --pedantic "$prefix/$metainfo" 2>&1) || fail "appstreamcli validate: $out"
  # The whole tree: the metainfo's launchable must name the installed launcher.
  out=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) || fail "appstreamcli validate-tree: $out"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"; exit 1
fi
echo "install tree under a scratch prefix: all checks passed"
