#!/usr/bin/env bash
# installer_test.sh INSTALLER BUILD_DIR QT_PREFIX [SHOTS]: the Windows installer under wine, in a fresh
# prefix of its own (BUILD_DIR/installer-test, kept when a check fails):
#   1. per machine, in Russian, silently: exactly the staged files land in Program Files; the
#      entry in Windows' list of programs, the .brn type and "Open with" for .bin are in the
#      registry and the Start menu has both programs; the installed editor, started offscreen on
#      the sample image, keeps its files in %APPDATA% and has no self-update; the installed
#      flasher makes its Isp.ini there and burns and verifies the simulated camera; opening a
#      .brn file starts the installed editor on it; the installed folder is not written to;
#      then the uninstaller, as the registry names it, removes every file and key of ours and
#      gives back the .brn type another program held, leaving the user's files and settings.
#   2. per user, in English, installed twice over (the second run removes the first copy
#      through its uninstaller), then removed: a file of the user's in the program folder stays.
# The programs find nothing of the build: only the offscreen platform plugin, which a user's
# copy does not need, comes from QT_PREFIX, and the sample files from BUILD_DIR's make_demo.
# With SHOTS, the installer's first pages and the installed programs are also shown on wine's
# own desktop on a virtual X display and saved there as windows_*.png.
set -euo pipefail
installer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
build=$(cd "$2" && pwd)
qt=$(cd "$3" && pwd)
shots=
if [ -n "${4:-}" ]; then shots=$(mkdir -p "$4" && cd "$4" && pwd); fi
here=$(cd "$(dirname "$0")" && pwd)
stage=$build/installer/stage
version=$(cat "$build/packaging/windows/installer/version.txt")
work=$build/installer-test
started=$SECONDS

fail() {
  echo "FAIL: $*" >&2
  echo "installer_test.sh: the wine prefix and logs are kept in $work" >&2
  exit 1
}
step() { echo "== $* ($((SECONDS - started)) s)"; }
[ -f "$installer" ] || fail "no installer $installer"
[ -d "$stage/bin" ] || fail "no staged tree $stage (build_installer.sh makes it)"

rm -rf "$work"
mkdir -p "$work/offscreen"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
# Nothing of the build may help the installed programs find a DLL or a plugin.
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM_PLUGIN_PATH QT_QPA_PLATFORM ZELVO_CLICKS
# Started offscreen, Qt needs its offscreen platform plugin, which the installer does not ship
# (a user's Windows has a display): it comes from the same Qt, in a folder of its own.
cp "$qt/plugins/platforms/qoffscreen.dll" "$work/offscreen/"

wine wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot: $(cat "$work/wineboot.log")"
wineserver -w
# Wine serves its fonts from outside C:\windows\Fonts; Qt reads that folder, as on Windows.
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
step "fresh wine prefix $WINEPREFIX"

