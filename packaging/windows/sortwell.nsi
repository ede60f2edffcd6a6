; The Windows installer: sortwell.exe (one statically linked program), its read-me and the
; copyright into Program Files\Sortwell, a Start-menu entry that opens a console in that folder,
; and an uninstaller that Windows lists under installed apps. Made by scripts/package.sh
; --windows, which gathers the files into one folder and passes the paths below with -D; the
; version comes from the build (version.nsh, made by CMake from project()).
;   makensis -DBUILD=<Windows build folder> -DFILES=<the files> -DOUT=<setup.exe> sortwell.nsi
; Silent install and removal: setup.exe /S [/D=FOLDER], uninstall.exe /S.
; A 64-bit installer, as the program is: Windows refuses to start it on a 32-bit system.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "${BUILD}\packaging\windows\version.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sortwell"
!define MENU_FOLDER "$SMPROGRAMS\Sortwell"

Name "Sortwell ${VERSION}"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\Sortwell"
RequestExecutionLevel admin
ShowInstDetails show
Icon "${FILES}\sortwell.ico"
UninstallIcon "${FILES}\sortwell.ico"
VIProductVersion "${FILE_VERSION}"
VIAddVersionKey "ProductName" "Sortwell"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Sortwell ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "2026 The Sortwell developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; For every user of the machine, as a program in Program Files is.
Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Sortwell"
  SetOutPath "$INSTDIR"
  File "${FILES}\sortwell.exe"
  File "${FILES}\Read me.txt"
  File "${FILES}\Copyright.txt"
  File "${FILES}\sortwell.ico"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The console starts in the program's folder (the shortcut's working folder is the output
  ; path set above), so "sortwell" is found there without touching the system's PATH.
  CreateDirectory "${MENU_FOLDER}"
  CreateShortCut "${MENU_FOLDER}\Sortwell command line.lnk" "$SYSDIR\cmd.exe" \
    '/k sortwell.exe --help' "$INSTDIR\sortwell.ico" 0
  CreateShortCut "${MENU_FOLDER}\Read me.lnk" "$INSTDIR\Read me.txt"
  CreateShortCut "${MENU_FOLDER}\Uninstall Sortwell.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Sortwell"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Sortwell developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\sortwell.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there is removed: a Clean folder or reports that a user made
; inside the program's folder are left, and so is the folder then.
Section "Uninstall"
  Delete "$INSTDIR\sortwell.exe"
  Delete "$INSTDIR\Read me.txt"
  Delete "$INSTDIR\Copyright.txt"
  Delete "$INSTDIR\sortwell.ico"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${MENU_FOLDER}\Sortwell command line.lnk"
  Delete "${MENU_FOLDER}\Read me.lnk"
  Delete "${MENU_FOLDER}\Uninstall Sortwell.lnk"
  RMDir "${MENU_FOLDER}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
