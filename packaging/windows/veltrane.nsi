; The Windows setup program, built by scripts/package win32 with makensis:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0.1 -DSTAGE=<folder with the files> -DLICENSE=<licence, CRLF>
;            -DOUTFILE=<setup.exe> veltrane.nsi
; It installs the program, the command-line tool, the read-me and the icon
; into Program Files (or, per user, %LOCALAPPDATA%\Programs), a Start-menu entry (and, when chosen, a desktop
; shortcut) that starts the program with --user-config, so that every user's
; config.ini lives in %APPDATA%\Veltrane, and an uninstaller that removes only
; what was installed. /S installs silently (the desktop shortcut then only
; with /DESKTOP, the install folder on the user's PATH only with /PATH);
; /PUBLISHAPI=<file> (or the DLL page) copies the card issuer's DLL beside
; the program, and the uninstaller removes that copy (a file that is not
; there ends the setup with status 2, nothing installed). While the program
; runs, neither the setup nor the uninstaller changes anything (status 3
; when silent).
Unicode true
SetCompressor /SOLID lzma

!include FileFunc.nsh
!include LogicLib.nsh
!include nsDialogs.nsh
!include StrFunc.nsh
!include WinMessages.nsh

!define TITLE "免掏卡工具软件"
!define PUBLISHER "Veltrane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Veltrane"
; The setup program's own build number, raised with every change to this
; script or to what it installs. It is not the program's version (that stays
; what the files carry): it orders setups, so that an older one never
; silently replaces what a newer one installed.
!ifndef SETUP_BUILD
  !define SETUP_BUILD 2
!endif
; For all users (Program Files, HKLM, the common Start menu) when the user
; has administrator rights, else for the current user alone
; (%LOCALAPPDATA%\Programs\Veltrane, HKCU, the user's own Start menu);
; /ALLUSERS and /CURRENTUSER choose for a silent install, and the
; uninstaller finds the mode from where the entry is.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "Veltrane"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
; Held by veltrane.exe and veltrane-cli.exe while they run
; (common/running_mark_win32.cpp).
!define RUNNING_MARK "Global\Veltrane.Running"

; Replacing or removing the program under a running copy would leave a mixed
; install, or a folder nothing removes any more. So while a copy runs the
; user is asked to close it (retry) or to stop here (cancel); a silent run
; stops at once. Either way the status is 3 and nothing has been changed.
!macro WAIT_UNTIL_CLOSED
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MARK}") p .R9'
    ${If} $R9 = 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p R9)'
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${TITLE}正在运行。$\r$\n$\r$\n请关闭所有“${TITLE}”窗口和 veltrane-cli，然后点击“重试”；$\r$\n点击“取消”则退出，不做任何更改。" /SD IDCANCEL IDRETRY`
      SetErrorLevel 3
      Quit
    ${EndIf}
  ${Loop}
!macroend

; Sets $R8 to "ok" when $PublishApiSource names a file (not a folder).
!macro CHECK_PUBLISHAPI_SOURCE
  StrCpy $R8 "ok"
  ${If} $PublishApiSource == ""
  ${OrIfNot} ${FileExists} "$PublishApiSource"
  ${OrIf} ${FileExists} "$PublishApiSource\*.*"
    StrCpy $R8 ""
  ${EndIf}
!macroend

${Using:StrFunc} StrStr
${Using:StrFunc} UnStrRep

Var Installed       ; the folder of an install found, "" when none
Var InstalledBuild  ; the build number of the setup that made it
Var WelcomeText
Var PublishApiSource  ; the card issuer's DLL to copy (page or /PUBLISHAPI=), "" for none
Var PublishApiField

Name "${TITLE}"
OutFile "${OUTFILE}"
BrandingText "${PUBLISHER} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductName" "Veltrane"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "FileDescription" "${TITLE} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "© The Veltrane developers (MIT License)"
VIAddVersionKey /LANG=2052 "OriginalFilename" "veltrane-${VERSION}-setup.exe"

