#pragma once
// COM callback objects for WebView2's completion and event handlers, written
// by hand (mingw-w64 has no WRL Callback): one reference-counted object per
// handler interface that forwards Invoke to a function. The interface is a
// private base: only Release deletes a handler (COM interfaces have no virtual
// destructor), and only create hands one out as its interface.
#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

namespace launcher::gui::windows {

template <class Interface, const IID& Iid, class Signature>
class ComHandler;

template <class Interface, const IID& Iid, class... Args>
class ComHandler<Interface, Iid, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : private Interface {
 public:
  // A new handler holding one reference.
  static Interface* create(std::function<HRESULT(Args...)> fn) { return new ComHandler(std::move(fn)); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_ ? fn_(args...) : S_OK; }

 private:
  explicit ComHandler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  ~ComHandler() = default;
  std::function<HRESULT(Args...)> fn_;
  std::atomic<ULONG> refs_{1};
};

// A new handler holding one reference, which the caller releases once it has
// handed the handler over (the receiver keeps its own).
template <class Interface, const IID& Iid, class Fn>
Interface* make_handler(Fn fn) {
  return ComHandler<Interface, Iid, decltype(&Interface::Invoke)>::create(std::move(fn));
}

// Hands a new handler to `use` (which registers or passes it on) and drops
// this side's reference.
template <class Interface, const IID& Iid, class Fn, class Use>
HRESULT with_handler(Fn fn, Use use) {
  Interface* handler = make_handler<Interface, Iid>(std::move(fn));
  const HRESULT hr = use(handler);
  handler->Release();
  return hr;
}

}  // namespace launcher::gui::windows
