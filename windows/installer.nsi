; SPDX-License-Identifier: MIT
; Brellicourt's Windows installer, made by tools/windows.sh with NSIS from the folder the zip
; holds (STAGE), with the game's icon (ICON) and licence (LICENSE): the game in a folder of
; Program Files, a Start menu entry that starts it in that folder (it reads its data files
; from its working directory), an uninstaller with its entry in Windows' list of installed
; programs. /S installs, and the uninstaller's /S uninstalls, without a question. The
; uninstaller removes exactly the files the installer wrote, and the game's folder only if the
; installer made it and it is empty then.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brellicourt"

Name "Brellicourt ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Brellicourt"
; A reinstall goes where the first install went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
Icon "${ICON}"
UninstallIcon "${ICON}"
LicenseData "${LICENSE}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Brellicourt"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Brellicourt ${VERSION} setup"
VIAddVersionKey "CompanyName" "The Brellicourt developers"
VIAddVersionKey "LegalCopyright" "Copyright (c) The Brellicourt developers. MIT licence."

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!macro GameFiles DO
    ${DO} "brellicourt.exe"
    ${DO} "paddle.bmp"
    ${DO} "ball20.bmp"
    ${DO} "beep.wav"
    ${DO} "off.wav"
    ${DO} "allegro.cfg"
    ${DO} "LICENSE"
    ${DO} "README.txt"
!macroend
!macro Install NAME
    File "${STAGE}/${NAME}"
!macroend
!macro Remove NAME
    Delete "$INSTDIR\${NAME}"
!macroend

Section
    SetShellVarContext all
    ; Whether the folder is the installer's own, for the uninstaller; a reinstall keeps what
    ; the first install found.
    ClearErrors
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedInstallLocation"
    IfErrors 0 known
    StrCpy $0 1
    IfFileExists "$INSTDIR\*.*" 0 known
    StrCpy $0 0
known:
    SetOutPath "$INSTDIR"
    !insertmacro GameFiles "!insertmacro Install"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ; SetOutPath makes the shortcut's working folder the game's.
    CreateShortcut "$SMPROGRAMS\Brellicourt.lnk" "$INSTDIR\brellicourt.exe" "" \
        "$INSTDIR\brellicourt.exe" 0 SW_SHOWNORMAL "" "Table tennis for two on one keyboard"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Brellicourt"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Brellicourt developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brellicourt.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedInstallLocation" $0
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedInstallLocation"
    !insertmacro GameFiles "!insertmacro Remove"
    Delete "$INSTDIR\uninstall.exe"
    Delete "$SMPROGRAMS\Brellicourt.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ; Never a folder that was there before the install, nor one with files of someone else's.
    StrCmp $0 1 0 done
    RMDir "$INSTDIR"
done:
SectionEnd