!define MUI_ICON "${STAGE}\veltrane.ico"
!define MUI_UNICON "${STAGE}\veltrane.ico"
; Cancel asks before the setup quits.
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\veltrane.exe"
!define MUI_FINISHPAGE_RUN_PARAMETERS "--user-config"
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${TITLE}"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "查看说明（README.txt）"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_COMPONENTSPAGE_SMALLDESC
!define MUI_WELCOMEPAGE_TEXT "$WelcomeText"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
Page custom PublishApiPage PublishApiPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section "!${TITLE}" SecProgram
  SectionIn RO
  ; Once more: a copy may have been started while the pages were shown.
  !insertmacro WAIT_UNTIL_CLOSED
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

  ; The card issuer's DLL comes from its vendor, not from this setup; the
  ; copy made here (from the page or /PUBLISHAPI=) is recorded, so that the
  ; uninstaller removes it again, and only it: a DLL the user copied there
  ; by hand stays.
  ${If} $PublishApiSource != ""
    ClearErrors
    CopyFiles /SILENT "$PublishApiSource" "$INSTDIR\PublishAPI.dll"
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "无法复制 PublishAPI.dll：$\r$\n$PublishApiSource" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "PublishAPICopied" 1
  ${EndIf}
  ${IfNot} ${FileExists} "$INSTDIR\PublishAPI.dll"
    MessageBox MB_OK|MB_ICONINFORMATION \
      "请把发卡器厂家提供的 PublishAPI.dll（32 位）复制到安装文件夹：$\r$\n$INSTDIR$\r$\n$\r$\n没有它，程序会提示“找不到$\"PublishAPI.dll$\"动态链接库”并退出。" \
      /SD IDOK
  ${EndIf}

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\veltrane.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "SetupBuild" ${SETUP_BUILD}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
  ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallDate" "$2$1$0"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The install folder on the PATH of the user who installs, so that
; veltrane-cli works in any console that user opens; recorded, so that the
; uninstaller takes out only what was added here. A PATH longer than this
; setup can hold whole is left alone rather than cut short.
Section /o "添加到 PATH" SecPath
  ReadRegStr $0 HKCU "Environment" "Path"
  StrLen $1 $0
  IntOp $2 ${NSIS_MAX_STRLEN} - 2
  ${StrStr} $3 ";$0;" ";$INSTDIR;"
  ${If} $1 >= $2
    MessageBox MB_OK|MB_ICONINFORMATION "PATH 太长，安装程序没有修改它。$\r$\n需要时请自己把安装文件夹加入 PATH：$\r$\n$INSTDIR" /SD IDOK
  ${ElseIf} $3 == ""
    ${If} $0 == ""
      StrCpy $0 "$INSTDIR"
    ${Else}
      StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKCU "Environment" "Path" $0
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "PathAdded" "$INSTDIR"
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
SectionEnd

Section /o "桌面快捷方式" SecDesktop
  CreateShortcut "$DESKTOP\${TITLE}.lnk" "$INSTDIR\veltrane.exe" "--user-config" \
    "$INSTDIR\veltrane.exe" 0 SW_SHOWNORMAL "" "${TITLE}"
SectionEnd

Function .onInit
  ; /D= sets the folder before this runs; the install mode's own default
  ; must not replace it.
  StrCpy $R7 $INSTDIR
  !insertmacro MULTIUSER_INIT
  ${If} $R7 != ""
    StrCpy $INSTDIR $R7
  ${EndIf}
  ; Silent installs choose the desktop shortcut on the command line.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DESKTOP" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecDesktop} ${SF_SELECTED}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PATH" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecPath} ${SF_SELECTED}
  ${EndIf}
  !insertmacro WAIT_UNTIL_CLOSED
  ; An install already there is named on the welcome page and replaced
  ; (which repairs it); one made by a newer setup is replaced only when the
  ; user says so, never silently (status 4, nothing changed).
  ReadRegStr $Installed SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegDWORD $InstalledBuild SHCTX "${UNINSTALL_KEY}" "SetupBuild"
  ${If} $Installed == ""
    StrCpy $WelcomeText "本向导将在您的计算机上安装 ${TITLE} ${VERSION}。$\r$\n$\r$\n点击“下一步”继续。"
  ${Else}
    ${If} $InstalledBuild > ${SETUP_BUILD}
      ${IfNot} ${Cmd} `MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "此计算机上已有较新的安装程序（版本 $InstalledBuild）安装的 ${TITLE}：$\r$\n$Installed$\r$\n$\r$\n本安装程序的版本是 ${SETUP_BUILD}。要用它替换较新的安装吗？" /SD IDNO IDYES`
        SetErrorLevel 4
        Quit
      ${EndIf}
    ${EndIf}
    StrCpy $WelcomeText "此计算机上已安装 ${TITLE}：$\r$\n$Installed$\r$\n$\r$\n继续将替换（修复）已安装的程序文件；各用户的 config.ini 保持不变。$\r$\n$\r$\n点击“下一步”继续。"
  ${EndIf}
  ; A DLL named on the command line that is not there ends the setup before
  ; anything is installed, with a status a deployment script can see.
  ClearErrors
  ${GetOptions} $R0 "/PUBLISHAPI=" $PublishApiSource
  ${IfNot} ${Errors}
    !insertmacro CHECK_PUBLISHAPI_SOURCE
    ${If} $R8 != "ok"
      MessageBox MB_OK|MB_ICONSTOP "找不到 /PUBLISHAPI= 指定的文件：$\r$\n$PublishApiSource$\r$\n$\r$\n没有安装任何文件。" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${Else}
    StrCpy $PublishApiSource ""
  ${EndIf}
