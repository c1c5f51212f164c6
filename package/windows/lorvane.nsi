; The Windows installer, made by package/windows/make-installer, which
; passes VERSION (four numbers), STAGE (a folder holding the three programs
; and README.txt), HELPER (lorvane-setup-helper.exe, installer/) and OUTFILE.
;
; It installs for the current user only, under %LOCALAPPDATA%\Programs, so
; it needs no administrator rights: a technician on a locked-down laptop can
; install it. Silent: /S, /D=FOLDER (last) and /NOPATH to leave PATH alone.
; A silent run that cannot do its work ends with status 2 and says why in
; %TEMP%\lorvane-setup.log.
;
; The user's PATH is never held in an NSIS string (1024 characters at most):
; the helper reads and writes it whole through the registry calls.

Unicode true
; The programs are 64-bit, so the installer may be too; Wine's 64-bit side
; then runs it without the 32-bit one.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define ROOT "${__FILEDIR__}/../.."
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lorvane"
!define HELPER_EXE "$PLUGINSDIR\lorvane-setup-helper.exe"
!define SETUP_LOG "$TEMP\lorvane-setup.log"
; What a silent run that failed ends with.
!define kExitFailed 2

!ifdef SIGN
; The uninstaller is written at build time for this: signed as the setup is.
!uninstfinalize `${SIGN} "%1"` = 0
!finalize `${SIGN} "%1"` = 0
!endif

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
; An upgrade goes where the installed version is: no folder to choose.
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipDirectoryOnUpgrade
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
LangString PathNotChanged ${LANG_ENGLISH} "Your PATH could not be changed and was left as it is. Run lorvane-iap from $INSTDIR."
LangString PathNotChanged ${LANG_SIMPCHINESE} "无法修改 PATH，已保持原样。请在 $INSTDIR 中运行 lorvane-iap。"
LangString PathNotRestored ${LANG_ENGLISH} "Your PATH could not be changed: it still names $INSTDIR."
LangString PathNotRestored ${LANG_SIMPCHINESE} "无法修改 PATH：其中仍有 $INSTDIR。"
LangString ProgramsRunning ${LANG_ENGLISH} "Lorvane programs are running from $INSTDIR. Close them (the window, and lorvane-iap or lorvane-sim in any Command Prompt), then press Retry."
LangString ProgramsRunning ${LANG_SIMPCHINESE} "$INSTDIR 中的 Lorvane 程序正在运行。请先关闭它们（下载窗口，以及命令提示符中的 lorvane-iap 或 lorvane-sim），然后按“重试”。"
LangString ProgramsStillRunning ${LANG_ENGLISH} "Lorvane programs are still running from $INSTDIR; nothing was changed."
LangString ProgramsStillRunning ${LANG_SIMPCHINESE} "$INSTDIR 中的 Lorvane 程序仍在运行，未作任何更改。"
LangString FilesNotWritten ${LANG_ENGLISH} "These files could not be written (open in another program?):"
LangString FilesNotWritten ${LANG_SIMPCHINESE} "以下文件无法写入（是否正被其他程序打开？）："
LangString FilesNotRemoved ${LANG_ENGLISH} "These could not be removed; Lorvane stays in Settings > Apps so that you can try again:"
LangString FilesNotRemoved ${LANG_SIMPCHINESE} "以下内容无法删除；Lorvane 仍留在“设置 > 应用”中，以便再试："
LangString FolderKept ${LANG_ENGLISH} "$INSTDIR was kept: it holds files that Lorvane did not install."
LangString FolderKept ${LANG_SIMPCHINESE} "已保留 $INSTDIR：其中有不是 Lorvane 安装的文件。"
LangString UpgradeFolder ${LANG_ENGLISH} "Lorvane is installed in $INSTDIR already: it is upgraded there."
LangString UpgradeFolder ${LANG_SIMPCHINESE} "Lorvane 已安装在 $INSTDIR，将在原位置升级。"

Var Upgrade   ; 1 when an installed Lorvane was found: its folder is used
Var Failed    ; the files that could not be written or removed, one a line

; Says what went wrong in the details, and for a silent run also in the log,
; since a silent installer has no window to show it in.
!macro DEFINE_COMPLAIN PREFIX
Function ${PREFIX}Complain
  Exch $0
  DetailPrint "$0"
  ${If} ${Silent}
    Push $1
    FileOpen $1 "${SETUP_LOG}" a
    FileSeek $1 0 END
    FileWrite $1 "Lorvane ${VERSION} setup: $0$\r$\n"
    FileClose $1
    Pop $1
  ${EndIf}
  Pop $0
FunctionEnd

; Asks for the Lorvane programs running from $INSTDIR to be closed, as often
; as the user presses Retry. A silent run cannot ask: it ends with status 2.
Function ${PREFIX}CloseRunningPrograms
  System::Call 'kernel32::GetCurrentProcessId() i .r2'
  ${Do}
    nsExec::ExecToStack '"${HELPER_EXE}" running "$INSTDIR" $2'
    Pop $0
    Pop $1
    ${If} $0 == 0
      Return
    ${EndIf}
    ${If} $0 != 1
      ; The list could not be made: the writes below still catch a held file.
      DetailPrint "$1"
      Return
    ${EndIf}
    DetailPrint "$1"
    ${If} ${Silent}
      Push "$(ProgramsStillRunning)$\r$\n$1"
      Call ${PREFIX}Complain
      SetErrorLevel ${kExitFailed}
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramsRunning)$\n$\n$1" IDRETRY retry
    SetErrorLevel ${kExitFailed}
    Quit
    retry:
  ${Loop}
