#!/usr/bin/env bash
# Builds the Debian packages from the build folder, checks their names, fields and contents, unpacks
# them into a temporary folder with dpkg -x and runs the programs from there: zmxplayer, and
# zmxplayer-vlc when the VLC module is built (VLC itself run as nobody when run as root).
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
# the package's documents: a machine-readable copyright file, and the changelog of this version
DOC=$ROOT/share/doc/zmxplayer
head -1 "$DOC/copyright" 2>/dev/null | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "no machine-readable copyright in share/doc/zmxplayer"
grep -q '^Source: https\?://' "$DOC/copyright" || fail "the copyright file names no source: $(grep Source "$DOC/copyright")"
[ "$(gzip -dc "$DOC/changelog.gz" 2>/dev/null | head -1)" = "zmxplayer ($VERSION) unstable; urgency=medium" ] ||
  fail "share/doc/zmxplayer/changelog.gz does not begin with this version's entry"
dpkg-deb -f "$deb" Homepage | grep -q '^https\?://' || fail "no Homepage field: $(dpkg-deb -f "$deb" Homepage)"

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

dpkg-deb -c "$deb" | grep -q 'vlc/' && fail "the VLC module is in $(basename "$deb")"
checked=$(basename "$deb")

# ---- the VLC module's package: the module alone, in VLC's folder, run by VLC from there
if [ -f "$BUILD/vlc/libzmx_plugin.so" ]; then
  vdeb=$TMP/pkg/zmxplayer-vlc_${VERSION}_$(dpkg --print-architecture).deb
  [ -f "$vdeb" ] || { echo "FAIL: no $vdeb; made: $(ls "$TMP/pkg")"; exit 1; }
  [ "$(dpkg-deb -f "$vdeb" Package)" = zmxplayer-vlc ] || fail "zmxplayer-vlc: Package field"
  vdepends=$(dpkg-deb -f "$vdeb" Depends)
  for dep in libvlccore9 vlc-plugin-base; do
    grep -q "\b$dep\b" <<<"$vdepends" || fail "zmxplayer-vlc: Depends lacks $dep: $vdepends"
  done
  grep -q zmxplayer, <<<"$vdepends, " && fail "zmxplayer-vlc depends on the player: $vdepends"
  plugins=$(pkg-config --variable=pluginsdir vlc-plugin)
  [ "$(dpkg-deb -c "$vdeb" | awk '{print $6}' | grep -v '/$')" = ".$plugins/demux/libzmx_plugin.so" ] ||
    fail "zmxplayer-vlc holds: $(dpkg-deb -c "$vdeb" | awk '{print $6}' | grep -v '/$' | tr '\n' ' ')"
  if [ "${ZMX_SANITIZE:-0}" = 1 ]; then
    # VLC's own programs cannot load a module built with the sanitizers
    echo "package test: the module of $(basename "$vdeb") is not run in a sanitizer build"
  else
    dpkg -x "$vdeb" "$TMP/vlcroot"
    chmod 755 "$TMP"
    mkdir -p "$TMP/vlc"
    chmod 777 "$TMP/vlc"
    cp "$SAMPLES/sample10.zmx" "$TMP/vlc/"
    chmod 644 "$TMP/vlc/sample10.zmx"
    as=()
    [ "$(id -u)" = 0 ] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    vlc_run() { "${as[@]}" env HOME="$TMP/vlc" VLC_PLUGIN_PATH="$TMP/vlcroot$plugins" "$@"; }
    vlc_run vlc --list 2>/dev/null | grep -qE '^ +zmx +ZMX video demuxer$' || fail "VLC does not list the packaged module"
    # a 24-bit sample: VLC's raw RV32 pictures are the bytes of zmx export --frames-raw at 32 bits
    vlc_run cvlc --intf dummy --vout dummy --aout dummy --play-and-exit "$TMP/vlc/sample10.zmx" \
      --sout "#duplicate{dst=\"transcode{vcodec=RV32}:std{access=file,mux=raw,dst=$TMP/vlc/frames.rv32}\",select=video}" \
      >/dev/null 2>&1 ||
      fail "VLC failed with the packaged module"
    "$ROOT/bin/zmx" export "$SAMPLES/sample10.zmx" --frames-raw "$TMP/frames.bgrx" --quiet
    cmp -s "$TMP/frames.bgrx" "$TMP/vlc/frames.rv32" || fail "the packaged module's pictures differ from zmx export's"
  fi
  checked="$checked and $(basename "$vdeb")"
fi

[ "$failures" -eq 0 ] && echo "package test: $checked checked"
exit $((failures > 0))
