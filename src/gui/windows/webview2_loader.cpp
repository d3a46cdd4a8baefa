#include "gui/windows/webview2_loader.h"

#include <cstdio>

#include "platform/platform.h"
#include "wide_text.h"

namespace launcher::gui::windows {

using platform::windows_detail::error_text;

std::string hresult_text(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  const DWORD win32 = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr);
  const std::string text = error_text(win32);
  return text.empty() ? std::string(code) : std::string(code) + " (" + text + ")";
}

std::string webview2_runtime_message(const std::string& detail) {
  std::string text = "Не удалось запустить Microsoft Edge WebView2 Runtime, без которого окно лаунчера не открывается. "
                     "Установите WebView2 Runtime (Evergreen, x64) со страницы "
                     "https://developer.microsoft.com/microsoft-edge/webview2/ и запустите лаунчер снова.";
  if (!detail.empty()) text += " Причина: " + detail;
  return text;
}

std::expected<CreateEnvironmentFn, std::string> load_webview2_loader() {
  auto exe = platform::current_executable_path();
  if (!exe) return std::unexpected(webview2_runtime_message("current_exe: " + exe.error()));
  const auto dll = exe->parent_path() / L"WebView2Loader.dll";
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    return std::unexpected(webview2_runtime_message("WebView2Loader.dll: " + error_text(GetLastError())));
  }
  auto* proc = GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions");
  if (!proc) {
    return std::unexpected(webview2_runtime_message("WebView2Loader.dll: CreateCoreWebView2EnvironmentWithOptions: " +
                                                    error_text(GetLastError())));
  }
  return reinterpret_cast<CreateEnvironmentFn>(reinterpret_cast<void*>(proc));
}

}  // namespace launcher::gui::windows
