#!/usr/bin/env bash
# build_deb.sh SOURCE BUILD_DIR OUT_DIR: the Debian package of both programs, built with Debian's
# compiler and linker flags, into OUT_DIR (its editor has no self-update: apt updates an
# installed copy). Prints the package's path.
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(mkdir -p "$2" && cd "$2" && pwd)
out=$(mkdir -p "$3" && cd "$3" && pwd)
cd "$src"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$src")}
fi
# The package preset with Debian's own compiler and linker flags (hardening included), as a
# package build uses them; configured each time, so that changed flags are never ignored.
cmake --preset package -B "$build" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" \
  "${launcher[@]}" >/dev/null
# Only what the package holds; the tests, tools and benchmarks stay unbuilt.
cmake --build "$build" --target zelvo_bin_packaged Zelvo zelvo-bin-cli ostrel-cli \
  zelvo_package_files >&2
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)

deb=$(find "$build/package" -maxdepth 1 -name 'zelvo-tools_*.deb' | head -n 1)
if [ -z "$deb" ]; then
  echo "build_deb: cpack made no package" >&2
  exit 1
fi
cp -f "$deb" "$out/"
echo "$out/$(basename "$deb")"
