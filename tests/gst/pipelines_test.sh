#!/usr/bin/env bash
# The pipelines of docs/gstreamer.md, run with GStreamer's own programs against the plugin of this
# build: the element and its pads listed, the type found, every sample's duration, size and sound
# format as gst-discoverer-1.0 reads them, gst-play-1.0 to the end, a WebM conversion that
# gst-discoverer-1.0 reads back, and PNG frames equal to those of zmx export.
# Last, the plugin installed into a prefix is found there and plays a sample.
# Usage: pipelines_test.sh ZMX_BIN PLUGIN_DIR SAMPLES_DIR OUT_DIR BUILD_DIR
set -euo pipefail
ZMX=$1
PLUGIN_DIR=$2
SAMPLES=$3
OUT=$4
BUILD=$5
rm -rf "$OUT"
mkdir -p "$OUT"
export GST_PLUGIN_PATH=$PLUGIN_DIR
export GST_REGISTRY=$OUT/registry.bin
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# ---- the element and the type finder
inspect=$(gst-inspect-1.0 zmxdemux)
for want in "Rank                     primary" "SINK template: 'sink'" "video/x-zmx" "SRC template: 'video_%u'" \
            "format: BGRx" "SRC template: 'audio_%u'" "format: S16LE" "rate: 22050" "channels: 2"; do
  grep -qF -- "$want" <<<"$inspect" || fail "gst-inspect-1.0 zmxdemux does not list \"$want\""
done
gst-typefind-1.0 "$SAMPLES/sample01.zmx" | grep -qF "video/x-zmx" || fail "gst-typefind-1.0 does not find video/x-zmx"

# milliseconds of a H:MM:SS.nnnnnnnnn duration
duration_ms() { awk -F'[:.]' '{ printf "%d\n", ($1 * 3600 + $2 * 60 + $3) * 1000 + substr($4, 1, 3) }'; }

