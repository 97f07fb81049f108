; SPDX-License-Identifier: MIT
; Brellicourt's Windows installer, made by tools/windows.sh with NSIS from the folder the zip
; holds (STAGE), with the game's icon (ICON) and licence (LICENSE). It installs either
; - for the player alone ("for me", the default on a standard account, where it never asks
;   for administrator rights): the game in %LOCALAPPDATA%\Programs\Brellicourt, a Start
;   menu entry of the player's own, and the uninstall entry under HKCU; or
; - for everyone (the default for an administrator): the game in Program Files, a Start menu
;   entry for every user, and the uninstall entry under HKLM.
; The Start menu entry starts the game in its folder (it reads its data files from its
; working directory). /S installs without a question, in the account's default way;
; /S /CurrentUser and /S /AllUsers choose; /D=FOLDER, last, chooses the folder. The
; uninstaller's /S uninstalls without a question. The uninstaller removes exactly the files
; the installer wrote, and the folders only if the installer made them and they are empty
; then.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; The files keep no dates of the build's: the same release gives the same installer.
SetDateSave off
; A standard account runs it as it is; an administrator's is asked once, as for any program
; that installs for everyone.
RequestExecutionLevel highest
ManifestDPIAware true

!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!define UNINSTALL_LIST "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINSTALL_KEY "${UNINSTALL_LIST}\Brellicourt"
; What Windows answers a program that needs rights its user lacks.
!define ERROR_ELEVATION_REQUIRED 740

Name "Brellicourt ${VERSION}"
OutFile "${OUTFILE}"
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

Var IsAdmin      ; 1 where the installer runs with an administrator's rights
Var Everyone     ; 1: for everyone, 0: for me
Var GivenFolder  ; the folder /D= named, if any
Var MeButton
Var EveryoneButton

Page license
Page custom ModePage ModePageLeave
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

; The mode's shell folders and registry root (SHCTX), and its folder: the one /D= named, else
; where that mode's earlier install went, else the mode's own.
Function ApplyMode
    ${If} $Everyone == 1
        SetShellVarContext all
        StrCpy $INSTDIR "$PROGRAMFILES64\Brellicourt"
    ${Else}
        SetShellVarContext current
        StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Brellicourt"
    ${EndIf}
    ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${EndIf}
    ${If} $GivenFolder != ""
        StrCpy $INSTDIR $GivenFolder
    ${EndIf}
FunctionEnd

Function .onInit
    StrCpy $GivenFolder $INSTDIR
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 == "Admin"
        StrCpy $IsAdmin 1
    ${Else}
        StrCpy $IsAdmin 0
    ${EndIf}
    StrCpy $Everyone $IsAdmin
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/AllUsers" $R1
    ${IfNot} ${Errors}
        StrCpy $Everyone 1
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/CurrentUser" $R1
    ${IfNot} ${Errors}
        StrCpy $Everyone 0
    ${EndIf}
    ${If} $Everyone == 1
    ${AndIf} $IsAdmin == 0
        MessageBox MB_ICONSTOP "Installing Brellicourt for everyone needs an administrator. \
            Run the installer as one, or install it for yourself alone." /SD IDOK
        SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
        Quit
    ${EndIf}
    Call ApplyMode
FunctionEnd

Function ModePage
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 12u "Install Brellicourt for:"
    Pop $0
    ${NSD_CreateRadioButton} 10u 20u 100% 12u \
        "&Me alone, in my own programs folder (no administrator rights needed)"
    Pop $MeButton
    ${NSD_CreateRadioButton} 10u 36u 100% 12u \
        "&Everyone who uses this computer, in Program Files (needs an administrator)"
    Pop $EveryoneButton
    ${If} $IsAdmin != 1
        EnableWindow $EveryoneButton 0
    ${EndIf}
    ${If} $Everyone == 1
        ${NSD_Check} $EveryoneButton
    ${Else}
        ${NSD_Check} $MeButton
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function ModePageLeave
    ${NSD_GetState} $EveryoneButton $0
    ${If} $0 == ${BST_CHECKED}
        StrCpy $Everyone 1
    ${Else}
        StrCpy $Everyone 0
    ${EndIf}
    Call ApplyMode
