#!/usr/bin/env bash
# Builds the Windows (mingw-w64) libraries that Debian ships no mingw package of, once, from
# Debian's own source packages, into a cache folder outside the source tree:
#   deps/   libusb, libsodium, libcurl (Schannel, zlib), GoogleTest: static archives
#   qt/     Qt 6 base (Core, Gui, Widgets, Test; the windows and offscreen platforms): DLLs
# Each finished library leaves a stamp in stamps/; a stamped library is not built again, so a
# fresh machine builds everything and a warm one nothing.
#
#   build_deps.sh [--qt]     the cache is $ZELVO_WIN_CACHE, or ~/.cache/zelvo-windows
#   build_deps.sh --only-qt  Qt alone (the libraries may build meanwhile in another call)
# Needs the toolchain and apt's deb-src entries (./x windows sees to both). JOBS sets the
# parallel jobs (all cores by default). Build logs are kept in logs/.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
CACHE=${ZELVO_WIN_CACHE:-$HOME/.cache/zelvo-windows}
DEPS=$CACHE/deps
QT=$CACHE/qt
JOBS=${JOBS:-$(nproc)}
HOST=x86_64-w64-mingw32
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
# Raise when a recipe below changes, so that caches built by the old one are rebuilt.
RECIPE=1

with_qt=0 with_libs=1
for arg in "$@"; do
  case "$arg" in
    --qt) with_qt=1 ;;
    --only-qt) with_qt=1 with_libs=0 ;;
    *) echo "build_deps.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done

mkdir -p "$CACHE"/{src,work,stamps,logs} "$DEPS"

# The source package's .dsc in src/, fetched by apt when missing.
dsc_of() {
  local pkg=$1 dsc
  dsc=$(ls "$CACHE/src/${pkg}"_*.dsc 2>/dev/null | sort -V | tail -1 || true)
  if [ -z "$dsc" ]; then
    (cd "$CACHE/src" && apt-get source --download-only "$pkg" >"$CACHE/logs/fetch-$pkg.log" 2>&1) || {
      echo "build_deps.sh: apt-get source $pkg failed (are deb-src entries configured?):" >&2
      tail -5 "$CACHE/logs/fetch-$pkg.log" >&2
      exit 1
    }
    dsc=$(ls "$CACHE/src/${pkg}"_*.dsc | sort -V | tail -1)
  fi
  echo "$dsc"
}

# Unpacks a source package (Debian's patches applied) into work/NAME, anew.
unpack() {
  local pkg=$1 name=$2 dsc
  dsc=$(dsc_of "$pkg")
  rm -rf "${CACHE:?}/work/$name"
  dpkg-source --no-check -x "$dsc" "$CACHE/work/$name" >"$CACHE/logs/unpack-$name.log" 2>&1
}

# Version of a source package, for the stamp's name.
version_of() {
  basename "$(dsc_of "$1")" .dsc | sed "s/^$1_//"
}

# run NAME COMMAND...: runs a build step quietly into logs/NAME.log; on failure shows its end.
run() {
  local name=$1; shift
  if ! "$@" >>"$CACHE/logs/$name.log" 2>&1; then
    echo "build_deps.sh: $name failed; the end of $CACHE/logs/$name.log:" >&2
    tail -30 "$CACHE/logs/$name.log" >&2
    exit 1
  fi
}

# build NAME PACKAGE FUNCTION: builds unless stamped; the stamp names the version and recipe.
build() {
  local name=$1 pkg=$2 fn=$3 stamp version start=$SECONDS
  version=$(version_of "$pkg")
  stamp=$CACHE/stamps/$name-$version-r$RECIPE
  if [ -f "$stamp" ]; then return 0; fi
  echo "build_deps.sh: building $name $version for Windows (log: $CACHE/logs/$name.log)"
  : >"$CACHE/logs/$name.log"
  unpack "$pkg" "$name"
  (cd "$CACHE/work/$name" && "$fn")
  rm -rf "${CACHE:?}/work/$name"
  touch "$stamp"
  echo "build_deps.sh: $name took $((SECONDS - start)) s"
}

autotools_env() {
  export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib
  export CFLAGS="-O2" PKG_CONFIG_LIBDIR=$DEPS/lib/pkgconfig PKG_CONFIG_PATH=
}

# The prefix holds archives only: a .pc's private libraries are the ones every user needs.
fold_private_libs() {
  local pc=$1 private
  private=$(sed -n 's/^Libs\.private: *//p' "$pc")
  [ -n "$private" ] || return 0
  sed -i -e "s|^Libs: \(.*\)|Libs: \1 $private|" -e '/^Libs\.private:/d' "$pc"
}

