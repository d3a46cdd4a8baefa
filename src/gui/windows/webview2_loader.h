#pragma once
// The WebView2 loader: WebView2Loader.dll beside the program, loaded at run
// time (its static library is built for MSVC only), and the text the player
// gets when no usable runtime is installed.
#include <windows.h>

#include <WebView2.h>

#include <expected>
#include <string>

namespace launcher::gui::windows {

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                     ICoreWebView2EnvironmentOptions* options,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

// CreateCoreWebView2EnvironmentWithOptions of the WebView2Loader.dll in the
// program's own folder (never from the search path); the error is the
// missing-runtime text.
std::expected<CreateEnvironmentFn, std::string> load_webview2_loader();

// What the player reads in "fatal_error.txt" when the WebView2 runtime is
// missing or does not work: what is missing and where to get it. `detail`,
// when not empty, is added after a colon (the system's code or text).
std::string webview2_runtime_message(const std::string& detail = {});

// "0x80070002 (system text)" for an HRESULT.
std::string hresult_text(HRESULT hr);

}  // namespace launcher::gui::windows
