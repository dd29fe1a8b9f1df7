#!/usr/bin/env bash
# Builds the Windows (mingw-w64) libraries that Debian ships no mingw package of, once, from
# Debian's own source packages, into a cache folder outside the source tree:
#   deps/   libusb, libsodium, libcurl (Schannel, zlib), GoogleTest: static archives
#   qt/     Qt 6 base (Core, Gui, Widgets, Test; the windows and offscreen platforms): DLLs
# Each finished library leaves a stamp in stamps/; a stamped library is not built again, so a
# fresh machine builds everything and a warm one nothing. A prebuilt archive of the same versions
# and recipe (made once by this script; see the README beside the archives) is unpacked instead
# of building, after its SHA-256 matched the one the README gives. The archives are looked for in
# $ZELVO_PREBUILT, else in shared/prebuilt beside the source tree; ZELVO_PREBUILT=none builds
# from source always.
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

# The .dsc names apt would fetch, asked once for every package without a .dsc in src/ (one
# question to apt takes seconds).
declare -A APT_DSC=()
ask_apt_dsc() {
  local pkgs=() p f
  for p in "$@"; do
    ls "$CACHE/src/${p}"_*.dsc >/dev/null 2>&1 || pkgs+=("$p")
  done
  [ ${#pkgs[@]} -gt 0 ] || return 0
  while read -r f; do
    for p in "${pkgs[@]}"; do
      if [[ $f == "${p}_"* ]]; then APT_DSC[$p]=$f; fi
    done
  done < <(cd "$CACHE/src" && apt-get source --print-uris "${pkgs[@]}" 2>/dev/null |
    awk '$2 ~ /\.dsc$/ { print $2 }')
}

# Version of a source package, for the stamp's name: the one fetched already, else the one apt
# would fetch.
version_of() {
  local pkg=$1 dsc
  dsc=$(ls "$CACHE/src/${pkg}"_*.dsc 2>/dev/null | sort -V | tail -1 || true)
  [ -n "$dsc" ] || dsc=${APT_DSC[$pkg]:-}
  [ -n "$dsc" ] || dsc=$(dsc_of "$pkg")
  basename "$dsc" .dsc | sed "s/^$1_//"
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
gtest_version() {
  dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown
}

build_gtest() {
  local version stamp start=$SECONDS
  version=$(gtest_version)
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

# Prebuilt archives: where they are and the SHA-256 their README gives for a file name.
PREBUILT=${ZELVO_PREBUILT:-$ROOT/../shared/prebuilt}

prebuilt_sha256() {
  [ -f "$PREBUILT/README.md" ] || return 0
  # The first 64-digit hex in backquotes after the file's own heading.
  awk -v want="$1" '/^## / { name = $2; next } name == want' "$PREBUILT/README.md" |
    grep -oE '`[0-9a-f]{64}`' | head -1 | tr -d '`' || true
}

# unpack_prebuilt ARCHIVE TOP STAMP...: unpacks ARCHIVE (holding TOP/ and stamps/) into the
# cache when it holds every STAMP and its SHA-256 matches; returns 1 (build from source) else.
unpack_prebuilt() {
  local archive=$PREBUILT/$1 top=$2; shift 2
  [ "$PREBUILT" != none ] && [ -f "$archive" ] || return 1
  local listing stamp want have tmp old
  listing=$(tar -tJf "$archive") || return 1
  for stamp in "$@"; do
    grep -qxF "stamps/$stamp" <<<"$listing" || {
      echo "build_deps.sh: $archive holds no stamps/$stamp (other versions or recipe); building from source"
      return 1
    }
  done
  want=$(prebuilt_sha256 "${archive##*/}")
  have=$(sha256sum "$archive" | cut -d' ' -f1)
  if [ -z "$want" ]; then
    echo "build_deps.sh: $PREBUILT/README.md gives no SHA-256 for ${archive##*/}; building from source" >&2
    return 1
  fi
  if [ "$want" != "$have" ]; then
    echo "build_deps.sh: ${archive##*/} has SHA-256 $have, its README says $want; not used, building from source" >&2
    return 1
  fi
  echo "build_deps.sh: unpacking ${archive##*/} (SHA-256 checked) into $CACHE"
  tmp=$(mktemp -d "$CACHE/work/prebuilt.XXXXXX")
  tar -xJf "$archive" -C "$tmp" --no-same-owner
  # The .pc and .la files name the prefix they were built in: the folder TOP stands in now.
  old=$(sed -n 's/^prefix=//p' "$tmp/$top"/lib/pkgconfig/*.pc | head -1)
  old=${old%/}
  if [ -n "$old" ] && [ "$old" != "$CACHE/$top" ]; then
    old=$(printf '%s' "$old" | sed 's/[][\\.*^$|]/\\&/g')
    find "$tmp/$top" -type f \( -name '*.pc' -o -name '*.la' \) -print0 |
      xargs -0 -r sed -i "s|$old\([/']\)|$CACHE/$top\1|g; s|$old\$|$CACHE/$top|"
  fi
  if [ "$top" = deps ]; then
    # Beside what the prefix already holds: the archive's files replace theirs.
    mkdir -p "$DEPS"
    cp -a "$tmp/deps/." "$DEPS/"
  else
    rm -rf "${CACHE:?}/$top"
    mv "$tmp/$top" "$CACHE/$top"
  fi
  # Stamps last: an interrupted unpack leaves none and is done again.
  for stamp in "$@"; do cp "$tmp/stamps/$stamp" "$CACHE/stamps/$stamp"; done
  rm -rf "$tmp"
}

# The stamps a build of this recipe leaves for the libraries.
lib_stamps() {
  echo "libusb-$(version_of libusb-1.0)-r$RECIPE"
  echo "sodium-$(version_of libsodium)-r$RECIPE"
  echo "curl-$(version_of curl)-r$RECIPE"
  echo "gtest-$(gtest_version)-r$RECIPE"
}

wanted=()
[ "$with_libs" = 0 ] || wanted+=(libusb-1.0 libsodium curl)
[ "$with_qt" = 0 ] || wanted+=(qt6-base)
ask_apt_dsc "${wanted[@]}"

if [ "$with_libs" = 1 ]; then
  mapfile -t stamps < <(lib_stamps)
  for stamp in "${stamps[@]}"; do
    if [ ! -f "$CACHE/stamps/$stamp" ]; then
      unpack_prebuilt "mingw-deps-r$RECIPE.tar.xz" deps "${stamps[@]}" || true
      break
    fi
  done
  build libusb libusb-1.0 recipe_libusb
  build sodium libsodium recipe_sodium
  build curl curl recipe_curl
  build_gtest
fi
if [ "$with_qt" = 1 ]; then
  qt_version=$(version_of qt6-base)
  if [ ! -f "$CACHE/stamps/qt-$qt_version-r$RECIPE" ]; then
    unpack_prebuilt "qt6-mingw-$qt_version-r$RECIPE.tar.xz" qt "qt-$qt_version-r$RECIPE" || true
  fi
  build qt qt6-base recipe_qt
fi
