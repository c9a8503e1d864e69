#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what landed there as a desktop would use
# it: the desktop entry, the file type (by name and by content), the default application, the
# man pages, the shell completions, the icons and the thumbnailer entry.
# Usage: install_test.sh BUILD_DIR SAMPLES_DIR
set -euo pipefail
BUILD=$1
SAMPLES=$2
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
PREFIX=$TMP/usr
SHARE=$PREFIX/share
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"${CMAKE:-cmake}" --install "$BUILD" --prefix "$PREFIX" >/dev/null

# ---- what landed
for f in bin/zmxplay bin/zmx share/man/man1/zmxplay.1 share/man/man1/zmx.1 \
         share/bash-completion/completions/zmx share/bash-completion/completions/zmxplay \
         share/zsh/vendor-completions/_zmx share/zsh/vendor-completions/_zmxplay \
         share/applications/zmxplay.desktop share/mime/packages/zmxplay.xml \
         share/thumbnailers/zmx.thumbnailer share/icons/hicolor/scalable/apps/zmxplay.svg \
         share/doc/zmxplayer/copyright share/doc/zmxplayer/changelog.gz; do
  [ -f "$PREFIX/$f" ] || fail "$f not installed"
done
[ -x "$PREFIX/bin/zmxplay" ] && [ -x "$PREFIX/bin/zmx" ] || fail "the programs are not executable"
# the VLC module among VLC's demuxers, in VLC's plugin folder of the prefix (when it is built)
if [ -f "$BUILD/vlc/libzmx_plugin.so" ]; then
  plugins=$(pkg-config --variable=pluginsdir vlc-plugin)
  module=$PREFIX/${plugins#"$(pkg-config --variable=prefix vlc-plugin)"/}/demux/libzmx_plugin.so
  [ -f "$module" ] || fail "the VLC module is not installed as $module: $(find "$PREFIX" -name 'libzmx_plugin.so')"
fi
for size in 16 22 24 32 48 64 128 256; do
  png=$SHARE/icons/hicolor/${size}x${size}/apps/zmxplay.png
  file -b "$png" | grep -q "PNG image data, $size x $size," || fail "icon $png: $(file -b "$png" 2>&1)"
done
xmllint --noout "$SHARE/icons/hicolor/scalable/apps/zmxplay.svg" || fail "the SVG icon is not well-formed"

# ---- desktop entry and MIME package
out=$(desktop-file-validate "$SHARE/applications/zmxplay.desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate says: $out"
grep -qx 'Exec=zmxplay %F' "$SHARE/applications/zmxplay.desktop" || fail "desktop entry: Exec"
grep -qx 'MimeType=video/x-zmx;' "$SHARE/applications/zmxplay.desktop" || fail "desktop entry: MimeType"
xmllint --noout "$SHARE/mime/packages/zmxplay.xml" || fail "xmllint refuses the MIME package"

# ---- man pages: no warning from groff, and man renders them
for page in zmxplay zmx; do
  src=$SHARE/man/man1/$page.1
  warnings=$(groff -ww -man -Tutf8 "$src" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "groff warns on $page.1: $warnings"
  rendered=$(MANWIDTH=80 man -l "$src" 2>"$TMP/man.err")
  [ -s "$TMP/man.err" ] && fail "man -l $page.1: $(cat "$TMP/man.err")"
  grep -q "^NAME" <<<"$rendered" && grep -q "^       $page - " <<<"$rendered" || fail "man -l $page.1 shows no NAME"
done
# every subcommand of the installed zmx has its section in zmx.1
commands=$("$PREFIX/bin/zmx" help | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p')
[ -n "$commands" ] || fail "zmx help lists no command"
for c in $commands; do
  [ "$c" = help ] && continue
  grep -q "^\.SS \"zmx $c" "$SHARE/man/man1/zmx.1" || fail "zmx.1 has no section for zmx $c"
done

# ---- bash completion: the function run as bash runs it, in a folder with mixed files
mkdir -p "$TMP/cwd/clips"
touch "$TMP/cwd/a.zmx" "$TMP/cwd/B.ZMX" "$TMP/cwd/notes.txt"
complete_words() {   # PROGRAM WORD...: what the completion offers for the last word, sorted
  (cd "$TMP/cwd" && bash -c '
    source "$1/$2"; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
    func=$(complete -p "$1" | sed "s/.*-F \([^ ]*\) .*/\1/")
    "$func" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$SHARE/bash-completion/completions" "$@")
}
offered=$(complete_words zmx zmx "")
for c in $commands; do
  grep -qx "$c" <<<"$offered" || fail "bash completion does not offer 'zmx $c' (offers: $offered)"
done
[ "$(complete_words zmx zmx th)" = thumbnail ] || fail "bash completion of 'zmx th'"
[ "$(complete_words zmx zmx help ex)" = export ] || fail "bash completion of 'zmx help ex'"
expected=$(printf '%s\n' B.ZMX a.zmx clips | sort)
[ "$(complete_words zmx zmx info "")" = "$expected" ] || fail "zmx info offers: $(complete_words zmx zmx info "")"
[ "$(complete_words zmx zmx thumbnail "")" = "$expected" ] || fail "zmx thumbnail FILE offers other than ZMX files"
[ "$(complete_words zmxplay zmxplay "")" = "$expected" ] || fail "zmxplay offers: $(complete_words zmxplay zmxplay "")"
grep -qx -- --depth <<<"$(complete_words zmx zmx export a.zmx --de)" || fail "zmx export --de does not give --depth"
# every option in a command's usage is offered after "zmx COMMAND" (setup's: after "zmx setup
# write") and described in zmx.1
for c in $commands; do
  [ "$c" = help ] && continue
  options=$("$PREFIX/bin/zmx" "$c" --help 2>&1 | grep -o -- '--[a-z0-9][a-z0-9-]*' | sort -u | grep -vx -- --help || true)
  words=(zmx "$c")
  [ "$c" = setup ] && words+=(write)
  offered=$(complete_words zmx "${words[@]}" --)
  for o in $options; do
    grep -qx -- "$o" <<<"$offered" || fail "bash completion does not offer 'zmx $c $o'"
    grep -qF -- "${o//-/\\-}" "$SHARE/man/man1/zmx.1" || fail "zmx.1 does not name 'zmx $c $o'"
  done
done

# every long option that zmxplay --help lists is offered after "zmxplay -" and described in zmxplay.1
player_options=$(ZMX_PLATFORM=headless "$PREFIX/bin/zmxplay" --help | sed -n 's/^  \(--[a-z-]*\).*/\1/p')
[ -n "$player_options" ] || fail "zmxplay --help lists no option"
offered=$(complete_words zmxplay zmxplay -)
for o in $player_options; do
  grep -qx -- "$o" <<<"$offered" || fail "bash completion does not offer 'zmxplay $o'"
  m=${o//-/\\-}
  grep -qxF -e ".B $m" "$SHARE/man/man1/zmxplay.1" || grep -qF -e ".BI $m \"" "$SHARE/man/man1/zmxplay.1" ||
    fail "zmxplay.1 does not describe $o"
done
[ "$(complete_words zmxplay zmxplay --scale "")" = "$(printf '1\n2\n3\n4')" ] || fail "zmxplay --scale values"
[ "$(complete_words zmxplay zmxplay -- "")" = "$expected" ] || fail "after --, zmxplay offers: $(complete_words zmxplay zmxplay -- "")"

# ---- the file type: by name in any case, and by content alone
export XDG_DATA_HOME=$SHARE XDG_CONFIG_HOME=$TMP/config XDG_CONFIG_DIRS=$TMP/config
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID DISPLAY WAYLAND_DISPLAY
update-mime-database "$SHARE/mime"
mkdir -p "$TMP/files"
cp "$SAMPLES/sample02.zmx" "$TMP/files/clip.zmx"
cp "$SAMPLES/sample02.zmx" "$TMP/files/CLIP.ZMX"
cp "$SAMPLES/sample05.zmx" "$TMP/files/no-extension"
printf 'not a video\n' >"$TMP/files/plain"
for f in clip.zmx CLIP.ZMX no-extension; do
  type=$(xdg-mime query filetype "$TMP/files/$f")
  [ "$type" = video/x-zmx ] || fail "xdg-mime query filetype $f gives '$type'"
done
type=$(xdg-mime query filetype "$TMP/files/plain")
[ "$type" != video/x-zmx ] || fail "a text file is taken for a ZMX video"

# ---- the default application, from the MIME cache that update-desktop-database makes
update-desktop-database "$SHARE/applications"
default=$(XDG_DATA_DIRS=$TMP/none xdg-mime query default video/x-zmx)
[ "$default" = zmxplay.desktop ] || fail "xdg-mime query default video/x-zmx gives '$default'"

# ---- the thumbnailer entry, run as a file manager would run it
exec_line=$(sed -n 's/^Exec=//p' "$SHARE/thumbnailers/zmx.thumbnailer")
grep -qx 'MimeType=video/x-zmx;' "$SHARE/thumbnailers/zmx.thumbnailer" || fail "thumbnailer: MimeType"
command=${exec_line//%s/128}
command=${command//%i/$TMP/files/no-extension}
command=${command//%o/$TMP/files/thumb.png}
(PATH=$PREFIX/bin:$PATH; $command) || fail "the thumbnailer's command failed: $command"
file -b "$TMP/files/thumb.png" | grep -q "PNG image data, 128 x " || fail "thumbnail: $(file -b "$TMP/files/thumb.png")"

[ "$failures" -eq 0 ] && echo "install test: all checks passed"
exit $((failures > 0))
