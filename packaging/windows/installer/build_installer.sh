#!/usr/bin/env bash
# Builds the Windows installer from the Windows build with the windows (./x windows --installer):
# the programs and DLLs as pack_zip.sh gathers and checks them, the editor without the
# self-update, the first-start defaults, icons and licences, packed by NSIS's makensis into
# DIST/zelvo-tools-VERSION-windows-x86_64-setup.exe. Prints the installer's path.
#   build_installer.sh BUILD_DIR QT_PREFIX DIST
# The tree it installs stays in BUILD_DIR/installer/stage (bin\ and share\ as installed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
qt=$2
dist=$(mkdir -p "$3" && cd "$3" && pwd)

fail() {
  echo "build_installer.sh: $*" >&2
  exit 1
}
command -v makensis >/dev/null || fail "makensis is missing (Debian package nsis)"
command -v rsvg-convert >/dev/null || fail "rsvg-convert is missing (Debian package librsvg2-bin)"

made=$build/packaging/windows/installer
version=$(cat "$made/version.txt")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  fail "the release version '$version' is not four numbers, as Windows' version fields take it"
for f in "$made/bin/Zelvo-BIN.exe" "$made/defaults/Config/Config.txt"; do
  [ -f "$f" ] || fail "$f is missing: build $build first"
done

work=$build/installer
stage=$work/stage
rm -rf "$work"
mkdir -p "$stage/share/zelvo-tools" "$stage/share/icons" "$stage/share/doc/zelvo-tools" \
  "$work/lists"

# The programs' folder: the zip's folder, gathered and checked by pack_zip.sh (every DLL that a
# packed file imports is packed or is Windows' own), with the editor that has no self-update.
"$src/packaging/windows/pack_zip.sh" "$build" "$qt" "$work/zip" >/dev/null
cp -r "$build/zelvo-windows-x86_64" "$stage/bin"
# The zip's licence texts are installed once, in share\doc\zelvo-tools, with the rest.
rm -r "$stage/bin/LICENSE.txt" "$stage/bin/licenses"
x86_64-w64-mingw32-strip -o "$stage/bin/Zelvo-BIN.exe" "$made/bin/Zelvo-BIN.exe"

# Windows text files end their lines in CR LF.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }

# What an installed program copies into the user's folder at its first start: the same
# defaults as the Linux package's, in <install>\share\zelvo-tools beside bin\, which is how the
# programs know they are installed (common/paths/file_locations.h).
crlf "$build/defaults/Isp.ini" "$stage/share/zelvo-tools/Isp.ini"
mkdir -p "$stage/share/zelvo-tools/Config"
cp "$made/defaults/Config/Config.txt" "$stage/share/zelvo-tools/Config/"

# Icons for the Start menu, the file types and Windows' list of programs.
for icon in zelvo-bin ostrel; do
  pngs=()
  for size in 16 24 32 48 64 256; do
    rsvg-convert -w "$size" -h "$size" -o "$work/$icon-$size.png" \
      "$src/packaging/linux/icons/$icon.svg"
    pngs+=("$work/$icon-$size.png")
  done
  python3 "$here/make_ico.py" "$stage/share/icons/$icon.ico" "${pngs[@]}"
done

# The licence the installer shows, and those of the libraries inside the programs.
[ -f "$src/LICENSE" ] || fail "$src/LICENSE is missing"
crlf "$src/LICENSE" "$stage/share/doc/zelvo-tools/LICENSE.txt"
crlf "$here/THIRD-PARTY.txt" "$stage/share/doc/zelvo-tools/THIRD-PARTY.txt"
for licence in LGPL-2.1 LGPL-3; do
  crlf "/usr/share/common-licenses/$licence" "$stage/share/doc/zelvo-tools/$licence.txt"
done
# Debian's copyright records of the same source packages, installed with their host builds.
mkdir -p "$stage/share/doc/zelvo-tools/third-party"
for record in qt6-base:qt6-base-dev libusb:libusb-1.0-0 curl:libcurl4 libsodium:libsodium23 \
  gcc-runtime:gcc-mingw-w64-base mingw-w64:mingw-w64-common; do
  crlf "/usr/share/doc/${record#*:}/copyright" \
    "$stage/share/doc/zelvo-tools/third-party/${record%%:*}.txt"
done

# The file lists: what the installer puts down, folder by folder, and what the uninstaller
# removes, the same files, then each folder, deepest first, when nothing else is left in it.
# NSIS takes no quote inside a quoted name.
(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/files"
(cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort) >"$work/folders"
if grep -q '["$`]' "$work/files" "$work/folders"; then
  fail "a file name holds a character NSIS would read as its own: $(grep '["$`]' "$work/files")"
fi
win() { printf '%s' "${1//\//\\}"; }
{
  previous=
  while read -r f; do
    folder=$(dirname "$f")
    if [ "$folder" != "$previous" ]; then
      if [ "$folder" = . ]; then echo 'SetOutPath "$INSTDIR"'; else echo "SetOutPath \"\$INSTDIR\\$(win "$folder")\""; fi
      previous=$folder
    fi
    echo "File \"$stage/$f\""
  done <"$work/files"
} >"$work/lists/install_files.nsh"
{
  while read -r f; do echo "Delete \"\$INSTDIR\\$(win "$f")\""; done <"$work/files"
  awk -F/ '{ print NF "\t" $0 }' "$work/folders" | sort -t$'\t' -k1,1nr -k2 | cut -f2 |
    while read -r d; do echo "RMDir \"\$INSTDIR\\$(win "$d")\""; done
} >"$work/lists/uninstall_files.nsh"

installer=$dist/zelvo-tools-$version-windows-x86_64-setup.exe
rm -f "$installer"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DLISTS="$work/lists" \
  -DOUTFILE="$installer" "$here/zelvo-tools.nsi" >"$work/makensis.log" 2>&1 || {
  cat "$work/makensis.log" >&2
  fail "makensis failed"
}
echo "$installer"