FunctionEnd
!macroend
!insertmacro DEFINE_COMPLAIN ""
!insertmacro DEFINE_COMPLAIN "un."

!macro INSTALL_FILE NAME
  ClearErrors
  File "${STAGE}/${NAME}"
  ${If} ${Errors}
    StrCpy $Failed "$Failed$\n$INSTDIR\${NAME}"
  ${EndIf}
!macroend

!macro REMOVE_FILE PATH
  Delete "${PATH}"
  ${If} ${FileExists} "${PATH}"
    StrCpy $Failed "$Failed$\n${PATH}"
  ${EndIf}
!macroend

Section "!$(SecMainName)" SecMain
  SectionIn RO
  ${If} $Upgrade = 1
    DetailPrint "$(UpgradeFolder)"
  ${EndIf}
  ; Asked once more: a program may have been started since the first pages.
  Call CloseRunningPrograms
  SetOutPath "$INSTDIR"
  ; A file held by another program is named, never skipped in silence nor
  ; left to a generic Abort/Retry/Ignore.
  SetOverwrite try
  StrCpy $Failed ""
  !insertmacro INSTALL_FILE lorvane.exe
  !insertmacro INSTALL_FILE lorvane-iap.exe
  !insertmacro INSTALL_FILE lorvane-sim.exe
  !insertmacro INSTALL_FILE README.txt
  !insertmacro INSTALL_FILE guide.txt
  !insertmacro INSTALL_FILE lorvane-iap.ps1
  SetOverwrite on
  ${If} $Failed != ""
    Push "$(FilesNotWritten)$Failed"
    Call Complain
    MessageBox MB_OK|MB_ICONSTOP "$(FilesNotWritten)$Failed" /SD IDOK
    SetErrorLevel ${kExitFailed}
    Quit
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Lorvane.lnk" "$INSTDIR\lorvane.exe" "" "$INSTDIR\lorvane.exe" 0

  ; The entry of Settings > Apps, for this user only: one, whatever the
  ; number of installs, as an upgrade goes into the installed folder.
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
  nsExec::ExecToLog '"${HELPER_EXE}" path-add "$INSTDIR"'
  Pop $0
  ; Only what this installer added is taken out again; an entry that was
  ; there before stays, and so does the note of an earlier install's entry.
  ${If} $0 == 0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "AddedToPath" 1
  ${ElseIf} $0 != 1
    Push "$(PathNotChanged)"
    Call Complain
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathNotChanged)" /SD IDOK
  ${EndIf}
SectionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOPATH" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecPath} 0
  ${EndIf}
  ; A second folder would leave the first one's programs and PATH entry
  ; behind, and its PATH entry first: the installed folder wins over /D.
  StrCpy $Upgrade 0
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    StrCpy $INSTDIR $0
    StrCpy $Upgrade 1
  ${EndIf}
  ; Before any page: the technician closes the programs first, not after
  ; choosing what to install.
  InitPluginsDir
  File "/oname=${HELPER_EXE}" "${HELPER}"
  Call CloseRunningPrograms
FunctionEnd

Function un.onInit
  InitPluginsDir
  File "/oname=${HELPER_EXE}" "${HELPER}"
  Call un.CloseRunningPrograms
FunctionEnd

Function SkipDirectoryOnUpgrade
  ${If} $Upgrade = 1
    Abort
  ${EndIf}
FunctionEnd


Section "Uninstall"
  Call un.CloseRunningPrograms
  StrCpy $Failed ""
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 = 1
    nsExec::ExecToLog '"${HELPER_EXE}" path-remove "$INSTDIR"'
    Pop $0
    ${If} $0 != 0
    ${AndIf} $0 != 1
      StrCpy $Failed "$Failed$\n$(PathNotRestored)"
    ${EndIf}
  ${EndIf}
  Delete "$SMPROGRAMS\Lorvane.lnk"
  ; File by file, so that files of the user's in the folder are kept.
  !insertmacro REMOVE_FILE "$INSTDIR\lorvane.exe"
  !insertmacro REMOVE_FILE "$INSTDIR\lorvane-iap.exe"
  !insertmacro REMOVE_FILE "$INSTDIR\lorvane-sim.exe"
  !insertmacro REMOVE_FILE "$INSTDIR\README.txt"
  !insertmacro REMOVE_FILE "$INSTDIR\guide.txt"
  !insertmacro REMOVE_FILE "$INSTDIR\lorvane-iap.ps1"
  ${If} $Failed != ""
    ; The uninstaller and the Apps entry stay, to try again.
    Push "$(FilesNotRemoved)$Failed"
    Call un.Complain
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(FilesNotRemoved)$Failed" /SD IDOK
    SetErrorLevel ${kExitFailed}
    Quit
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    DetailPrint "$(FolderKept)"
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
