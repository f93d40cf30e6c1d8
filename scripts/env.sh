# Shared locations of the set-up, build and test scripts (sourced).
: "${ROOT:?}"
# One dependency cache per machine, shared by every clone.
DEPS=${LUMADECK_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/lumadeck}
DEPS_SRC=$DEPS/src
DEPS_BUILD=$DEPS/build
DEPS_PREFIX=$DEPS/i686
DEPS_STAMPS=$DEPS/stamps
# libcurl's build recipe in scripts/setup: bump it when its options change.
# Each recipe has a prefix of its own, so clones on different recipes share
# the cache without building over each other. CMake reads this line too.
CURL_RECIPE=4
DEPS_CURL=$DEPS/curl-r$CURL_RECIPE
BUILD_DIR=${LUMADECK_BUILD:-$ROOT/build}
CROSS_CXX=i686-w64-mingw32-g++-posix
WINE_BIN=/usr/lib/wine
export WINEPREFIX=${WINEPREFIX:-$DEPS/wine}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
