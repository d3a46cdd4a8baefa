// The desktop shortcut on Windows: a shell link (.lnk) made through the
// Shell's link object.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

#include "platform/platform.h"
#include "wide_text.h"

namespace launcher::platform {
namespace {

using windows_detail::error_text;
using windows_detail::widen;

// Builds a .lnk file by filling a Shell link object and saving it through its IPersistFile
// interface. The steps of create_desktop_shortcut depend on each other: COM is initialised first,
// then the link is created and filled, then saved. Each failing step returns its own name with the
// system's text, while the destructors of ComPtr and ComApartment undo what was already acquired.
std::string hr_text(HRESULT hr) { return error_text(static_cast<DWORD>(hr)); }

template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
};

// CoInitializeEx also succeeds, with S_FALSE, when the thread already has such an apartment; that
// success too needs its own CoUninitialize. A failed call must not be paired with one.
struct ComApartment {
  HRESULT hr;
  ComApartment() : hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

}  // namespace

std::filesystem::path desktop_shortcut_path(const std::filesystem::path& folder, std::string_view stem) {
  return folder / widen(std::string(stem) + ".lnk");
}

std::expected<ShortcutOutcome, std::string> create_desktop_shortcut(const std::filesystem::path& folder,
                                                                    const DesktopShortcut& shortcut) {
  const auto file = desktop_shortcut_path(folder, shortcut.stem);
  // Whatever has this name counts, a folder included, and COM is then not started at all.
  if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) return ShortcutOutcome::AlreadyThere;
  // Declared before link and persist so that it is destroyed after them: interfaces must be
  // released before CoUninitialize.
  const ComApartment com;
  if (FAILED(com.hr)) return std::unexpected("CoInitializeEx: " + hr_text(com.hr));
  ComPtr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link.p));
  if (FAILED(hr)) return std::unexpected("CoCreateInstance(ShellLink): " + hr_text(hr));
  if (hr = link.p->SetPath(shortcut.target.c_str()); FAILED(hr)) return std::unexpected("SetPath: " + hr_text(hr));
  if (!shortcut.working_dir.empty()) {
    if (hr = link.p->SetWorkingDirectory(shortcut.working_dir.c_str()); FAILED(hr))
      return std::unexpected("SetWorkingDirectory: " + hr_text(hr));
  }
  // A link shows icons from programs and .ico files: the program's own.
  if (hr = link.p->SetIconLocation(shortcut.target.c_str(), 0); FAILED(hr))
    return std::unexpected("SetIconLocation: " + hr_text(hr));
  if (hr = link.p->SetDescription(widen(shortcut.stem).c_str()); FAILED(hr))
    return std::unexpected("SetDescription: " + hr_text(hr));
  // This second interface belongs to the same link object and holds its own reference, released
  // separately.
  ComPtr<IPersistFile> persist;
  if (hr = link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist.p)); FAILED(hr))
    return std::unexpected("IPersistFile: " + hr_text(hr));
  if (hr = persist.p->Save(file.c_str(), TRUE); FAILED(hr)) return std::unexpected("Save(.lnk): " + hr_text(hr));
  return ShortcutOutcome::Created;
}

}  // namespace launcher::platform
