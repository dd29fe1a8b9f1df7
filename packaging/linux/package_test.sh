#!/usr/bin/env bash
# package_test.sh SOURCE BUILD WORK MAKE_DEMO: packs the Debian package from the programs of the
# build BUILD (nothing is compiled again), checks its file list and lintian's verdict, extracts
# it into a temporary root and runs the extracted programs there the way an installed copy
# runs: program folder read-only, a fresh home, the simulated camera. The language switch, a
# Config.txt save and a simulated burn must work and write only in that home.
set -euo pipefail
src=$1
build=$2
work=$3
make_demo=$4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "== $*"; }

# Every temporary file lives in one folder, removed at the end. As root the extracted programs
# run as the unprivileged user 65534, who must be able to enter each folder above it; under a
# TMPDIR it cannot enter (/root/tmp, for one) the folder is made in /tmp instead.
world_enterable() {
  local dir=$1
  while [ "$dir" != / ]; do
    (((8#$(stat -c %a "$dir") & 1) != 0)) || return 1
    dir=$(dirname "$dir")
  done
}
scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
if [ "$(id -u)" = 0 ] && ! world_enterable "$(dirname "$scratch")"; then
  rm -rf "$scratch"
  scratch=$(mktemp -d -p /tmp)
  world_enterable /tmp || fail "no folder the user 65534 can enter for the extracted package"
fi
chmod 755 "$scratch"

# CPack's own folders go to WORK, never into a package build of ./x package.
rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  fail "cpack"
}
deb=$(find "$work" -maxdepth 1 -name 'zelvo-tools_*.deb' | head -n 1)
[ -n "$deb" ] || fail "cpack made no package"
step "package $(basename "$deb"), $(stat -c %s "$deb") bytes"

# ---- The file list: exactly these files, owned by root, programs executable, the rest not.
expected=$scratch/expected
for p in Zelvo-BIN Zelvo zelvo-bin-cli ostrel-cli; do
  echo "-rwxr-xr-x ./usr/bin/$p"
  echo "-rw-r--r-- ./usr/share/man/man1/$p.1.gz"
done >"$expected"
{
  echo "-rw-r--r-- ./usr/lib/udev/rules.d/60-zelvo-camera.rules"
  for f in applications/zelvo-bin.desktop applications/ostrel.desktop \
    mime/packages/zelvo-bin.xml doc/zelvo-tools/copyright doc/zelvo-tools/changelog.gz \
    zelvo-tools/Isp.ini zelvo-tools/Config/Config.txt; do
    echo "-rw-r--r-- ./usr/share/$f"
  done
  for icon in zelvo-bin ostrel; do
    echo "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/$icon.svg"
    for size in 16 24 32 48 64 128 256; do
      echo "-rw-r--r-- ./usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    done
  done
} >>"$expected"
actual=$scratch/actual
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $6 }' | sort >"$actual"
sort -o "$expected" "$expected"
diff -u "$expected" "$actual" || fail "the package's files differ from the list above"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1; print } END { exit bad }' ||
  fail "files not owned by root"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libusb-1.0-0 libudev1; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
control=$(dpkg-deb -I "$deb")
grep -q 'postinst' <<<"$control" || fail "no postinst"
step "file list and dependencies: $depends"

# ---- lintian: no errors.
lintian_out=$(lintian --fail-on error "$deb" 2>&1) || {
  echo "$lintian_out"
  fail "lintian reports errors"
}
echo "${lintian_out:-lintian: no tags}" | grep -v 'running with root privileges' || true
step "lintian passed"

# ---- The extracted package, run as an unprivileged user with a fresh home.
root=$scratch/root
home=$scratch/home
dpkg-deb -x "$deb" "$root"
chmod -R a-w "$root"
mkdir -p "$home/runtime" "$home/camera"
chmod 700 "$home/runtime"
"$make_demo" "$home/camera" >/dev/null
run_as=()
if [ "$(id -u)" = 0 ]; then
  chown -R 65534:65534 "$home"
  run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi
user_id=$(stat -c %u "$home")
# The desktop entries are valid, and the BRN type compiles into a MIME database with its magic.
desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "desktop entries"
# The BRN type only: claiming application/octet-stream would make the editor the opener of every
# unknown binary file.
grep -q '^MimeType=application/x-zelvo-brn;$' "$root/usr/share/applications/zelvo-bin.desktop" ||
  fail "the editor claims other types than BRN: $(grep MimeType "$root"/usr/share/applications/*)"
grep -q '^Exec=Zelvo-BIN %f$' "$root/usr/share/applications/zelvo-bin.desktop" ||
  fail "the editor is not given the file"
