# Package lists shared by run.sh and test.sh.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-qpa-plugins libcurl4-openssl-dev libssl-dev ca-certificates)
# Building and checking the Debian package (package.sh).
PACKAGE_PACKAGES=(dpkg-dev lintian)
# The sample site is served by Python's http.server; Xvfb for machines without a display.
# Qt's Wayland platform, so the window opens natively on a Wayland desktop.
RUN_PACKAGES=(python3 xvfb xauth fonts-dejavu-core qt6-wayland)
# GoogleTest, the loopback test server, a real X server driven by xdotool (and
# xclip, to paste a path into the folder chooser) for
# the end-to-end test, Python for its sample server, a compiler cache so
# repeated runs on one machine rebuild only what changed,
# clang with its sanitizer runtimes for the sanitizer builds and the libFuzzer
# targets, and its linker.
TEST_PACKAGES=(ccache procps libgtest-dev libgmock-dev googletest libcpp-httplib-dev xvfb xauth xdotool xclip python3
  fonts-dejavu-core clang-14 libclang-rt-14-dev lld-14
  # the installation's checks, https test certificates, a headless Wayland
  # compositor, and package.sh's own tools
  desktop-file-utils appstream man-db openssl weston x11-utils qt6-wayland "${PACKAGE_PACKAGES[@]}"
  # the desktop's other doors: Qt's private accessibility switch for the
  # in-process table, a private session bus with the accessibility bus and
  # Python's AT-SPI and D-Bus mock bindings, Qt's portal and KDE themes
  qt6-base-private-dev dbus dbus-bin at-spi2-core gir1.2-atspi-2.0 python3-gi python3-dbus python3-dbusmock
  qt6-xdgdesktopportal-platformtheme)
