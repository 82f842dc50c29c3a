# The compiler of the test builds (sanitizers and fuzzing), sourced by test.sh,
# scripts/tsan-tests.sh and tests/fuzz/run.sh. clang compiles this tree with
# the sanitizers in half the time g++ takes; lld links a test program in a
# fifth of the time of the default linker.
TEST_CXX=clang++-14
TEST_COMPILER_ARGS=(-DCMAKE_CXX_COMPILER=$TEST_CXX -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld-14)
# A compiler cache, when one is installed, makes rebuilds of unchanged files
# free. It keys on paths relative to the checkout, so a fresh clone elsewhere
# on the same machine reuses what an earlier one compiled.
if command -v ccache >/dev/null; then
  TEST_COMPILER_ARGS+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CCACHE_BASEDIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  export CCACHE_BASEDIR CCACHE_NOHASHDIR=true
fi
