; The player's installer for the Windows launcher: a per-user install (no
; administrator rights) under %LOCALAPPDATA%\Programs\<project>, Start-menu and
; desktop shortcuts, an uninstaller registered for the user, and a check for
; the WebView2 runtime the window needs. Silent with /S (install and uninstall).
;
; makensis -DPROJECT_NAME=... -DPROJECT_ID=... -DVERSION=1.2.3 -DPUBLISHER=...
;          -DSOURCE_DIR=folder-with-launcher.exe -DOUT_FILE=setup.exe
;          [-DWITH_LOADER] [-DWITH_ADMIN] [-DWITH_CONFIG] [-DSITE_URL=...] installer.nsi
; SOURCE_DIR holds launcher.exe, and WebView2Loader.dll (WITH_LOADER),
; launcher-admin.exe (WITH_ADMIN) and config.toml (WITH_CONFIG) when those are
; shipped.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef PROJECT_NAME
  !error "PROJECT_NAME is not defined"
!endif
!ifndef PROJECT_ID
  !define PROJECT_ID "${PROJECT_NAME}"
!endif
!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef PUBLISHER
  !define PUBLISHER "${PROJECT_NAME}"
!endif
!ifndef SOURCE_DIR
  !error "SOURCE_DIR is not defined"
!endif
!ifndef OUT_FILE
  !define OUT_FILE "${PROJECT_ID}-setup.exe"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PROJECT_ID}"
; The WebView2 runtime registers its version ("pv") under this client id.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; Microsoft's evergreen bootstrapper of the runtime.
!define WEBVIEW2_DOWNLOAD "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

!include "MUI2.nsh"
!include "LogicLib.nsh"

Name "${PROJECT_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PROJECT_NAME}"
ShowInstDetails show
VIProductVersion "0.0.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PROJECT_NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PROJECT_NAME} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"

!define MUI_FINISHPAGE_RUN "$INSTDIR\launcher.exe"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "English"

LangString NeedsWebView2 ${LANG_ENGLISH} "${PROJECT_NAME} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nOpen Microsoft's download page of the Evergreen runtime now?"
LangString NeedsWebView2 ${LANG_RUSSIAN} "Для работы ${PROJECT_NAME} нужна среда выполнения Microsoft Edge WebView2, а она на этом компьютере не установлена.$\r$\n$\r$\nОткрыть страницу загрузки Evergreen-версии от Microsoft?"
LangString NoWebView2Log ${LANG_ENGLISH} "The WebView2 runtime is missing: ${WEBVIEW2_DOWNLOAD}"
LangString NoWebView2Log ${LANG_RUSSIAN} "Среда WebView2 не установлена: ${WEBVIEW2_DOWNLOAD}"

Function .onInit
  SetShellVarContext current
  SetRegView 64
FunctionEnd

Function un.onInit
  SetShellVarContext current
  SetRegView 64
FunctionEnd

; $0: the runtime's version, or "" when none is installed (per machine or per user).
Function WebView2Version
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${SOURCE_DIR}\launcher.exe"
!ifdef WITH_LOADER
  File "${SOURCE_DIR}\WebView2Loader.dll"
!endif
!ifdef WITH_ADMIN
  File "${SOURCE_DIR}\launcher-admin.exe"
!endif
!ifdef WITH_CONFIG
  File "${SOURCE_DIR}\config.toml"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PROJECT_NAME}.lnk" "$INSTDIR\launcher.exe" "" "$INSTDIR\launcher.exe" 0
  CreateShortcut "$DESKTOP\${PROJECT_NAME}.lnk" "$INSTDIR\launcher.exe" "" "$INSTDIR\launcher.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PROJECT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\launcher.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
!ifdef SITE_URL
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${SITE_URL}"
!endif
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  Call WebView2Version
  ${If} $0 == ""
    DetailPrint "$(NoWebView2Log)"
    ; Silent installs go on without asking; the launcher says the same at its start.
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "$(NeedsWebView2)" /SD IDNO IDNO webview2_done
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
    webview2_done:
  ${EndIf}
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PROJECT_NAME}.lnk"
  Delete "$DESKTOP\${PROJECT_NAME}.lnk"
  Delete "$INSTDIR\launcher.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\launcher-admin.exe"
!ifdef WITH_CONFIG
  Delete "$INSTDIR\config.toml"
!endif
  ; What a self-update leaves beside the program.
  Delete "$INSTDIR\launcher_update.download.exe"
  Delete "$INSTDIR\launcher.exe.old"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
