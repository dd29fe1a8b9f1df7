; The Windows installer of Zelvo-BIN and Ostrel, made by build_installer.sh:
;   makensis -INPUTCHARSET UTF8 -DVERSION=A.B.C.D -DSTAGE=DIR -DLISTS=DIR -DOUTFILE=FILE
; STAGE holds the tree to install (bin\ with the programs, share\ with the defaults, icons and
; licences); LISTS the install_files.nsh and uninstall_files.nsh written from that tree, so the
; uninstaller removes exactly the files the installer put down and leaves whatever else a folder
; holds (the user's own files) where it is.
;
; Silent use: setup.exe /S [/AllUsers | /CurrentUser] [/LANG=en | /LANG=ru] [/D=FOLDER]
; (/D= last, unquoted, as NSIS wants it); Uninstall.exe /S takes the same mode switches.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT_KEY "ZelvoTools"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_KEY}"
!define BRN_PROGID "ZelvoTools.brn"
!define BIN_PROGID "ZelvoTools.bin"
!define EDITOR_APP_KEY "Software\Classes\Applications\Zelvo-BIN.exe"
!define PUBLISHER "Zelvo-BIN maintainers"

; Per machine (Program Files, for every user) when the user may, else or when asked per user
; (the user's own programs folder). A later installer finds the earlier copy's place and mode.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "Zelvo Tools"
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINST_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINST_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!define MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE "$(AllUsersNotPossible)"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

Name "$(ProductName)"
OutFile "${OUTFILE}"
BrandingText "Zelvo-BIN ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "Zelvo-BIN, Ostrel"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Zelvo-BIN and Ostrel setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "GNU GPL version 3 or later"

!define MUI_ICON "${STAGE}\share\icons\zelvo-bin.ico"
!define MUI_UNICON "${STAGE}\share\icons\zelvo-bin.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
; The GPL asks for no acceptance: the page shows it and goes on with "Next".
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(LicenseBottom)"
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\share\doc\zelvo-tools\LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString ProductName ${LANG_ENGLISH} "Zelvo-BIN and Ostrel"
LangString ProductName ${LANG_RUSSIAN} "Zelvo-BIN и Ostrel"
LangString LicenseBottom ${LANG_ENGLISH} "Zelvo-BIN and Ostrel are free software under the GNU General Public License, version 3 or later. You need not accept it to install or use them."
LangString LicenseBottom ${LANG_RUSSIAN} "Zelvo-BIN и Ostrel — свободные программы под лицензией GNU GPL версии 3 или более поздней. Принимать её для установки и работы не нужно."
LangString AllUsersNotPossible ${LANG_ENGLISH} "Your account may not install programs for every user of this computer. Start the installer again and install for yourself only."
LangString AllUsersNotPossible ${LANG_RUSSIAN} "Вашей учётной записи нельзя устанавливать программы для всех пользователей компьютера. Запустите установку снова и установите только для себя."
LangString EditorShortcut ${LANG_ENGLISH} "Zelvo-BIN firmware editor"
LangString EditorShortcut ${LANG_RUSSIAN} "Zelvo-BIN — редактор прошивки"
LangString EditorComment ${LANG_ENGLISH} "Edits the picture settings in a camera's firmware image"
LangString EditorComment ${LANG_RUSSIAN} "Настройки изображения в прошивке видеокамеры"
LangString FlasherShortcut ${LANG_ENGLISH} "Ostrel USB flasher"
LangString FlasherShortcut ${LANG_RUSSIAN} "Ostrel — прошивка камеры по USB"
LangString FlasherComment ${LANG_ENGLISH} "Burns firmware into a camera over USB, reads it back and verifies it"
LangString FlasherComment ${LANG_RUSSIAN} "Записывает прошивку в камеру по USB, читает её обратно и сверяет"
LangString BrnTypeName ${LANG_ENGLISH} "Camera firmware (BRN)"
LangString BrnTypeName ${LANG_RUSSIAN} "Прошивка камеры (BRN)"
LangString BinTypeName ${LANG_ENGLISH} "Camera firmware image"
LangString BinTypeName ${LANG_RUSSIAN} "Образ прошивки камеры"
LangString PreviousFailed ${LANG_ENGLISH} "The copy installed before could not be removed (its uninstaller ended with code"
LangString PreviousFailed ${LANG_RUSSIAN} "Не удалось удалить установленную ранее копию (её деинсталлятор завершился с кодом"

Var PreviousUninstall

; A copy installed before goes through its own uninstaller first: files that version had and
; this one has not would stay behind otherwise.
Function RemovePreviousCopy
  ReadRegStr $0 SHCTX "${UNINST_KEY}" "InstallLocation"
  ${If} $0 == ""
  ${OrIfNot} ${FileExists} "$0\Uninstall.exe"
    Return
  ${EndIf}
  StrCpy $PreviousUninstall "$0\Uninstall.exe"
  ClearErrors
  ExecWait '"$PreviousUninstall" /S /$MultiUser.InstallMode _?=$0' $1
  ${If} ${Errors}
  ${OrIf} $1 != 0
    MessageBox MB_OK|MB_ICONSTOP "$(PreviousFailed) $1)." /SD IDOK
    Abort
  ${EndIf}
  ; Run in place (_?=), the old uninstaller cannot remove itself.
  Delete "$PreviousUninstall"
  RMDir "$0"
FunctionEnd

!macro OPEN_COMMAND ROOT_KEY
  WriteRegStr SHCTX "${ROOT_KEY}\shell\open\command" "" '"$INSTDIR\bin\Zelvo-BIN.exe" "%1"'
!macroend

; .brn (the flasher's firmware files) opens in the editor; a type another program held is
; noted and given back at removal. .bin (firmware images, and many programs' files) keeps its
; own program: the editor is offered under "Open with".
Function WriteFileTypes
  ReadRegStr $0 SHCTX "Software\Classes\.brn" ""
  ${If} $0 != ""
  ${AndIf} $0 != "${BRN_PROGID}"
    WriteRegStr SHCTX "${UNINST_KEY}" "BrnTypeBefore" $0
  ${EndIf}
  WriteRegStr SHCTX "Software\Classes\.brn" "" "${BRN_PROGID}"
  WriteRegStr SHCTX "Software\Classes\.brn\OpenWithProgids" "${BRN_PROGID}" ""
  WriteRegStr SHCTX "Software\Classes\${BRN_PROGID}" "" "$(BrnTypeName)"
  WriteRegStr SHCTX "Software\Classes\${BRN_PROGID}\DefaultIcon" "" "$INSTDIR\share\icons\zelvo-bin.ico,0"
  !insertmacro OPEN_COMMAND "Software\Classes\${BRN_PROGID}"

  WriteRegStr SHCTX "Software\Classes\.bin\OpenWithProgids" "${BIN_PROGID}" ""
  WriteRegStr SHCTX "Software\Classes\${BIN_PROGID}" "" "$(BinTypeName)"
  WriteRegStr SHCTX "Software\Classes\${BIN_PROGID}\DefaultIcon" "" "$INSTDIR\share\icons\zelvo-bin.ico,0"
  !insertmacro OPEN_COMMAND "Software\Classes\${BIN_PROGID}"

  WriteRegStr SHCTX "${EDITOR_APP_KEY}" "FriendlyAppName" "Zelvo-BIN"
  WriteRegStr SHCTX "${EDITOR_APP_KEY}\SupportedTypes" ".brn" ""
  WriteRegStr SHCTX "${EDITOR_APP_KEY}\SupportedTypes" ".bin" ""
  !insertmacro OPEN_COMMAND "${EDITOR_APP_KEY}"
  ; SHCNE_ASSOCCHANGED: Explorer reads the types anew.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
FunctionEnd

Function WriteUninstallEntry
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "$(ProductName)"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\share\icons\zelvo-bin.ico"
  WriteRegStr SHCTX "${UNINST_KEY}" "URLInfoAbout" "https://zelvo-bin.example.org"
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallMode" "$MultiUser.InstallMode"
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallerLanguage" "$LANGUAGE"
  WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" $0
FunctionEnd

Section "-Install"
  Call RemovePreviousCopy
  !include "${LISTS}/install_files.nsh"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; Started from the Start menu, the programs begin in their own folder, which holds no Isp.ini:
  ; both keep their files in the user's folder.
  SetOutPath "$INSTDIR\bin"
  CreateShortCut "$SMPROGRAMS\$(EditorShortcut).lnk" "$INSTDIR\bin\Zelvo-BIN.exe" "" \
    "$INSTDIR\share\icons\zelvo-bin.ico" 0 SW_SHOWNORMAL "" "$(EditorComment)"
  CreateShortCut "$SMPROGRAMS\$(FlasherShortcut).lnk" "$INSTDIR\bin\Zelvo.exe" "" \
    "$INSTDIR\share\icons\ostrel.ico" 0 SW_SHOWNORMAL "" "$(FlasherComment)"

  Call WriteFileTypes
  Call WriteUninstallEntry
SectionEnd

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/LANG=" $R1
  ${If} $R1 == "ru"
    StrCpy $LANGUAGE ${LANG_RUSSIAN}
  ${ElseIf} $R1 == "en"
    StrCpy $LANGUAGE ${LANG_ENGLISH}
  ${Else}
    !insertmacro MUI_LANGDLL_DISPLAY
  ${EndIf}
  !insertmacro MULTIUSER_INIT
FunctionEnd

; ---- Removal

; A key goes only when nothing is left in it: no value and no subkey of anyone else's.
!macro REMOVE_IF_EMPTY KEY
  DeleteRegKey /ifnosubkeys /ifnovalues SHCTX "${KEY}"
!macroend

Function un.RemoveFileTypes
  ReadRegStr $0 SHCTX "Software\Classes\.brn" ""
  ${If} $0 == "${BRN_PROGID}"
    ReadRegStr $1 SHCTX "${UNINST_KEY}" "BrnTypeBefore"
    ${If} $1 != ""
      WriteRegStr SHCTX "Software\Classes\.brn" "" $1
    ${Else}
      DeleteRegValue SHCTX "Software\Classes\.brn" ""
    ${EndIf}
  ${EndIf}
  DeleteRegValue SHCTX "Software\Classes\.brn\OpenWithProgids" "${BRN_PROGID}"
  !insertmacro REMOVE_IF_EMPTY "Software\Classes\.brn\OpenWithProgids"
  !insertmacro REMOVE_IF_EMPTY "Software\Classes\.brn"
  DeleteRegValue SHCTX "Software\Classes\.bin\OpenWithProgids" "${BIN_PROGID}"
  !insertmacro REMOVE_IF_EMPTY "Software\Classes\.bin\OpenWithProgids"
  !insertmacro REMOVE_IF_EMPTY "Software\Classes\.bin"
  DeleteRegKey SHCTX "Software\Classes\${BRN_PROGID}"
  DeleteRegKey SHCTX "Software\Classes\${BIN_PROGID}"
  DeleteRegKey SHCTX "${EDITOR_APP_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
FunctionEnd

Section "Uninstall"
  ; Exactly the installed files; a folder goes only when nothing else is left in it.
  !include "${LISTS}/uninstall_files.nsh"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\$(EditorShortcut).lnk"
  Delete "$SMPROGRAMS\$(FlasherShortcut).lnk"
  Call un.RemoveFileTypes
  DeleteRegKey SHCTX "${UNINST_KEY}"
SectionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
  ; The Start menu entries were named in the installer's language.
  ReadRegStr $0 SHCTX "${UNINST_KEY}" "InstallerLanguage"
  ${If} $0 != ""
    StrCpy $LANGUAGE $0
  ${EndIf}
FunctionEnd
