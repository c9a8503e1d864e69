#!/usr/bin/env bash
# VLC's own programs with the module of this build: `vlc --list` names it; every sample, clips whose
# size and depth change and a frame of ten seconds, converted by VLC to raw RV32 pictures and raw
# sound, equal zmx export frame for frame and sample for sample, also read once through a pipe; a
# change of depth alone keeps every frame in a Matroska file; --start-time lands on the frame that
# playing shows then, with the sound from there; a malformed file ends its input with the engine's
# message (and can be sought in up to its fault), and VLC goes on to the next one, found by its
# content alone.
# VLC refuses to run as root: as root, VLC runs as nobody, on copies in a folder of its own.
# Usage: cvlc_test.sh ZMX_BIN PLUGIN FRAMES_CHECK SAMPLES_DIR OUT_DIR
set -euo pipefail
ZMX=$1
PLUGIN=$2
FRAMES_CHECK=$3
SAMPLES=$4
OUT=$5
rm -rf "$OUT"
mkdir -p "$OUT"
WORK=$(mktemp -d)
trap 'cp "$WORK"/vlc/*.log "$OUT"/ 2>/dev/null || true; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/plugins" "$WORK/in" "$WORK/vlc" "$WORK/home" "$WORK/export"
chmod 755 "$WORK" "$WORK/plugins" "$WORK/in"
chmod 777 "$WORK/vlc" "$WORK/home"
cp "$PLUGIN" "$WORK/plugins/"
cp "$SAMPLES"/*.zmx "$WORK/in/"
# a clip whose size and depth change, one whose depth alone changes, and a frame of ten seconds
"$ZMX" encode demo:160x120:6 -o "$WORK/in/demo.zmx" --quiet >/dev/null
"$ZMX" encode pattern:16x16:1 --interval 1200 --tone 440 -o "$WORK/in/long.zmx" --quiet >/dev/null
"$ZMX" encode pattern:64x48:2 --depth 8 --tone 440 -o "$WORK/in/depths.zmx" --quiet >/dev/null
"$ZMX" encode pattern:64x48:2 --depth 24 --tone 660 -o "$WORK/in/depths.zmx" --append --quiet >/dev/null 2>&1
chmod 644 "$WORK"/in/*
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# VLC of this build's module, as nobody when run as root
vlc_run() {
  local as=()
  [ "$(id -u)" = 0 ] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  "${as[@]}" env HOME="$WORK/home" VLC_PLUGIN_PATH="$WORK/plugins" "$@"
}
CVLC=(cvlc --intf dummy --vout dummy --aout dummy --play-and-exit --no-video-title-show)

# convert NAME FILE [OPTION...]: FILE through VLC into NAME.rv32 and NAME.s16, VLC's log in NAME.log
convert() {
  local name=$1 file=$2
  shift 2
  local v=$WORK/vlc/$name.rv32 a=$WORK/vlc/$name.s16
  rm -f "$v" "$a"
  vlc_run "${CVLC[@]}" "$@" "$file" --sout \
    "#duplicate{dst=\"transcode{vcodec=RV32}:std{access=file,mux=raw,dst=$v}\",select=video,dst=\"transcode{acodec=s16l}:std{access=file,mux=raw,dst=$a}\",select=audio}" \
    >"$WORK/vlc/$name.log" 2>&1
}

# export NAME: what zmx export gives for in/NAME.zmx: export/NAME/frame-*.png, export/NAME.s16
export_of() {
  [ -d "$WORK/export/$1" ] && return 0
  "$ZMX" export "$WORK/in/$1.zmx" --png-dir "$WORK/export/$1" --wav "$WORK/export/$1.wav" --quiet
  tail -c +45 "$WORK/export/$1.wav" >"$WORK/export/$1.s16"
}

# frames FILE: "NUMBER START" of every frame, its start the intervals before it added up (1/120 s)
frames() {
  "$ZMX" info --chunks "$1" | awk '
    $2 == "ZMXx" { for (i = 1; i < NF; i++) if ($i == "interval") { interval = $(i + 1); sub(",", "", interval) } }
    $4 == "frame" { number = $5; sub(",", "", number); print number, t; t += interval }'
}

# ---- the module is listed
list=$(vlc_run vlc --list 2>/dev/null)
grep -qE '^ +zmx +ZMX video demuxer$' <<<"$list" || fail "vlc --list does not name the module"

# ---- every sample: the pictures and the sound of zmx export
for file in "$WORK"/in/*.zmx; do
  name=$(basename "$file" .zmx)
  export_of "$name"
  convert "$name" "$file"
  report=$("$FRAMES_CHECK" "$WORK/export/$name" "$WORK/vlc/$name.rv32") || fail "$name: $report"
  cmp -s "$WORK/export/$name.s16" "$WORK/vlc/$name.s16" ||
    fail "$name: the sound differs from zmx export's ($(stat -c %s "$WORK/vlc/$name.s16" 2>/dev/null || echo no) bytes, zmx export $(stat -c %s "$WORK/export/$name.s16"))"
done

# ---- a file through a pipe, read once as it comes: the same
convert pipe - <"$WORK/in/demo.zmx"
report=$("$FRAMES_CHECK" "$WORK/export/demo" "$WORK/vlc/pipe.rv32") || fail "demo through a pipe: $report"
cmp -s "$WORK/export/demo.s16" "$WORK/vlc/pipe.s16" || fail "demo through a pipe: the sound differs from zmx export's"

# ---- a change of depth alone keeps the video stream: a container that cannot take a new stream
# part-way (Matroska) gets every frame
convert_mkv() {
  vlc_run "${CVLC[@]}" "$WORK/in/depths.zmx" \
    --sout "#transcode{vcodec=h264,acodec=vorb}:std{access=file,mux=mkv,dst=$WORK/vlc/depths.mkv}" >"$WORK/vlc/mkv.log" 2>&1
}
convert_mkv || fail "VLC failed to convert to Matroska"
frames=$("$ZMX" info "$WORK/in/depths.zmx" | sed -n 's/^frames: //p')
packets=$(ffprobe -v error -select_streams v -show_packets "$WORK/vlc/depths.mkv" | grep -c '^\[PACKET\]' || true)
[ "$packets" = "$frames" ] || fail "the Matroska file of a change of depth has $packets pictures of $frames"

# ---- --start-time: the last frame whose time is at or before it, onwards, and the sound from it
# (in the middle of a frame; on a frame's first microsecond and the one before; across a change of
# size and of depth; past the end)
while read -r name time; do
  export_of "$name"
  us=$(awk -v t="$time" 'BEGIN { printf "%d\n", t * 1000000 + 0.5 }')
  read -r first start < <(frames "$WORK/in/$name.zmx" | awk -v us="$us" 'int($2 * 1000000 / 120) <= us { f = $1; s = $2 } END { print f, s }')
  duration=$("$ZMX" info "$WORK/in/$name.zmx" | sed -n 's|^duration: .* (\([0-9]*\)/120 s)$|\1|p')
  convert "$name-at-$time" "$WORK/in/$name.zmx" --start-time "$time"
  if [ $((us * 120)) -ge $((duration * 1000000)) ]; then
    [ ! -s "$WORK/vlc/$name-at-$time.rv32" ] && [ ! -s "$WORK/vlc/$name-at-$time.s16" ] ||
      fail "$name at $time s, past its end: VLC gave pictures or sound"
    continue
  fi
  report=$("$FRAMES_CHECK" "$WORK/export/$name" "$WORK/vlc/$name-at-$time.rv32" "$first") ||
    fail "$name at $time s (from frame $first): $report"
  skip=$((start * 22050 / 120 * 4))
  cmp -s <(tail -c +$((skip + 1)) "$WORK/export/$name.s16") "$WORK/vlc/$name-at-$time.s16" ||
    fail "$name at $time s: the sound is not zmx export's from byte $skip"
done <<'EOF'
sample10 0.5
sample10 0.541666
sample10 0.541665
sample04 0.8
demo 4.0
sample10 5
EOF

# ---- a malformed file: the frames before the fault and their sound, then the engine's message
head -c 60000 "$WORK/in/sample10.zmx" >"$WORK/in/cut.zmx"
chmod 644 "$WORK/in/cut.zmx"
# the first line of the player's message, without its line end
player_message() { sed -n '1s/^ZMX Player: //p' | tr -d '\r'; }
message=$("$ZMX" export "$WORK/in/cut.zmx" --png-dir "$WORK/export/cut" 2>&1 >/dev/null | player_message) &&
  fail "zmx export takes the cut file"
[ -n "$message" ] || fail "zmx export gives no message for the cut file"
convert cut "$WORK/in/cut.zmx" || fail "VLC failed on the cut file (exit $?)"
grep -qF "zmx demux error: $message" "$WORK/vlc/cut.log" || fail "the cut file's log lacks \"$message\""
report=$("$FRAMES_CHECK" "$WORK/export/cut" "$WORK/vlc/cut.rv32") || fail "cut: $report"
made=$(ls "$WORK/export/cut" | wc -l)
end=$(frames "$WORK/in/sample10.zmx" | awk -v n="$made" '$1 == n { print $2 }')
cmp -s <(head -c $((end * 22050 / 120 * 4)) "$WORK/export/sample10.s16") "$WORK/vlc/cut.s16" ||
  fail "cut: the sound is not that of the $made frames before the fault"
# the part before the fault can be sought in: from the frame shown at 0.3 s to the fault
read -r first start < <(frames "$WORK/in/sample10.zmx" | awk '$2 * 1000000 / 120 <= 300000 { f = $1; s = $2 } END { print f, s }')
convert cut-at "$WORK/in/cut.zmx" --start-time 0.3 || fail "VLC failed on the cut file from 0.3 s (exit $?)"
report=$("$FRAMES_CHECK" "$WORK/export/cut" "$WORK/vlc/cut-at.rv32" "$first") || fail "cut from 0.3 s: $report"
cmp -s <(head -c $((end * 22050 / 120 * 4)) "$WORK/export/sample10.s16" | tail -c +$((start * 22050 / 120 * 4 + 1))) \
  "$WORK/vlc/cut-at.s16" || fail "cut from 0.3 s: the sound is not that of frames $first to the fault"
grep -qF "zmx demux error: $message" "$WORK/vlc/cut-at.log" || fail "the cut file's log from 0.3 s lacks \"$message\""

# refused at its header, then a ZMX file without its extension played to its end: VLC goes on
printf 'xXMZ\034\0\0\0\100\0\0\0\060\0\0\0\0\0\0\0\010\0\0\0\041\0\0\0' >"$WORK/in/old.zmx"
cp "$WORK/in/sample10.zmx" "$WORK/in/no-extension"
chmod 644 "$WORK/in/old.zmx" "$WORK/in/no-extension"
message=$("$ZMX" info "$WORK/in/old.zmx" 2>&1 | player_message) || true
[ -n "$message" ] || fail "zmx info gives no message for the refused file"
vlc_run "${CVLC[@]}" -vv "$WORK/in/old.zmx" "$WORK/in/no-extension" >"$WORK/vlc/two.log" 2>&1 ||
  fail "VLC failed on a refused file and the next one (exit $?)"
grep -qF "zmx demux error: $message" "$WORK/vlc/two.log" || fail "the refused file's log lacks \"$message\""
[ "$(grep -c 'using demux module "zmx"' "$WORK/vlc/two.log")" = 2 ] || fail "VLC did not take both files with the module"
[ "$(grep -c 'zmx demux error' "$WORK/vlc/two.log")" = 1 ] || fail "errors while playing the good file"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures (VLC's logs in $OUT)" >&2
  exit 1
fi
echo "VLC converts, seeks and refuses as zmx export does"