mime=$scratch/mime
cp -r "$root/usr/share/mime" "$mime"
chmod -R u+w "$mime"
update-mime-database "$mime" || fail "update-mime-database"
grep -qx 'application/x-zelvo-brn' "$mime/types" || fail "no BRN type in the MIME database"
grep -qa 'CORVANE Q960' "$mime/magic" || fail "no BRN magic in the MIME database"
# The manual pages tell the rule, not where this build happened to lie.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  zcat "$page" | grep -q '^\.SH DESCRIPTION' || fail "$page has no description"
  ! zcat "$page" | sed 's/\\-/-/g' | grep -qF "$build" || fail "$page names the build folder"
done
# Every command of ostrel-cli stands on a line of its own in its manual page (help2man runs a
# line together with the next when its description is one blank away).
commands=$("$root/usr/bin/ostrel-cli" --help | sed -n '/^Commands/,/^$/s/^  \(.*[^ ]\)  \+.*/\1/p')
[ "$(wc -l <<<"$commands")" -ge 10 ] || fail "ostrel-cli --help lists too few commands: $commands"
page=$(zcat "$root/usr/share/man/man1/ostrel-cli.1.gz" | sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g')
while IFS= read -r command; do
  grep -qxF -- "$command" <<<"$page" ||
    fail "the manual page of ostrel-cli has no line of its own for: $command"
done <<<"$commands"
# The udev rule and the default Isp.ini name the same cameras.
rule_ids=$(sed -n 's/.*ATTRS{idVendor}=="\([0-9a-f]*\)".*ATTRS{idProduct}=="\([0-9a-f]*\)".*/\1:\2/p' \
  "$root/usr/lib/udev/rules.d/60-zelvo-camera.rules" | sort)
isp=$root/usr/share/zelvo-tools/Isp.ini
vendor=$(sed -n 's/^VendorId=0x\([0-9A-Fa-f]*\).*/\1/p' "$isp")
product=$(sed -n 's/^ProductId=0x\([0-9A-Fa-f]*\).*/\1/p' "$isp")
default_ids=$({
  echo "$vendor:$product"
  sed -n 's/^Ids=\([^;]*\).*/\1/p' "$isp" | tr ' ' '\n'
} | tr 'A-F' 'a-f' | grep . | sort)
[ -n "$rule_ids" ] && [ "$rule_ids" = "$default_ids" ] ||
  fail "the udev rule's ids ($rule_ids) differ from the default Isp.ini's ($default_ids)"
# The licence: GPL-3.0-or-later in Debian's machine-readable form.
copyright=$root/usr/share/doc/zelvo-tools/copyright
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "the copyright file is not machine-readable"
grep -q '^License: GPL-3+$' "$copyright" && grep -q 'GPL-3.0-or-later' "$copyright" ||
  fail "the copyright file does not name GPL-3.0-or-later"
step "desktop entries, the BRN type, the manual pages, the camera ids and the licence"

# --help and --version answer without a display and without a window; an unknown option is
# refused with the usage line and exit code 2.
version=$(dpkg-deb -f "$deb" Version)
bare() { env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "${run_as[@]}" "$@"; }
for program in Zelvo-BIN Zelvo; do
  out=$(bare "$root/usr/bin/$program" --version) || fail "$program --version without a display"
  [ "$(sed -n 2p <<<"$out")" = "zelvo-tools $version" ] || fail "$program --version: $out"
  out=$(bare "$root/usr/bin/$program" --help) || fail "$program --help without a display"
  grep -q "^Usage: $program" <<<"$out" || fail "$program --help: $out"
  set +e
  out=$(bare "$root/usr/bin/$program" --no-such-option 2>&1)
  code=$?
  set -e
  [ "$code" = 2 ] && grep -q "^Usage: $program" <<<"$out" ||
    fail "$program --no-such-option: exit $code, $out"
done
grep -q '^Zelvo-BIN 1.0.6.0 beta 11112011$' <<<"$(bare "$root/usr/bin/Zelvo-BIN" --version)" ||
  fail "Zelvo-BIN --version lost the editor's own version"
step "--help and --version without a display: zelvo-tools $version"

snapshot() { (cd "$root" && find . -printf '%p %s %T@ %m\n' | sort); }
before=$(snapshot)
marker=$scratch/marker
touch "$marker"
sleep 1

# Runs an extracted program in FOLDER as that user, with nothing of our environment.
run() {
  local folder=$1
  shift
  (cd "$folder" && env -i HOME="$home" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$home/runtime" \
    QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 "${run_as[@]}" "$@")
}
bin=$root/usr/bin
defaults=$root/usr/share/zelvo-tools
editor_files=$home/.config/zelvo-bin
flasher_files=$home/.config/ostrel

# The editor: --help names the user's folder; the first start makes Config.txt from the
# defaults; two language switches and a Config.txt save succeed with no error box.
help=$(run "$home" "$bin/Zelvo-BIN" --help)
grep -qF "Files: $editor_files (per user: the program is installed)" <<<"$help" ||
  fail "Zelvo-BIN --help: $help"
out=$(run "$home" env ZELVO_CLICKS= "$bin/Zelvo-BIN") || fail "first start of Zelvo-BIN: $out"
cmp "$defaults/Config/Config.txt" "$editor_files/Config/Config.txt" ||
  fail "Config.txt was not made from the defaults"
# The user's own value, set in the file, and a save that must put the EXIT line back: the tab
# shows the file before the save, so the save keeps the value and writes the rest.
sed -i -e 's/^SET Volume= 2 ;/SET Volume= 3 ;/' -e '/^EXIT=/d' "$editor_files/Config/Config.txt"
out=$(run "$home" env LANG=ru_RU.UTF-8 ZELVO_CLICKS=LanguageButton,ConfigTxtSaveButton,LanguageButton \
  "$bin/Zelvo-BIN") || fail "Zelvo-BIN clicks: $out"
echo "$out"
grep -q '^clicked LanguageButton: Русский$' <<<"$out" || fail "no switch to English"
grep -q '^clicked LanguageButton: English$' <<<"$out" || fail "no switch back to Russian"
grep -q $'^EXIT=1;\r$' "$editor_files/Config/Config.txt" || fail "Config.txt not saved"
grep -q $'^SET Volume= 3 ;\r$' "$editor_files/Config/Config.txt" ||
  fail "the save changed the user's Volume"
[ ! -e "$editor_files/Language" ] || fail "the language tables were left behind"
# The editor's command-line tool finds the same file.
out=$(run "$home" "$bin/zelvo-bin-cli" config show) || fail "zelvo-bin-cli config show: $out"
grep -Eq '^ *SET Volume = 3( |$)' <<<"$out" || fail "zelvo-bin-cli config show: $out"
step "editor: language switch and Config.txt save under $editor_files"

# The flasher: --help names the user's folder; the first start makes Isp.ini from the
# defaults; started from a folder holding an Isp.ini it takes that one.
help=$(run "$home" "$bin/Zelvo" --help)
grep -qF "Files: $flasher_files (per user: the program is installed)" <<<"$help" ||
  fail "Zelvo --help: $help"
out=$(run "$home" env ZELVO_CLICKS= "$bin/Zelvo") || fail "first start of Zelvo: $out"
cmp "$defaults/Isp.ini" "$flasher_files/Isp.ini" || fail "Isp.ini was not made from the defaults"
! grep -q 'SIMULATED CAMERA' <<<"$out" || fail "the default Isp.ini is not for a real camera"
# The first burn: the fresh Isp.ini names no files, and both the window and ostrel-cli say which
# keys are empty, where, and how to fill them.
unset_line="ParamFile, IspFile and FwFile are empty in section [Q960] of $flasher_files/Isp.ini"
grep -qF "$unset_line" <<<"$out" || fail "the first start does not say which files to choose: $out"
set +e
out=$(run "$home" "$bin/ostrel-cli" --simulate burn 2>&1)
code=$?
set -e
[ "$code" = 3 ] && grep -qF "$unset_line" <<<"$out" && grep -q 'Select Files dialog' <<<"$out" ||
  fail "ostrel-cli burn on a fresh Isp.ini: exit $code, $out"
out=$(run "$home/camera" env ZELVO_CLICKS= "$bin/Zelvo") || fail "Zelvo in the camera folder: $out"
grep -q '^caption: .*\[SIMULATED CAMERA\]' <<<"$out" ||
  fail "Zelvo did not take the Isp.ini of the folder it was started in: $out"

# A simulated burn with read-back from the user's folder, set up as a user would.
cp "$home/camera/"{Isp.ini,param.txt,core.bin,firmware.brn} "$flasher_files/"
[ "$(id -u)" = 0 ] && chown 65534:65534 "$flasher_files"/*
out=$(run "$home" "$bin/ostrel-cli" burn --verify) || fail "ostrel-cli burn --verify: $out"
grep -q 'Read Verify Success' <<<"$out" || fail "no verified burn: $out"
step "flasher: Isp.ini from the defaults, the start folder's Isp.ini, a verified burn in $flasher_files"

# ---- Nothing was written outside the home: the extracted tree is as it was, and the user
# made no file elsewhere in the temporary folders.
[ "$(snapshot)" = "$before" ] || fail "the program folder changed"
places=("$scratch")
# As root the programs ran as a user of their own, so whatever that user made anywhere counts.
[ "$(id -u)" = 0 ] && places+=(/tmp /var/tmp)
strays=$(find "${places[@]}" -xdev -newer "$marker" -user "$user_id" \
  -not -path "$home" -not -path "$home/*" 2>/dev/null | grep -v "^$scratch/marker$" || true)
[ -z "$strays" ] || fail "written outside the home: $strays"
step "only $home was written"