FunctionEnd

; The page to pick the card issuer's DLL (optional; the same checks as
; /PUBLISHAPI=).
Function PublishApiPage
  !insertmacro MUI_HEADER_TEXT "发卡器动态链接库" "选择发卡器厂家提供的 PublishAPI.dll（可选）。"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 40u "初始化和读取卡片需要发卡器厂家提供的 PublishAPI.dll（32 位）。$\r$\n在这里选择它，安装程序会把它复制到安装文件夹，卸载时再删除这份副本。$\r$\n也可以留空，以后自己把它复制到安装文件夹。"
  Pop $0
  ${NSD_CreateFileRequest} 0 48u 78% 12u "$PublishApiSource"
  Pop $PublishApiField
  ${NSD_CreateBrowseButton} 80% 47u 20% 14u "浏览(&B)..."
  Pop $0
  ${NSD_OnClick} $0 PublishApiBrowse
  nsDialogs::Show
FunctionEnd

Function PublishApiBrowse
  ${NSD_GetText} $PublishApiField $0
  nsDialogs::SelectFileDialog open "$0" "PublishAPI.dll|PublishAPI.dll|动态链接库 (*.dll)|*.dll"
  Pop $0
  ${If} $0 != ""
    ${NSD_SetText} $PublishApiField $0
  ${EndIf}
FunctionEnd

Function PublishApiPageLeave
  ${NSD_GetText} $PublishApiField $PublishApiSource
  ${If} $PublishApiSource != ""
    !insertmacro CHECK_PUBLISHAPI_SOURCE
    ${If} $R8 != "ok"
      MessageBox MB_OK|MB_ICONEXCLAMATION "找不到该文件：$\r$\n$PublishApiSource$\r$\n$\r$\n请选择 PublishAPI.dll，或留空。"
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "程序 veltrane.exe、命令行工具 veltrane-cli.exe、说明和图标，以及开始菜单中的“${TITLE}”。"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "把安装文件夹加入当前用户的 PATH，以便在任何命令提示符中直接运行 veltrane-cli。卸载时再去掉。"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "在桌面上也建立“${TITLE}”快捷方式。"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
  !insertmacro WAIT_UNTIL_CLOSED
FunctionEnd

Section "Uninstall"
  !insertmacro WAIT_UNTIL_CLOSED
  ; The DLL copy this setup made, not one the user put there by hand.
  ReadRegDWORD $0 SHCTX "${UNINSTALL_KEY}" "PublishAPICopied"
  ${If} $0 = 1
    Delete "$INSTDIR\PublishAPI.dll"
  ${EndIf}
  Delete "$INSTDIR\veltrane.exe"
  Delete "$INSTDIR\veltrane-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\veltrane.ico"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\${TITLE}.lnk"
  Delete "$DESKTOP\${TITLE}.lnk"
  ; Not /r: what this setup did not put there (a PublishAPI.dll copied by
  ; hand, a config.ini) stays, and the folder with it.
  RMDir "$INSTDIR"
  ; The PATH entry the setup added, and only it.
  ReadRegStr $1 SHCTX "${UNINSTALL_KEY}" "PathAdded"
  ${If} $1 != ""
    ReadRegStr $0 HKCU "Environment" "Path"
    StrLen $2 $0
    IntOp $3 ${NSIS_MAX_STRLEN} - 2
    ${If} $2 < $3
      ${UnStrRep} $0 ";$0;" ";$1;" ";"
      StrCpy $0 $0 "" 1
      StrCpy $0 $0 -1
      ${If} $0 == ""
        DeleteRegValue HKCU "Environment" "Path"
      ${Else}
        WriteRegExpandStr HKCU "Environment" "Path" $0
      ${EndIf}
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
