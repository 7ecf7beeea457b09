; The Windows setup: the program folder under Program Files, Start-menu entries, and an
; uninstaller listed under installed programs that removes exactly the files it put there.
; makensis -DVERSION=1.0 -DSTAGE=<folder> -DFILES=<install list> -DUNFILES=<uninstall list>
;          -DOUTFILE=<setup.exe> installer.nsi
; 64-bit: a Windows without its 32-bit layer (and Wine without wine32) runs it.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "x64.nsh"

!define NAME "KestraDuzuv"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
RequestExecutionLevel admin

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    SetRegView 64
FunctionEnd

Section "Install"
    SetShellVarContext all
    !include "${FILES}"
    ; Settings and the change log go to the user's roaming folder: the program folder is not
    ; the user's to write.
    SetOutPath "$INSTDIR"
    FileOpen $0 "$INSTDIR\KestraDuzuv.installed" w
    FileClose $0
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    CreateDirectory "$SMPROGRAMS\${NAME}"
    CreateShortcut "$SMPROGRAMS\${NAME}\${NAME}.lnk" "$INSTDIR\KestraDuzuv.exe"
    CreateShortcut "$SMPROGRAMS\${NAME}\Read me.lnk" "$INSTDIR\README.txt"
    CreateShortcut "$SMPROGRAMS\${NAME}\Uninstall ${NAME}.lnk" "$INSTDIR\Uninstall.exe"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\KestraDuzuv.exe"
    WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
SectionEnd

; A program of ours still running cannot be deleted: the user is asked to end it first. A
; silent removal does not wait for anyone: what is in use goes when Windows restarts.
!macro WaitForProgramToEnd EXE
    retry_${EXE}:
    IfFileExists "$INSTDIR\${EXE}.exe" 0 done_${EXE}
    ClearErrors
    ; A running program's file cannot be opened for writing.
    FileOpen $0 "$INSTDIR\${EXE}.exe" a
    IfErrors 0 +3
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${EXE}.exe is running. End it, then choose Retry." /SD IDCANCEL IDRETRY retry_${EXE}
    Abort
    FileClose $0
    done_${EXE}:
!macroend

Function un.onInit
    SetRegView 64
    IfSilent silent
    !insertmacro WaitForProgramToEnd KestraDuzuv
    !insertmacro WaitForProgramToEnd kestra
    !insertmacro WaitForProgramToEnd kestra-sim
    silent:
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    SetRegView 64
    ; Only what the setup put there: a user's file left in the folder keeps the folder.
    !include "${UNFILES}"
    Delete /REBOOTOK "$INSTDIR\KestraDuzuv.installed"
    Delete /REBOOTOK "$INSTDIR\Uninstall.exe"
    RMDir /REBOOTOK "$INSTDIR"
    Delete "$SMPROGRAMS\${NAME}\${NAME}.lnk"
    Delete "$SMPROGRAMS\${NAME}\Read me.lnk"
    Delete "$SMPROGRAMS\${NAME}\Uninstall ${NAME}.lnk"
    RMDir "$SMPROGRAMS\${NAME}"
    DeleteRegKey HKLM "${UNINST_KEY}"
    IfRebootFlag 0 +2
    MessageBox MB_OK|MB_ICONINFORMATION "Some files of ${NAME} are in use and will be removed when Windows restarts." /SD IDOK
SectionEnd
