#!/usr/bin/env bash
# Packs the Windows build of ./x windows --gui into DIST/zelvo-windows-x86_64.zip: both programs,
# both command-line tools, the Qt DLLs and plugins the windows need and the C++ runtime DLLs,
# in one folder that runs where it is unpacked, with the licence texts of all of them. Prints the
# zip's path.
#   pack_zip.sh BUILD_DIR QT_PREFIX DIST
set -euo pipefail
build=$1 qt=$2
dist=$(mkdir -p "$3" && cd "$3" && pwd)
name=zelvo-windows-x86_64
stage=$build/$name
rm -rf "$stage"
mkdir -p "$stage/platforms" "$stage/styles" "$dist"

cp "$build/editor/Zelvo-BIN.exe" "$build/flasher/Zelvo.exe" "$build/cli/zelvo-bin-cli.exe" \
  "$build/cli/ostrel-cli.exe" "$stage/"
# Qt finds its plugins in these folders beside the programs.
cp "$qt"/bin/Qt6Core.dll "$qt"/bin/Qt6Gui.dll "$qt"/bin/Qt6Widgets.dll "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
if [ -d "$qt/plugins/imageformats" ]; then
  mkdir -p "$stage/imageformats"
  cp "$qt"/plugins/imageformats/*.dll "$stage/imageformats/"
fi
# Qt's own Russian texts (the standard buttons), from Debian's qt6-translations-l10n: .qm files
# serve every system. The editor looks for them in translations\ beside itself.
mkdir -p "$stage/translations"
cp "${ZELVO_QT_TRANSLATIONS:-/usr/share/qt6/translations}/qtbase_ru.qm" "$stage/translations/"
# The C++ runtime that Qt and the programs share.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do
  cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)" "$stage/"
done
cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$stage/"

# The licences: ours (GPL-3.0-or-later) beside the programs, and those of what travels with them
# in licenses\, each library's Debian copyright file (its source and terms) with the licence texts
# they point to. Line ends as Notepad reads them.
src=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$stage/licenses"
licence() {
  [ -f "$1" ] || { echo "pack_zip.sh: no licence text $1" >&2; exit 1; }
  sed 's/$/\r/' "$1" >"$stage/$2"
}
licence "$src/LICENSE" LICENSE.txt
licence /usr/share/doc/libqt6core6/copyright licenses/Qt.txt
licence /usr/share/doc/libusb-1.0-0/copyright licenses/libusb.txt
licence /usr/share/doc/libcurl4/copyright licenses/libcurl.txt
licence /usr/share/doc/libsodium23/copyright licenses/libsodium.txt
licence /usr/share/doc/mingw-w64-common/copyright licenses/mingw-w64-runtime.txt
licence /usr/share/doc/gcc-mingw-w64-base/copyright licenses/gcc-runtime.txt
licence /usr/share/common-licenses/LGPL-3 licenses/LGPL-3.txt
licence /usr/share/common-licenses/LGPL-2.1 licenses/LGPL-2.1.txt
licence /usr/share/common-licenses/GPL-3 licenses/GPL-3.txt

# Every DLL that a packed file imports must be packed or be part of Windows (found in wine's
# system folder). The list is read once: a `ls | grep -q` pipeline fails now and then under
# pipefail when grep stops reading early.
windows_dlls=$(ls /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ | tr 'A-Z' 'a-z')
missing=$(
  for f in "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll; do
    x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\tDLL Name: //p'
  done | sort -u | while read -r dll; do
    [ -e "$stage/$dll" ] && continue
    case "${dll,,}" in
      api-ms-win-*) continue ;;
    esac
    grep -qxF "${dll,,}" <<<"$windows_dlls" || echo "$dll"
  done
)
if [ -n "$missing" ]; then
  echo "pack_zip.sh: DLLs neither packed nor Windows' own: $missing" >&2
  exit 1
fi

x86_64-w64-mingw32-strip "$stage"/*.exe
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.dll "$stage"/*/*.dll
zip_path=$dist/$name.zip
rm -f "$zip_path"
(cd "$build" && python3 -m zipfile -c "$zip_path" "$name")
echo "$zip_path"
