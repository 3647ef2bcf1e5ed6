; The Windows setup program, built by scripts/package win32 with makensis:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0.1 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe> veltrane.nsi
; It installs the program, the command-line tool, the read-me and the icon
; into Program Files, a Start-menu entry (and, when chosen, a desktop
; shortcut) that starts the program with --user-config, so that every user's
; config.ini lives in %APPDATA%\Veltrane, and an uninstaller that removes only
; what was installed. /S installs silently (the desktop shortcut then only
; with /DESKTOP); /PUBLISHAPI=<file> copies the card issuer's DLL beside the
; program.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define TITLE "免掏卡工具软件"
!define PUBLISHER "Veltrane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Veltrane"

Name "${TITLE}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Veltrane"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PUBLISHER} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductName" "Veltrane"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "FileDescription" "${TITLE} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${STAGE}\veltrane.ico"
!define MUI_UNICON "${STAGE}\veltrane.ico"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "查看说明（README.txt）"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section "!${TITLE}" SecProgram
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  ; The uninstaller removes exactly these files.
  File "${STAGE}\veltrane.exe"
  File "${STAGE}\veltrane-cli.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\veltrane.ico"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Started in the install folder, the program makes and enters the user's
  ; own %APPDATA%\Veltrane (--user-config): Program Files is not writable for
  ; a normal user, and config.ini must be.
  CreateShortcut "$SMPROGRAMS\${TITLE}.lnk" "$INSTDIR\veltrane.exe" "--user-config" \
    "$INSTDIR\veltrane.exe" 0 SW_SHOWNORMAL "" "${TITLE}"

  ; The card issuer's DLL comes from its vendor, not from this setup.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PUBLISHAPI=" $R1
  ${IfNot} ${Errors}
    CopyFiles /SILENT "$R1" "$INSTDIR\PublishAPI.dll"
  ${EndIf}
  ${IfNot} ${FileExists} "$INSTDIR\PublishAPI.dll"
    MessageBox MB_OK|MB_ICONINFORMATION \
      "请把发卡器厂家提供的 PublishAPI.dll（32 位）复制到安装文件夹：$\r$\n$INSTDIR$\r$\n$\r$\n没有它，程序会提示“找不到$\"PublishAPI.dll$\"动态链接库”并退出。" \
      /SD IDOK
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\veltrane.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "桌面快捷方式" SecDesktop
  SetShellVarContext all
  CreateShortcut "$DESKTOP\${TITLE}.lnk" "$INSTDIR\veltrane.exe" "--user-config" \
    "$INSTDIR\veltrane.exe" 0 SW_SHOWNORMAL "" "${TITLE}"
SectionEnd

Function .onInit
  ; Silent installs choose the desktop shortcut on the command line.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DESKTOP" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecDesktop} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$INSTDIR\veltrane.exe"
  Delete "$INSTDIR\veltrane-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\veltrane.ico"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\${TITLE}.lnk"
  Delete "$DESKTOP\${TITLE}.lnk"
  ; Not /r: what this setup did not put there (the vendor's PublishAPI.dll, a
  ; config.ini) stays, and the folder with it.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