recipe_libusb() {
  autotools_env
  # Dependency tracking stays on: libusb's resource rule writes its .deps file whatever
  # configure says, and on a fresh tree the folder would be missing.
  run libusb ./configure --host=$HOST --prefix="$DEPS" --enable-static --disable-shared
  run libusb make -j"$JOBS"
  run libusb make install
  fold_private_libs "$DEPS/lib/pkgconfig/libusb-1.0.pc"
}

recipe_sodium() {
  autotools_env
  [ -x configure ] || run sodium autoreconf -fi
  # Minimal: the signatures (Ed25519), hex and memory helpers that the updater uses, and half
  # the build time.
  run sodium ./configure --host=$HOST --prefix="$DEPS" --enable-static --disable-shared \
    --disable-ssp --disable-pie --enable-minimal --disable-dependency-tracking
  run sodium make -j"$JOBS"
  run sodium make install
  # The headers mark every function as imported from a DLL unless told the library is static.
  sed -i 's|^Cflags: \(.*\)|Cflags: \1 -DSODIUM_STATIC|' "$DEPS/lib/pkgconfig/libsodium.pc"
  fold_private_libs "$DEPS/lib/pkgconfig/libsodium.pc"
}

recipe_curl() {
  autotools_env
  # HTTP(S) through Windows' own TLS (Schannel, the system's certificate store) and zlib;
  # nothing else.
  run curl ./configure --host=$HOST --prefix="$DEPS" --enable-static --disable-shared \
    --disable-dependency-tracking --with-schannel --without-openssl --with-zlib=/usr/$HOST \
    --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet \
    --disable-tftp --disable-pop3 --disable-imap --disable-smtp --disable-gopher \
    --disable-mqtt --disable-smb --disable-ftp --disable-manual \
    --without-libpsl --without-brotli --without-zstd --without-nghttp2 --without-libidn2 \
    --without-librtmp --without-libssh2 --without-libgsasl
  run curl make -j"$JOBS" -C lib
  run curl make -C lib install
  run curl make -C include install
  mkdir -p "$DEPS/lib/pkgconfig"
  install -m644 libcurl.pc "$DEPS/lib/pkgconfig/libcurl.pc"
  fold_private_libs "$DEPS/lib/pkgconfig/libcurl.pc"
}

cmake_build() {
  local name=$1 src=$2; shift 2
  run "$name" cmake -S "$src" -B "$CACHE/work/$name-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release "$@"
  run "$name" cmake --build "$CACHE/work/$name-build" -j "$JOBS"
  run "$name" cmake --install "$CACHE/work/$name-build"
  rm -rf "${CACHE:?}/work/$name-build"
}

# GoogleTest comes as source with Debian's googletest package, not as a source package.
build_gtest() {
  local version stamp start=$SECONDS
  version=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown)
  stamp=$CACHE/stamps/gtest-$version-r$RECIPE
  if [ -f "$stamp" ]; then return 0; fi
  echo "build_deps.sh: building GoogleTest $version for Windows (log: $CACHE/logs/gtest.log)"
  : >"$CACHE/logs/gtest.log"
  cmake_build gtest /usr/src/googletest -DCMAKE_INSTALL_PREFIX="$DEPS" -DBUILD_GMOCK=ON \
    -DZELVO_WIN_PREFIXES=
  touch "$stamp"
  echo "build_deps.sh: gtest took $((SECONDS - start)) s"
}

recipe_qt() {
  # Host tools (moc, rcc, uic) come from Debian's qt6-base-dev of the same version. Only what
  # the windows need; the bundled image, font and regex libraries. The Debian tarball lacks the
  # Wintab headers (tablet events off); the windows platform plugin needs OpenGL on.
  run qt cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DZELVO_WIN_STATIC=OFF -DZELVO_WIN_PREFIXES= \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$QT" -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_opengl=ON -DFEATURE_vulkan=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_zstd=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_sql_sqlite=OFF
  run qt cmake --build build -j "$JOBS"
  run qt cmake --install build
}

if [ "$with_libs" = 1 ]; then
  build libusb libusb-1.0 recipe_libusb
  build sodium libsodium recipe_sodium
  build curl curl recipe_curl
  build_gtest
fi
if [ "$with_qt" = 1 ]; then
  build qt qt6-base recipe_qt
fi
