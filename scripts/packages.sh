# Package lists shared by run.sh and test.sh.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libcurl4-openssl-dev ca-certificates)
RUN_PACKAGES=(python3 xvfb)
TEST_PACKAGES=(libgtest-dev libgmock-dev googletest libcpp-httplib-dev xvfb xdotool xauth
  fonts-dejavu-core libgl1-mesa-dri)
