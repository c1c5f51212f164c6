; The Windows installer, made by package/windows/make-installer, which
; passes VERSION (four numbers), STAGE (a folder holding the three programs
; and README.txt) and OUTFILE.
;
; It installs for the current user only, under %LOCALAPPDATA%\Programs, so
; it needs no administrator rights: a technician on a locked-down laptop can
; install it. Silent: /S, /D=FOLDER (last) and /NOPATH to leave PATH alone.

Unicode true
; The programs are 64-bit, so the installer may be too; Wine's 64-bit side
; then runs it without the 32-bit one.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
!include WinMessages.nsh

!define ROOT "${__FILEDIR__}/../.."
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lorvane"
; Waiting longer on a hung program's window would stall the installer.
!define kBroadcastLimitMs 5000

Name "Lorvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Lorvane"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "Lorvane"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Lorvane ${VERSION} setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) the Lorvane developers. All rights reserved."

!define MUI_ICON "${ROOT}/ui/res/lorvane.ico"
!define MUI_UNICON "${ROOT}/ui/res/lorvane.ico"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\lorvane.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first is the default; the system's language picks the other.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString SecMainName ${LANG_ENGLISH} "Lorvane (window, command-line tool, simulated unit)"
LangString SecMainName ${LANG_SIMPCHINESE} "Lorvane（下载窗口、命令行工具、模拟单元）"
LangString SecPathName ${LANG_ENGLISH} "Command-line tool on PATH (lorvane-iap in any Command Prompt)"
LangString SecPathName ${LANG_SIMPCHINESE} "加入 PATH（在任何命令提示符中使用 lorvane-iap）"
LangString PathTooLong ${LANG_ENGLISH} "Your PATH is too long to extend safely; it was left as it is. Run lorvane-iap from $INSTDIR."
LangString PathTooLong ${LANG_SIMPCHINESE} "PATH 太长，无法安全修改，已保持原样。请在 $INSTDIR 中运行 lorvane-iap。"

${StrStr}
${UnStrRep}

Section "!$(SecMainName)" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}/lorvane.exe"
  File "${STAGE}/lorvane-iap.exe"
  File "${STAGE}/lorvane-sim.exe"
  File "${STAGE}/README.txt"
  File "${STAGE}/guide.txt"
  File "${STAGE}/lorvane-iap.ps1"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Lorvane.lnk" "$INSTDIR\lorvane.exe" "" "$INSTDIR\lorvane.exe" 0

  ; The entry of Settings > Apps, for this user only.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Lorvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Lorvane developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lorvane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "$(SecPathName)" SecPath
  ReadRegStr $0 HKCU "Environment" "Path"
  ${StrStr} $1 ";$0;" ";$INSTDIR;"
  ${If} $1 != ""
    Return
  ${EndIf}
  ; NSIS strings hold NSIS_MAX_STRLEN characters: a longer PATH would be
  ; cut short when written back.
  StrLen $1 "$0;$INSTDIR"
  ${If} $1 >= ${NSIS_MAX_STRLEN}
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathTooLong)" /SD IDOK
    Return
  ${EndIf}
  ${If} $0 == ""
    WriteRegExpandStr HKCU "Environment" "Path" "$INSTDIR"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" "$0;$INSTDIR"
  ${EndIf}
  ; Only what this installer added is taken out again.
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "AddedToPath" 1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=${kBroadcastLimitMs}
SectionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOPATH" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecPath} 0
  ${EndIf}
FunctionEnd

Function un.RemoveFromPath
  ReadRegStr $0 HKCU "Environment" "Path"
  StrLen $1 $0
  ${If} $1 >= ${NSIS_MAX_STRLEN}
    Return
  ${EndIf}
  ${UnStrRep} $1 ";$0;" ";$INSTDIR;" ";"
  ; Take off the two separators added around it above.
  StrCpy $1 $1 "" 1
  StrCpy $1 $1 -1
  ${If} $1 == ""
    DeleteRegValue HKCU "Environment" "Path"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" $1
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=${kBroadcastLimitMs}
FunctionEnd

Section "Uninstall"
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 = 1
    Call un.RemoveFromPath
  ${EndIf}
  Delete "$SMPROGRAMS\Lorvane.lnk"
  ; File by file, so that files of the user's in the folder are kept.
  Delete "$INSTDIR\lorvane.exe"
  Delete "$INSTDIR\lorvane-iap.exe"
  Delete "$INSTDIR\lorvane-sim.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\guide.txt"
  Delete "$INSTDIR\lorvane-iap.ps1"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
