; SPDX-License-Identifier: MIT
; The Korvane installer for 64-bit Windows, made by make-packages.sh, which
; defines VERSION, OUTFILE, LICENSE_FILE and the two lists of files.
; Silent: korvane-VERSION-setup.exe /S [/ADDTOPATH] [/D=folder]
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include StrFunc.nsh
!include WinMessages.nsh
${StrStr}
${UnStrRep}

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane"
!define ENV_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "Korvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Korvane"
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

Page license
Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${LICENSE_FILE}"

Section "Korvane ${VERSION}" SecCore
  SectionIn RO
  SetRegView 64
  ; An installation in another folder goes first, with its PATH entry, so
  ; that none is left behind that nothing removes.
  ReadRegStr $R2 HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $R2 != ""
  ${AndIf} $R2 != $INSTDIR
  ${AndIf} ${FileExists} "$R2\Uninstall.exe"
    DetailPrint "Removing the installation in $R2"
    ExecWait '"$R2\Uninstall.exe" /S _?=$R2'
    Delete "$R2\Uninstall.exe"
    RMDir "$R2"
  ${EndIf}
  !include "${INSTALL_FILES}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "Korvane ${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "The Korvane developers"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\bin\korvane.exe"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

; The system PATH gets the bin folder once; the uninstaller takes out only
; what this wrote, which it finds under the uninstall key.
Section /o "Add the tools' folder (bin) to PATH" SecPath
  SetRegView 64
  ClearErrors
  ReadRegStr $0 HKLM "${ENV_KEY}" "Path"
  ; An error is a PATH missing or longer than this installer's strings
  ; (NSIS_MAX_STRLEN): never rewrite it, and say so, also in the exit code.
  StrLen $2 "$0;$INSTDIR\bin"
  ${If} ${Errors}
  ${OrIf} $2 >= ${NSIS_MAX_STRLEN}
    DetailPrint "PATH left as it is: it is too long for this installer to change"
    MessageBox MB_ICONEXCLAMATION "PATH is too long for this installer to change: add $INSTDIR\bin to it yourself." /SD IDOK
    SetErrorLevel 3
    Return
  ${EndIf}
  ${StrStr} $1 ";$0;" ";$INSTDIR\bin;"
  ${If} $1 != ""
    DetailPrint "PATH already holds $INSTDIR\bin"
    Return
  ${EndIf}
  ${If} $0 == ""
    StrCpy $0 "$INSTDIR\bin"
  ${Else}
    StrCpy $0 "$0;$INSTDIR\bin"
  ${EndIf}
  WriteRegExpandStr HKLM "${ENV_KEY}" "Path" $0
  WriteRegStr HKLM "${UNINST_KEY}" "PathEntry" "$INSTDIR\bin"
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
SectionEnd

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ADDTOPATH" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetRegView 64
  ClearErrors
  ReadRegStr $1 HKLM "${UNINST_KEY}" "PathEntry"
  ${IfNot} ${Errors}
  ${AndIf} $1 != ""
    ClearErrors
    ReadRegStr $0 HKLM "${ENV_KEY}" "Path"
    ${IfNot} ${Errors}
      ; Framed in ';' so that only whole entries match.
      ${UnStrRep} $2 ";$0;" ";$1;" ";"
      StrCpy $2 $2 "" 1
      StrCpy $2 $2 -1
      WriteRegExpandStr HKLM "${ENV_KEY}" "Path" $2
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
    ${EndIf}
  ${EndIf}
  !include "${UNINSTALL_FILES}"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
