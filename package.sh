#!/usr/bin/env bash
# Builds the Debian package dist/brevant_<version>_<arch>.deb: a release build
# with Debian's hardening flags, installed stripped into a staging folder,
# its run-time dependencies computed from the binary by dpkg-shlibdeps, then
# checked with lintian. Extra arguments go to CMake, for instance
#   ./package.sh -DBREVANT_SERVER_HOST=https://files.example.org
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

build=${PACKAGE_BUILD_DIR:-build/package}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Every hardening feature, immediate binding included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# As cache settings, not CXXFLAGS and LDFLAGS, so an existing build folder takes them too.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANT_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" --target brevant brevant-site --parallel "$(nproc)"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# A package built for others should not default to a server on their own machine.
server=$(sed -n 's/^BREVANT_SERVER_HOST:STRING=//p' "$build/CMakeCache.txt")
host=$(printf '%s' "$server" | sed -E 's,^[hH][tT][tT][pP][sS]?://,,; s,/$,,; s,:[0-9]+$,,')
case "$host" in
  127.*|localhost|"[::1]")
    echo "package.sh: warning: the built-in server is $server, a loopback address: the installed" \
      "program talks to the machine it runs on unless --server or BREVANT_SERVER says otherwise;" \
      "build with -DBREVANT_SERVER_HOST=... for a real server" >&2 ;;
esac
arch=$(dpkg --print-architecture)
stage="$build/stage"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --strip >/dev/null
# The compiler's version notes are of no use in the installed program.
objcopy --remove-section=.comment "$stage/usr/bin/brevant"
objcopy --remove-section=.comment "$stage/usr/bin/brevant-site"

# What Debian's policy asks of every package beyond the installed files.
doc="$stage/usr/share/doc/brevant"
install -d -m 0755 "$doc" "$stage/DEBIAN"
install -m 0644 packaging/copyright "$doc/copyright"
sed "s/@PROJECT_VERSION@/$version/" packaging/changelog.Debian | gzip -9n > "$doc/changelog.gz"
gzip -9nf "$stage/usr/share/man/man1/brevant.1" "$stage/usr/share/man/man1/brevant-site.1"
chmod 0644 "$doc/changelog.gz" "$stage/usr/share/man/man1/brevant.1.gz" "$stage/usr/share/man/man1/brevant-site.1.gz"

# dpkg-shlibdeps reads a debian/control; a minimal one in a scratch folder.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/debian"
printf 'Source: brevant\n\nPackage: brevant\nArchitecture: any\n' > "$scratch/debian/control"
binary=$(realpath "$stage/usr/bin/brevant")
site=$(realpath "$stage/usr/bin/brevant-site")
depends=$(cd "$scratch" && dpkg-shlibdeps -O -e"$binary" -e"$site" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# Qt finds its display back ends as plugins, which no link records: X11 and Wayland.
depends="$depends, qt6-qpa-plugins, qt6-wayland"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)

cat > "$stage/DEBIAN/control" <<CONTROL
Package: brevant
Version: $version
Architecture: $arch
Maintainer: The brevant developers <maintainers@brevant.example.org>
Installed-Size: $size
Depends: $depends
Section: net
Priority: optional
Description: download a product's files from its catalogue server
 Brevant loads a product catalogue from a web server, shows the product's
 picture, and downloads every file of the product's CD manifest or product
 manifest into a folder the user picks, with a progress bar.
 .
 The same download runs without a window from a terminal or a script:
 brevant --download cd --to FOLDER.
 .
 For publishers, brevant-site writes manifests with SHA-256 digests, which
 the client checks as each file arrives, and checks a site, in a folder or
 on its server, for everything that would fail or surprise a user.
CONTROL
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

dist=${PACKAGE_DIST_DIR:-dist}
mkdir -p "$dist"
deb="$dist/brevant_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"

# Errors fail the build; warnings and notes are shown.
lintian --fail-on error --tag-display-limit 0 "$deb"
