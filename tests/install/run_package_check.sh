#!/usr/bin/env bash
# Runs package.sh (which fails on any lintian error) into a scratch folder and
# checks the package: its name, version, computed dependencies, contents,
# and that its stripped program runs from a staging extraction. Installs
# nothing on this machine.
# Usage: run_package_check.sh SOURCE_DIR BUILD_DIR APP_ID VERSION
set -euo pipefail
source=$1 build=$2 app_id=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

PACKAGE_BUILD_DIR="$build" PACKAGE_DIST_DIR="$work/dist" "$source/package.sh" >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; fail "package.sh failed"; }
cat "$work/log"
arch=$(dpkg --print-architecture)
deb="$work/dist/brevant_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb"

[ "$(dpkg-deb -f "$deb" Package)" = brevant ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libcurl4 libqt6widgets6 libqt6gui6 libqt6core6 qt6-wayland; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done

dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/contents"
for path in ./usr/bin/brevant ./usr/bin/brevant-site ./usr/share/man/man1/brevant-site.1.gz \
  "./usr/share/applications/$app_id.desktop" \
  "./usr/share/metainfo/$app_id.metainfo.xml" ./usr/share/man/man1/brevant.1.gz \
  "./usr/share/icons/hicolor/scalable/apps/$app_id.svg" "./usr/share/icons/hicolor/48x48/apps/$app_id.png" \
  ./usr/share/doc/brevant/copyright ./usr/share/doc/brevant/changelog.gz; do
  grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done

dpkg-deb -x "$deb" "$work/root"
! readelf -S "$work/root/usr/bin/brevant" | grep -qF .symtab || fail "the program is not stripped"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/brevant" --version | head -n 1)" = "brevant $version" ] ||
  fail "the packaged program does not run"
[ "$("$work/root/usr/bin/brevant-site" --version)" = "brevant-site $version" ] ||
  fail "the packaged brevant-site does not run"
echo "package check: ok ($(du -h "$deb" | cut -f1) $deb)"