FunctionEnd

; Whether `FOLDER` is there: 0 if it is, else 1 (the install makes it).
!macro Created FOLDER OUT
    StrCpy ${OUT} 1
    IfFileExists "${FOLDER}\*.*" 0 +2
    StrCpy ${OUT} 0
!macroend

Section
    ; Whether the folder, the one holding it and the list of uninstall entries are the
    ; installer's own, for the uninstaller; a reinstall keeps what the first install found
    ; (an install from before a value was kept leaves it to be found now, when its folder's
    ; parent and the list are there, which is the keeping answer).
    ClearErrors
    ReadRegDWORD $0 SHCTX "${UNINSTALL_KEY}" "CreatedInstallLocation"
    ${If} ${Errors}
        !insertmacro Created "$INSTDIR" $0
    ${EndIf}
    ClearErrors
    ReadRegDWORD $1 SHCTX "${UNINSTALL_KEY}" "CreatedParentLocation"
    ${If} ${Errors}
        ${GetParent} "$INSTDIR" $2
        !insertmacro Created "$2" $1
    ${EndIf}
    ClearErrors
    ReadRegDWORD $3 SHCTX "${UNINSTALL_KEY}" "CreatedUninstallList"
    ${If} ${Errors}
        ; A player's own list of uninstall entries may not be there yet.
        ClearErrors
        EnumRegKey $3 SHCTX "${UNINSTALL_LIST}" 0
        ${If} ${Errors}
            StrCpy $3 1
        ${Else}
            StrCpy $3 0
        ${EndIf}
    ${EndIf}
    SetOutPath "$INSTDIR"
    !insertmacro GameFiles "!insertmacro Install"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ; SetOutPath makes the shortcut's working folder the game's.
    CreateShortcut "$SMPROGRAMS\Brellicourt.lnk" "$INSTDIR\brellicourt.exe" "" \
        "$INSTDIR\brellicourt.exe" 0 SW_SHOWNORMAL "" "Table tennis for two on one keyboard"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Brellicourt"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "The Brellicourt developers"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brellicourt.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "CreatedInstallLocation" $0
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "CreatedParentLocation" $1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "CreatedUninstallList" $3
SectionEnd

; The uninstaller's mode is its install's: for the player alone where the player's own entry
; names this folder, else for everyone.
Function un.onInit
    SetShellVarContext current
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != $INSTDIR
        SetShellVarContext all
        UserInfo::GetAccountType
        Pop $1
        ${If} $1 != "Admin"
            MessageBox MB_ICONSTOP "Brellicourt was installed for everyone: only an \
                administrator can uninstall it." /SD IDOK
            SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

Section "Uninstall"
    ReadRegDWORD $0 SHCTX "${UNINSTALL_KEY}" "CreatedInstallLocation"
    ReadRegDWORD $1 SHCTX "${UNINSTALL_KEY}" "CreatedParentLocation"
    ReadRegDWORD $3 SHCTX "${UNINSTALL_KEY}" "CreatedUninstallList"
    !insertmacro GameFiles "!insertmacro Remove"
    Delete "$INSTDIR\uninstall.exe"
    Delete "$SMPROGRAMS\Brellicourt.lnk"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    ${If} $3 == 1
        DeleteRegKey /ifempty SHCTX "${UNINSTALL_LIST}"
    ${EndIf}
    ; Never a folder that was there before the install, nor one with files of someone else's.
    ${If} $0 == 1
        RMDir "$INSTDIR"
        ${GetParent} "$INSTDIR" $2
        ${If} $1 == 1
            RMDir "$2"
        ${EndIf}
    ${EndIf}
SectionEnd