# ---- every sample: what gst-discoverer-1.0 reads, and gst-play-1.0 to the end
for f in "$SAMPLES"/*.zmx; do
  name=$(basename "$f")
  info=$("$ZMX" info "$f")
  disc=$(gst-discoverer-1.0 -v "$f")
  # the duration: the sum of the frames' intervals, as zmx info works it out (to the millisecond)
  want=$(awk '/^duration:/ { printf "%d\n", $2 * 1000 + 0.5 }' <<<"$info")
  got=$(awk '/^  Duration:/ { print $2 }' <<<"$disc" | duration_ms)
  [ $((got > want ? got - want : want - got)) -le 1 ] ||
    fail "$name: gst-discoverer-1.0 reads a duration of $got ms, zmx info $want ms"
  # the first picture's size
  size=$(awk '/^size:/ { sub(",", "", $2); print $2; exit }' <<<"$info")
  width=${size%x*}
  height=${size#*x}
  if [ "$width" != 0 ]; then
    grep -q "^      Width: $width\$" <<<"$disc" || fail "$name: width is not $width"
    grep -q "^      Height: $height\$" <<<"$disc" || fail "$name: height is not $height"
  fi
  grep -q "Sample rate: 22050" <<<"$disc" || fail "$name: the sound is not at 22050 Hz"
  grep -q "Channels: 2 (front-left, front-right)" <<<"$disc" || fail "$name: the sound is not stereo"
  grep -q "format=(string)S16LE" <<<"$disc" || fail "$name: the sound is not S16LE"
  play=$(timeout 60 gst-play-1.0 --no-interactive --videosink=fakesink --audiosink=fakesink "$f" 2>&1) ||
    fail "$name: gst-play-1.0 failed: $play"
  grep -q "Reached end of play list" <<<"$play" || fail "$name: gst-play-1.0 did not reach the end: $play"
done

# ---- a conversion to WebM (VP8 and Vorbis) that gst-discoverer-1.0 reads back
# (WebM takes pictures of 16x16 and more; a file whose size changes is scaled to one size)
for name in sample08.zmx sample10.zmx sample04.zmx; do
  webm=$OUT/${name%.zmx}.webm
  scale=""
  [ "$name" = sample04.zmx ] && scale="! videoscale ! video/x-raw,width=96,height=32,pixel-aspect-ratio=1/1"
  # shellcheck disable=SC2086
  gst-launch-1.0 -q filesrc location="$SAMPLES/$name" ! zmxdemux name=d \
    d.video_0 ! queue ! videoconvert $scale ! vp8enc deadline=1 ! webmmux name=m ! filesink location="$webm" \
    d.audio_0 ! queue ! audioconvert ! audioresample ! vorbisenc ! m. || fail "$name: the WebM conversion failed"
  disc=$(gst-discoverer-1.0 "$webm")
  for want in "container #0: WebM" "video #1: VP8" "audio #2: Vorbis"; do
    grep -qF "$want" <<<"$disc" || fail "$name: the WebM file has no \"$want\""
  done
  want=$(awk '/^duration:/ { printf "%d\n", $2 * 1000 + 0.5 }' <<<"$("$ZMX" info "$SAMPLES/$name")")
  got=$(awk '/^  Duration:/ { print $2 }' <<<"$disc" | duration_ms)
  # the container's duration ends with the last sound packet: within a frame of the video's
  [ $((got > want ? got - want : want - got)) -le 50 ] || fail "$name: the WebM file lasts $got ms, the video $want ms"
done

# ---- H.264 and VP9 with sound: the encoders' look-ahead holds more pictures than the sound's queue
# holds a second of sound, so the documented pipelines keep it short or the queue deep; on a clip
# long enough for the obvious pipelines to stall (4 s at 15 frames/s), each must end
clip=$OUT/long.zmx
"$ZMX" encode pattern:64x48:4 --tone 440 --stereo -o "$clip" --quiet >/dev/null
want=$(awk '/^duration:/ { printf "%d\n", $2 * 1000 + 0.5 }' <<<"$("$ZMX" info "$clip")")
while IFS='|' read -r name video audio mux out expect; do
  # shellcheck disable=SC2086
  timeout 60 gst-launch-1.0 -q filesrc location="$clip" ! zmxdemux name=d \
    d.video_0 ! queue ! videoconvert ! $video ! $mux name=m ! filesink location="$OUT/$out" \
    d.audio_0 ! $audio ! m. || { fail "$name: the pipeline failed or stalled"; continue; }
  disc=$(gst-discoverer-1.0 "$OUT/$out")
  for w in $expect; do
    grep -qF "${w//_/ }" <<<"$disc" || fail "$name: the file has no \"${w//_/ }\""
  done
  got=$(awk '/^  Duration:/ { print $2 }' <<<"$disc" | duration_ms)
  [ $((got > want ? got - want : want - got)) -le 100 ] || fail "$name: the file lasts $got ms, the video $want ms"
done <<'PIPELINES'
H.264 zerolatency|video/x-raw,format=I420 ! x264enc tune=zerolatency|queue ! audioconvert ! lamemp3enc|mp4mux|h264.mp4|video_#1:_H.264_(High_Profile) audio_#2:_MPEG-1_Layer_3
VP9 without lag|vp9enc lag-in-frames=0 deadline=1|queue ! audioconvert ! audioresample ! opusenc|webmmux|vp9.webm|container_#0:_WebM video_#1:_VP9 audio_#2:_Opus
H.264 deeper queue|video/x-raw,format=I420 ! x264enc|queue max-size-time=0 max-size-buffers=0 max-size-bytes=0 ! audioconvert ! lamemp3enc|mp4mux|deep.mp4|video_#1:_H.264_(High_Profile) audio_#2:_MPEG-1_Layer_3
PIPELINES

# ---- PNG frames, pixel for pixel those of zmx export (an 8-bit and a 24-bit sample)
for name in sample05.zmx sample12.zmx; do
  dir=$OUT/${name%.zmx}
  mkdir -p "$dir/gst"
  gst-launch-1.0 -q filesrc location="$SAMPLES/$name" ! zmxdemux name=d d.video_0 ! videoconvert ! pngenc ! \
    multifilesink location="$dir/gst/frame-%06d.png" || fail "$name: the PNG pipeline failed"
  "$ZMX" export "$SAMPLES/$name" --png-dir "$dir/export" >/dev/null
  count=$(ls "$dir/export" | wc -l)
  [ "$(ls "$dir/gst" | wc -l)" = "$count" ] || fail "$name: $(ls "$dir/gst" | wc -l) PNG frames, zmx export wrote $count"
  for png in "$dir"/export/*.png; do
    frame=$(basename "$png")
    cmp -s <(convert "$png" rgb:-) <(convert "$dir/gst/$frame" rgb:-) || fail "$name: $frame differs from zmx export's"
  done
done

# ---- raw frames and sound, read from the file and through a pipe: those of zmx export (24-bit)
name=sample10.zmx
dir=$OUT/raw
mkdir -p "$dir"
"$ZMX" export "$SAMPLES/$name" --depth 32 --frames-raw "$dir/export.bgrx" --wav "$dir/export.wav" >/dev/null
tail -c +45 "$dir/export.wav" >"$dir/export.s16"
gst-launch-1.0 -q filesrc location="$SAMPLES/$name" ! zmxdemux name=d \
  d.video_0 ! queue ! filesink location="$dir/file.bgrx" d.audio_0 ! queue ! filesink location="$dir/file.s16" ||
  fail "$name: the raw pipeline failed"
gst-launch-1.0 -q fdsrc ! zmxdemux name=d \
  d.video_0 ! queue ! filesink location="$dir/pipe.bgrx" d.audio_0 ! queue ! filesink location="$dir/pipe.s16" \
  < <(cat "$SAMPLES/$name") || fail "$name: the raw pipeline from a pipe failed"
for from in file pipe; do
  cmp -s "$dir/export.bgrx" "$dir/$from.bgrx" || fail "$name: the frames read from a $from differ from zmx export's"
  cmp -s "$dir/export.s16" "$dir/$from.s16" || fail "$name: the sound read from a $from differs from zmx export's"
done

# ---- installed: GStreamer's folder of the architecture under the prefix
"${CMAKE:-cmake}" --install "$BUILD" --prefix "$OUT/prefix" >/dev/null
installed=$(find "$OUT/prefix" -name libgstzmx.so)
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
[ "$installed" = "$OUT/prefix/lib/$arch/gstreamer-1.0/libgstzmx.so" ] || fail "the plugin is installed as '$installed'"
GST_PLUGIN_PATH=$(dirname "$installed") GST_REGISTRY=$OUT/installed-registry.bin \
  gst-launch-1.0 -q filesrc location="$SAMPLES/sample08.zmx" ! zmxdemux name=d d.video_0 ! queue ! fakesink \
  d.audio_0 ! queue ! fakesink || fail "the installed plugin does not play sample08.zmx"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "all pipelines as documented"