# Windows' own names of the folders, and where they lie here.
# A start of wine that gives no answer is made again, up to three times.
win_env() {
  local value i
  for i in 1 2 3; do
    value=$(wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r') || true
    if [ -n "$value" ] && [ "$value" != "%$1%" ]; then
      echo "$value"
      return 0
    fi
    sleep 1
  done
  echo "installer_test.sh: wine gave no %$1%" >&2
  return 1
}
unix_path() { winepath -u "$1" 2>/dev/null; }
appdata_w=$(win_env APPDATA)
localappdata_w=$(win_env LOCALAPPDATA)
programdata_w=$(win_env ProgramData)
programfiles_w=$(win_env ProgramFiles)
appdata=$(unix_path "$appdata_w")
temp=$(unix_path "$(win_env TEMP)")
[ -d "$appdata" ] || fail "no %APPDATA% ($appdata_w)"
drive_c=$WINEPREFIX/drive_c

# Registry. reg ARGUMENTS: wine's reg, its output (Windows' line ends taken off) in $reg_out.
# An answer is an exit of 0 or reg's own message; a loaded machine now and then fails to start
# a wine process at all, and such a run is made again, up to three times.
reg() {
  local i rc=0
  for i in 1 2 3; do
    rc=0
    # Not into the pipe: the wineserver this start brings up would hold it open until it ends.
    reg_out=$(wine reg "$@" 2>"$work/reg.err") || rc=$?
    reg_out=$(tr -d '\r' <<<"$reg_out")
    if [ "$rc" = 0 ] || grep -q '^reg: ' <<<"$reg_out"; then return "$rc"; fi
    echo "installer_test.sh: wine reg $* gave no answer (exit $rc): $reg_out $(cat "$work/reg.err")" >&2
    sleep 1
  done
  fail "wine reg $* gave no answer three times"
}
# reg_get KEY [NAME] prints a value (the default one without NAME) or fails.
reg_get() {
  local key=$1
  if [ $# -gt 1 ]; then
    reg query "$key" /v "$2" || return 1
  else
    reg query "$key" /ve || return 1
  fi
  printf '%s\n' "$reg_out" | sed -n 's/^    [^ ].*    REG_[A-Z_]*    //p' | head -n 1
}
# Why reg_get failed: reg's own words, and the key's parent whole.
reg_why() {
  local said=$reg_out
  reg query "${1%\\*}" /s || true
  printf '%s\nparent key: %s' "$said" "$reg_out"
}
reg_absent() {
  ! reg query "$1" || return 1
  grep -q '^reg: Unable to find' <<<"$reg_out" || fail "reg query $1: $reg_out"
}
# The whole key as UTF-8 text (reg query prints names outside ASCII as '?').
reg_text() {
  rm -f "$work/key.reg"
  reg export "$1" 'Z:'"${work//\//\\}"'\key.reg' /y || return 1
  iconv -f UTF-16 -t UTF-8 "$work/key.reg" | tr -d '\r'
}
expect_value() {
  local want=$1 got
  shift
  reg_get "$@" >"$work/value" || fail "no registry value $*: $(reg_why "$@")"
  got=$(cat "$work/value")
  [ "$got" = "$want" ] || fail "registry $*: '$got', expected '$want'"
}

# Files under drive_c, and the same with sizes and times for one folder.
files_of() { (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort); }
state_of() { (cd "$1" && find . -printf '%P %s %T@\n' | LC_ALL=C sort); }

# Runs COMMAND in the Windows folder FOLDER; its output, with Windows' line ends taken off,
# lands in $out.
run_in() {
  local folder=$1
  shift
  out=$(cd "$(unix_path "$folder")" && "$@" 2>&1 | tr -d '\r')
}
offscreen() {
  env QT_QPA_PLATFORM=offscreen QT_QPA_PLATFORM_PLUGIN_PATH="Z:${work//\//\\}\\offscreen" "$@"
}

# The flasher's scripted start in the Windows folder FOLDER, its report in $out; a flasher that
# does not end within five minutes fails it.
run_flasher_in() {
  if ! run_in "$1" offscreen env ZELVO_CLICKS= timeout 300 wine "$flasher_w"; then
    wineserver -k || true
    return 1
  fi
  grep -q '^caption: ' <<<"$out"
}

# The uninstaller as Windows' list of programs starts it when asked to be silent.
uninstall_as_listed() {
  local root=$1 command exe args
  command=$(reg_get "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelvoTools" \
    QuietUninstallString) || fail "no QuietUninstallString in $root"
  [[ $command == '"'*'"'* ]] || fail "QuietUninstallString is not a quoted program: $command"
  exe=${command#\"}
  exe=${exe%%\"*}
  args=${command#\""$exe"\"}
  # shellcheck disable=SC2086  # the switches, split as Windows splits them
  wine "$exe" $args >"$work/uninstall.log" 2>&1 || fail "uninstall ($command): $(cat "$work/uninstall.log")"
  # The uninstaller runs on from a copy of itself in %TEMP%: wait for every process to end.
  wineserver -w
}

# shoot NAME FOLDER ACTION PROGRAM [ARGUMENTS]: PROGRAM started in the Windows folder FOLDER on
# wine's desktop of its own (a virtual X display, no window manager); once its window is up,
# ACTION is done once ("key NAME..." presses keys, "hover X Y" rests the pointer at X,Y within
# the window, "" nothing), then the desktop is cut to the windows on it once it stays the same,
# into SHOTS/NAME.png. Every wine process is ended after it.
shoot() {
  local name=$1 folder=$2 action=$3 display xvfb previous= current=none i corner x y
  shift 3
  # A display number nobody holds (other builds run their own X servers here).
  for i in $(seq 150 250); do
    [ -e "/tmp/.X$i-lock" ] || [ -e "/tmp/.X11-unix/X$i" ] || break
  done
  display=:$i
  local temp_before
  temp_before=$(files_of "$temp")
  Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for i in $(seq 100); do xwd -display "$display" -root -silent >/dev/null 2>&1 && break; sleep 0.2; done
  (cd "$(unix_path "$folder")" &&
    DISPLAY=$display wine explorer /desktop=shot,1280x900 "$@" >"$work/$name.log" 2>&1) &
  # Drawn once it has read its files: the windows are up and two dumps a second apart agree.
  for i in $(seq 120); do
    sleep 1
    # A dump taken while wine's desktop window is being made can fail: the next second's counts.
    xwd -display "$display" -root -silent >"$work/$name.xwd" 2>>"$work/xwd.log" || continue
    current=$(md5sum <"$work/$name.xwd")
    python3 "$here/xwd_to_png.py" "$work/$name.xwd" "$work/$name.png" 2>/dev/null || continue
    if [ -n "$action" ]; then
      case "$action" in
        key\ *)
          # shellcheck disable=SC2086  # the key names, one word each
          DISPLAY=$display xdotool key --delay 500 ${action#key } ;;
        hover\ *)
          # The window's top left corner: where the dump leaves the empty desktop.
          corner=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import xwd_to_png as x
w, h, rows = x.read_xwd(sys.argv[2]); print(*x.content_box(w, h, rows)[:2])' "$here" "$work/$name.xwd")
          read -r x y <<<"${action#hover }"
          DISPLAY=$display xdotool mousemove $((${corner% *} + x)) $((${corner#* } + y)) ;;
      esac
      action=
      previous=
      continue
    fi
    [ "$current" = "$previous" ] && break
    previous=$current
  done
  [ "$current" = "$previous" ] || fail "$name: the desktop did not settle"
  cp "$work/$name.png" "$shots/$name.png"
  wineserver -k || true
  wait "$!" 2>/dev/null || true
  # What the ended programs would have cleared on leaving (the installer's unpacked plug-ins,
  # the flasher's single-start lock) is cleared here, so that the uninstall is judged alone.
  comm -13 <(echo "$temp_before") <(files_of "$temp") | while read -r f; do
    rm -f "$temp/$f"
    [ "$(dirname "$f")" = . ] || rmdir "$temp/$(dirname "$f")" 2>/dev/null || true
  done
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true
  echo "   $shots/$name.png"
}

# The sample files, made by the build's make_demo with the installed runtime DLLs.
camera_w='C:\camera'
mkdir -p "$drive_c/camera"

# ---------------------------------------------------------------- 1. per machine, in Russian
instdir_w="$programfiles_w\\Zelvo Tools"
instdir=$(unix_path "$instdir_w")
classes='HKLM\Software\Classes'
uninst='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZelvoTools'
# Another program's .brn type and the user's own .bin type, both of which must come through.
reg add "$classes\\.brn" /ve /d SomeViewer.brn /f || fail "reg add: $reg_out"
reg add "$classes\\.bin" /ve /d UserBinType /f || fail "reg add: $reg_out"
wineserver -w
before=$(files_of "$drive_c")

wine "$installer" /S /AllUsers /LANG=ru >"$work/install1.log" 2>&1 ||
  fail "silent install per machine: exit $? $(cat "$work/install1.log")"
wineserver -w
step "installed per machine in Russian: $instdir_w"

# Exactly the staged files and the uninstaller, byte for byte.
[ "$(files_of "$instdir")" = "$( (files_of "$stage"; echo Uninstall.exe) | LC_ALL=C sort)" ] ||
  fail "installed files differ from the staged ones: $(diff <(files_of "$stage") <(files_of "$instdir"))"
while read -r f; do
  cmp -s "$stage/$f" "$instdir/$f" || fail "$f differs from the staged file"
done < <(files_of "$stage")
[ -f "$instdir/share/zelvo-tools/Isp.ini" ] && [ -f "$instdir/share/zelvo-tools/Config/Config.txt" ] ||
  fail "no installed defaults beside bin\\"

# Windows' list of programs.
expect_value "$version" "$uninst" DisplayVersion
expect_value "$instdir_w" "$uninst" InstallLocation
expect_value "\"$instdir_w\\Uninstall.exe\" /AllUsers" "$uninst" UninstallString
reg_text "$uninst" | grep -qxF '"DisplayName"="Zelvo-BIN и Ostrel"' ||
  fail "the programs list shows no Russian name: $(reg_text "$uninst")"
# The file types.
open_command="\"$instdir_w\\bin\\Zelvo-BIN.exe\" \"%1\""
expect_value ZelvoTools.brn "$classes\\.brn"
reg_get "$classes\\.brn\\OpenWithProgids" ZelvoTools.brn >/dev/null || fail ".brn lists no ZelvoTools.brn"
expect_value "$open_command" "$classes\\ZelvoTools.brn\\shell\\open\\command"
expect_value UserBinType "$classes\\.bin"
reg_get "$classes\\.bin\\OpenWithProgids" ZelvoTools.bin >/dev/null || fail "no \"Open with\" for .bin"
expect_value "$open_command" "$classes\\ZelvoTools.bin\\shell\\open\\command"
expect_value "$open_command" "$classes\\Applications\\Zelvo-BIN.exe\\shell\\open\\command"
reg_get "$classes\\Applications\\Zelvo-BIN.exe\\SupportedTypes" .bin >/dev/null ||
  fail "the editor is not offered for .bin"
# The Start menu, in Russian, pointing at the installed programs.
menu=$(unix_path "$programdata_w\\Microsoft\\Windows\\Start Menu\\Programs")
for entry in "Zelvo-BIN — редактор прошивки.lnk:Zelvo-BIN.exe" "Ostrel — прошивка камеры по USB.lnk:Zelvo.exe"; do
  [ -f "$menu/${entry%%:*}" ] || fail "no Start menu entry ${entry%%:*} in $menu: $(ls "$menu")"
  grep -qaF "Zelvo Tools\\bin\\${entry#*:}" "$menu/${entry%%:*}" ||
    fail "${entry%%:*} does not start ${entry#*:}"
done
step "registry: programs list, .brn type, \"Open with\" for .bin; Start menu in Russian"

# The sample image and the simulated camera's files.
WINEPATH="$instdir_w\\bin" wine "$build/tools/make_demo.exe" "$camera_w" >"$work/make_demo.log" 2>&1 ||
  fail "make_demo: $(cat "$work/make_demo.log")"
for f in sample.bin firmware.brn Isp.ini param.txt core.bin; do
  [ -f "$drive_c/camera/$f" ] || fail "make_demo made no $f"
done
installed_state=$(state_of "$instdir")

# The editor: its files per user; started offscreen on the sample image, with the update
# button off and saying so; the first start makes Config.txt from the installed defaults.
editor_w="$instdir_w\\bin\\Zelvo-BIN.exe"
run_in 'C:\' wine "$editor_w" --help || fail "Zelvo-BIN --help: $out"
grep -qF "Files: $appdata_w\\zelvo-bin (per user: the program is installed)" <<<"$out" ||
  fail "Zelvo-BIN --help: $out"
run_in 'C:\' offscreen env ZELVO_CLICKS=Button33 wine "$editor_w" "$camera_w\\sample.bin" ||
  fail "the installed editor on the sample image: $out"
echo "$out" | sed 's/^/    /'
grep -q '^disabled Button33: ' <<<"$out" || fail "the installed editor has its self-update on: $out"
# The settings it read from the image (Russian, shown as '?' in wine's default code page).
grep -q '^Memo2: .*: [0-9]' <<<"$out" && grep -q 'FPS: [0-9]' <<<"$out" ||
  fail "the editor read no settings from sample.bin: $out"
! grep -q '^box (error)' <<<"$out" || fail "the editor showed an error: $out"
cmp -s "$instdir/share/zelvo-tools/Config/Config.txt" "$appdata/zelvo-bin/Config/Config.txt" ||
  fail "Config.txt was not made from the defaults in %APPDATA%\\zelvo-bin"
step "editor: sample image open offscreen, self-update off, files in $appdata_w\\zelvo-bin"

# A .brn file opens in the installed editor through its type. Windows' shell finds a program
# for it (and none for a type nobody registered); its command, as the merged view HKCR gives
# it to the shell and run as the shell runs it, opens the file in the installed editor.
run_in "$camera_w" offscreen env ZELVO_CLICKS= wine start /wait firmware.brn ||
  fail "the shell found no program for firmware.brn: $out"
touch "$drive_c/camera/unknown.zzq"
! run_in "$camera_w" wine start /wait unknown.zzq || fail "the shell opened a type nobody registered"
rm "$drive_c/camera/unknown.zzq"
progid=$(reg_get 'HKCR\.brn') || fail "no HKCR\.brn"
command=$(reg_get "HKCR\\$progid\\shell\\open\\command") || fail "no open command for $progid"
[ "$command" = "$open_command" ] || fail "the shell would run $command"
run_in "$camera_w" offscreen env ZELVO_CLICKS= wine "$editor_w" "$camera_w\\firmware.brn" ||
  fail "the editor on firmware.brn: $out"
grep -q 'FPS: [0-9]' <<<"$out" || fail "the editor read no settings from firmware.brn: $out"
step "firmware.brn opens by its type in the installed editor"

# The flasher: its files per user; the first start makes Isp.ini from the defaults; with the
# simulated camera's files there, the installed ostrel-cli burns and verifies.
flasher_w="$instdir_w\\bin\\Zelvo.exe"
run_in 'C:\' wine "$flasher_w" --help || fail "Zelvo --help: $out"
grep -qF "Files: $appdata_w\\ostrel (per user: the program is installed)" <<<"$out" ||
  fail "Zelvo --help: $out"
run_flasher_in 'C:\' || fail "first start of Zelvo: $out"
cmp -s "$instdir/share/zelvo-tools/Isp.ini" "$appdata/ostrel/Isp.ini" ||
  fail "Isp.ini was not made from the defaults in %APPDATA%\\ostrel"
cp "$drive_c/camera/"{Isp.ini,param.txt,core.bin,firmware.brn} "$appdata/ostrel/"
run_in 'C:\' wine "$instdir_w\\bin\\ostrel-cli.exe" burn --verify || fail "ostrel-cli burn --verify: $out"
echo "$out" | grep -v '^progress .*: [0-9]\{1,2\}% ' | sed 's/^/    /'
grep -qx 'Read Verify Success !!!' <<<"$out" || fail "no verified burn: $out"
run_flasher_in "$camera_w" || fail "Zelvo in the camera folder: $out"
grep -q '^caption: .*\[SIMULATED CAMERA\]' <<<"$out" || fail "Zelvo did not take the camera folder's Isp.ini: $out"
step "flasher: Isp.ini made in $appdata_w\\ostrel, simulated burn verified"

if [ -n "$shots" ]; then
  # The installer's licence page (Return passes its welcome page); it is ended there.
  shoot windows_installer 'C:\' "key Return" "$(winepath -w "$installer")" /LANG=ru
  # The pointer on the update button: the status bar says why it is off.
  shoot windows_editor "$camera_w" "hover 751 600" "$editor_w" "$camera_w\\sample.bin"
  shoot windows_flasher "$camera_w" "" "$flasher_w"
  step "screenshots of the installed programs"
fi

[ "$(state_of "$instdir")" = "$installed_state" ] || fail "the programs wrote into their installed folder:
$(diff <(echo "$installed_state") <(state_of "$instdir"))"
# A file of the user's own beside the programs' files in %APPDATA%.
echo "my notes" >"$appdata/zelvo-bin/my notes.txt"
user_files=$(files_of "$appdata/zelvo-bin"; files_of "$appdata/ostrel")

uninstall_as_listed HKLM
step "uninstalled per machine"
after=$(files_of "$drive_c")
# Every file there before is there still; every new one is the user's: the programs' folders
# in %APPDATA% and the sample files.
gone=$(comm -23 <(echo "$before") <(echo "$after"))
[ -z "$gone" ] || fail "the install and uninstall took files that were there before: $gone"
# NSIS's uninstaller runs from a copy of itself in %TEMP%\~nsuN.tmp, which Windows removes at
# the next restart.
appdata_rel=$(realpath --relative-to="$drive_c" "$appdata")
left=$(comm -13 <(echo "$before") <(echo "$after") |
  grep -v -e "^camera/" -e "^$appdata_rel/zelvo-bin/" -e "^$appdata_rel/ostrel/" \
    -e '^users/[^/]*/Temp/~nsu[0-9]*\.tmp/Un\.exe$' || true)
[ -z "$left" ] || fail "left behind: $left"
[ ! -e "$instdir" ] || fail "$instdir_w is still there: $(find "$instdir")"
[ "$(files_of "$appdata/zelvo-bin"; files_of "$appdata/ostrel")" = "$user_files" ] ||
  fail "the uninstaller touched the user's files in %APPDATA%"
reg_absent "$uninst" || fail "still in the programs list"
for key in ZelvoTools.brn ZelvoTools.bin Applications\\Zelvo-BIN.exe .bin\\OpenWithProgids; do
  reg_absent "$classes\\$key" || fail "$classes\\$key is left"
done
expect_value SomeViewer.brn "$classes\\.brn"
expect_value UserBinType "$classes\\.bin"
step "nothing of ours left; the user's files and the other programs' types kept"

# ---------------------------------------------------------------- 2. per user, in English
localappdata=$(unix_path "$localappdata_w")
instdir_w="$localappdata_w\\Programs\\Zelvo Tools"
instdir=$(unix_path "$instdir_w")
uninst='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZelvoTools'
before=$(files_of "$drive_c")
wine "$installer" /S /CurrentUser /LANG=en >"$work/install2.log" 2>&1 ||
  fail "silent install per user: exit $? $(cat "$work/install2.log")"
wineserver -w
[ -f "$instdir/bin/Zelvo-BIN.exe" ] || fail "not installed in $instdir_w: $(ls "$localappdata")"
expect_value "\"$instdir_w\\Uninstall.exe\" /CurrentUser" "$uninst" UninstallString
reg_text "$uninst" | grep -qxF '"DisplayName"="Zelvo-BIN and Ostrel"' || fail "no English name"
expect_value ZelvoTools.brn 'HKCU\Software\Classes\.brn'
reg_absent 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZelvoTools' ||
  fail "a per-user install wrote the machine's programs list"
menu=$(unix_path "$appdata_w\\Microsoft\\Windows\\Start Menu\\Programs")
for entry in "Zelvo-BIN firmware editor.lnk" "Ostrel USB flasher.lnk"; do
  [ -f "$menu/$entry" ] || fail "no Start menu entry $entry in $menu: $(ls "$menu")"
done
# A writable program folder still counts as installed: the files stay per user.
run_in 'C:\' wine "$instdir_w\\bin\\Zelvo.exe" --help || fail "Zelvo --help: $out"
grep -qF "Files: $appdata_w\\ostrel (per user: the program is installed)" <<<"$out" ||
  fail "Zelvo --help, installed per user: $out"
step "installed per user in English: $instdir_w"

# The user's own file in the program folder, then the same version installed over it.
echo "my notes" >"$instdir/bin/my notes.txt"
wine "$installer" /S /CurrentUser /LANG=en >"$work/install3.log" 2>&1 ||
  fail "install over the installed copy: exit $? $(cat "$work/install3.log")"
wineserver -w
[ -f "$instdir/bin/Zelvo-BIN.exe" ] && [ -f "$instdir/Uninstall.exe" ] || fail "the second install lost files"
[ "$(files_of "$instdir" | grep -vx 'bin/my notes.txt')" = "$( (files_of "$stage"; echo Uninstall.exe) | LC_ALL=C sort)" ] ||
  fail "the second install differs from the staged files"
uninstall_as_listed HKCU
[ "$(files_of "$instdir")" = "bin/my notes.txt" ] || fail "left in $instdir_w: $(files_of "$instdir")"
[ "$(cat "$instdir/bin/my notes.txt")" = "my notes" ] || fail "the user's file was changed"
rm "$instdir/bin/my notes.txt"
rmdir "$instdir/bin" "$instdir"
left=$(comm -13 <(echo "$before") <(files_of "$drive_c") |
  grep -v '^users/[^/]*/Temp/~nsu[0-9]*\.tmp/Un\.exe$' || true)
[ -z "$left" ] || fail "left behind: $left"
gone=$(comm -23 <(echo "$before") <(files_of "$drive_c"))
[ -z "$gone" ] || fail "took files that were there before: $gone"
[ ! -e "$menu/Zelvo-BIN firmware editor.lnk" ] || fail "the Start menu entry is left"
reg_absent "$uninst" || fail "still in the user's programs list"
reg_absent 'HKCU\Software\Classes\.brn' || fail "HKCU .brn is left"
reg_absent 'HKCU\Software\Classes\ZelvoTools.brn' || fail "HKCU ZelvoTools.brn is left"
step "installed over and uninstalled per user; the user's file in the program folder kept"

# The prefix's own services end before it goes.
wineserver -k || true
wineserver -w
rm -rf "$work"
echo "installer_test.sh: passed in $((SECONDS - started)) s ($(basename "$installer"), $(stat -c %s "$installer") bytes)"
