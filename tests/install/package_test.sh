#!/usr/bin/env bash
# Builds the Debian package from the build folder, checks its name, fields and contents, unpacks
# it into a temporary folder with dpkg -x and runs the programs from there.
# Usage: package_test.sh BUILD_DIR SAMPLES_DIR VERSION
set -euo pipefail
BUILD=$1
SAMPLES=$2
VERSION=$3
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"${CPACK:-cpack}" -G DEB --config "$BUILD/CPackConfig.cmake" -B "$TMP/pkg" >"$TMP/cpack.log" 2>&1 || {
  cat "$TMP/cpack.log"
  exit 1
}
deb=$TMP/pkg/zmxplayer_${VERSION}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAIL: no $deb; made: $(ls "$TMP/pkg")"; exit 1; }

# ---- the control fields; the library dependencies come from dpkg-shlibdeps
[ "$(dpkg-deb -f "$deb" Package)" = zmxplayer ] || fail "Package field"
[ "$(dpkg-deb -f "$deb" Version)" = "$VERSION" ] || fail "Version field"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libsdl2-2.0-0 libpng16-16 libasound2; do
  grep -q "\b$lib (>= " <<<"$depends" || fail "Depends lacks $lib: $depends"
done
dpkg-deb -f "$deb" Recommends | grep -q shared-mime-info || fail "Recommends lacks shared-mime-info"

# ---- the contents, all under /usr
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -v '^\./$' && fail "files outside /usr"
dpkg -x "$deb" "$TMP/root"
ROOT=$TMP/root/usr
for f in bin/zmxplay bin/zmx libexec/zmxplayer/zmx-av share/man/man1/zmxplay.1 share/man/man1/zmx.1 \
         share/applications/zmxplay.desktop share/mime/packages/zmxplay.xml \
         share/thumbnailers/zmx.thumbnailer share/bash-completion/completions/zmx \
         share/icons/hicolor/48x48/apps/zmxplay.png share/icons/hicolor/scalable/apps/zmxplay.svg; do
  [ -f "$ROOT/$f" ] || fail "$f not in the package"
done
for bin in bin/zmxplay bin/zmx libexec/zmxplayer/zmx-av; do
  readelf -d "$ROOT/$bin" | grep -qE 'RPATH|RUNPATH' && fail "$bin keeps a run path"
done

# ---- the unpacked programs run on their own
unset LD_LIBRARY_PATH
[ "$("$ROOT/bin/zmx" --version)" = "zmx $VERSION" ] || fail "zmx --version: $("$ROOT/bin/zmx" --version 2>&1)"
version=$(ZMX_PLATFORM=headless "$ROOT/bin/zmxplay" --version 2>&1) || fail "zmxplay --version failed"
[ "$version" = "ZMX Player $VERSION" ] || fail "zmxplay --version: $version"
grep -q "fonts-dejavu-core" <<<"$depends" || fail "Depends lacks the on-screen font: $depends"
out=$("$ROOT/bin/zmx" info "$SAMPLES/sample02.zmx") || fail "the packaged zmx info failed"
grep -q '^frames: 19$' <<<"$out" || fail "zmx info: $out"
"$ROOT/bin/zmx" thumbnail "$SAMPLES/sample02.zmx" "$TMP/thumb.png" --size 64 || fail "the packaged zmx thumbnail failed"
file -b "$TMP/thumb.png" | grep -q "PNG image data, 64 x 32," || fail "thumbnail: $(file -b "$TMP/thumb.png")"
# a video file is written by zmx-av, which zmx finds where the package puts it
"$ROOT/bin/zmx" convert "$SAMPLES/sample02.zmx" "$TMP/sample02.mkv" --quiet || fail "the packaged zmx convert failed"
[ -s "$TMP/sample02.mkv" ] || fail "the packaged zmx convert wrote nothing"
printf 'frame 3 key 1\ndialog cancel\n' >"$TMP/script"
ZMX_PLATFORM=headless ZMX_SCRIPT=$TMP/script ZMX_LOG=$TMP/log "$ROOT/bin/zmxplay" "$SAMPLES/sample02.zmx" ||
  fail "the packaged zmxplay failed (exit $?)"
grep -q '^present 3 ' "$TMP/log" && grep -qx 'exit 0' "$TMP/log" || fail "zmxplay log: $(cat "$TMP/log")"

[ "$failures" -eq 0 ] && echo "package test: $(basename "$deb") checked"
exit $((failures > 0))
