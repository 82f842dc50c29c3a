#!/usr/bin/env bash
# Installs the build into a staging folder and checks what an installation
# needs: the program, a desktop entry that desktop-file-validate accepts,
# AppStream metadata that appstreamcli accepts, the icon in every size, and a
# manual page without warnings that names every option of --help; one
# application id and one version throughout.
# Usage: run_install_check.sh BUILD_DIR APP_ID VERSION
set -euo pipefail
build=$1 app_id=$2 version=$3
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage/usr" >/dev/null
share="$stage/usr/share"
brevant="$stage/usr/bin/brevant"
desktop="$share/applications/$app_id.desktop"
metainfo="$share/metainfo/$app_id.metainfo.xml"
manpage="$share/man/man1/brevant.1"
for f in "$brevant" "$desktop" "$metainfo" "$manpage" "$share/icons/hicolor/scalable/apps/$app_id.svg"; do
  [ -f "$f" ] || fail "not installed: ${f#"$stage"}"
done
[ -x "$brevant" ] || fail "the program is not executable"

desktop-file-validate "$desktop" || fail "desktop entry"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry's icon is not $app_id"
grep -qx "Exec=brevant" "$desktop" || fail "the desktop entry does not start brevant"
grep -qx "Categories=Network;FileTransfer;" "$desktop" || fail "categories"

appstreamcli validate --no-net --pedantic "$metainfo" || fail "AppStream metadata"
grep -qF "<id>$app_id</id>" "$metainfo" || fail "the metadata's id is not $app_id"
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" || fail "launchable"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "the metadata's version is not $version"

# Every PNG size is what its folder says.
for size in 16 24 32 48 64 128 256; do
  png="$share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [ -f "$png" ] || fail "no ${size}px icon"
  python3 - "$png" "$size" <<'PY' || fail "the ${size}px icon has another size"
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n"
width, height = struct.unpack(">II", data[16:24])
assert width == height == int(sys.argv[2]), (width, height)
PY
done

[ "$("$brevant" --version | head -n 1)" = "brevant $version" ] || fail "--version: $("$brevant" --version)"
# --version and the manual page name the same built-in server.
server=$("$brevant" --version | sed -n 's/^built-in server: //p')
[ -n "$server" ] || fail "--version names no built-in server: $("$brevant" --version)"
grep -qF "$server" "$manpage" || fail "the manual page does not name the built-in server $server"
grep -qF "\"brevant $version\"" "$manpage" || fail "the manual page's version is not $version"

# The manual page renders without a warning and documents every option of --help.
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manpage" 2>&1 >"$stage/man.txt") || fail "man failed"
[ -z "$warnings" ] || fail "manual page warnings: $warnings"
options=$("$brevant" --help | grep -oE -- '--[a-z]+' | sort -u)
[ -n "$options" ] || fail "--help names no option"
for option in $options BREVANT_SERVER SSL_CERT_FILE SSL_CERT_DIR TMPDIR; do
  grep -qF -- "$option" "$stage/man.txt" || fail "the manual page does not mention $option"
done
# --help and the manual page name the same signals, and both say what --version shows.
help_signals=$("$brevant" --help | grep -oE 'SIG[A-Z]+' | sort -u | xargs)
man_signals=$(grep -oE 'SIG[A-Z]+' "$stage/man.txt" | sort -u | xargs)
[ "$help_signals" = "$man_signals" ] || fail "signals: --help names '$help_signals', the manual page '$man_signals'"
"$brevant" --help | grep -qE -- '--version +show the version and the built-in server' ||
  fail "--help does not say that --version shows the built-in server"
# The publisher's tool and its manual page, which documents every option and command of its --help.
site="$stage/usr/bin/brevant-site"
sitepage="$share/man/man1/brevant-site.1"
[ -x "$site" ] || fail "brevant-site is not installed"
[ -f "$sitepage" ] || fail "brevant-site's manual page is not installed"
[ "$("$site" --version)" = "brevant-site $version" ] || fail "brevant-site --version: $("$site" --version)"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$sitepage" 2>&1 >"$stage/site.txt") || fail "man failed"
[ -z "$warnings" ] || fail "brevant-site manual page warnings: $warnings"
for word in $("$site" --help | grep -oE -- '--[a-z]+' | sort -u) manifest check FORMAT ProductList.txt sha256; do
  grep -qF -- "$word" "$stage/site.txt" || fail "brevant-site's manual page does not mention $word"
done
echo "install check: ok ($(find "$stage/usr" -type f | wc -l) files)"
