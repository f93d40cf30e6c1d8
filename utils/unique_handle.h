// One owner for every kind of Win32 handle the installer holds.
//
// UniqueResource<Traits> is move-only; it closes its handle once, on reset or
// destruction, and keeps GetLastError() unchanged across the close so that an
// error can still be read after the owner went out of scope. Each handle kind
// is one line below. Traits give the invalid value (NULL or
// INVALID_HANDLE_VALUE, never mixed up) and the close function.
//
// Some releases need a second value: ReleaseDC needs the window, restoring a
// selection needs the DC. Their pointer is then a small pair that converts
// to the handle, and "no handle" is decided by the handle alone. COM
// apartments hold whether the thread's initialisation succeeded, so that
// only a successful one is undone.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <memory>
#include <utility>

// libcurl's owners below exist where its headers are on the include path.
#if __has_include(<curl/curl.h>)
#include <curl/curl.h>
#define LUMADECK_HAVE_CURL_OWNERS 1
#endif
// libspng's decoder context, where its header is on the include path.
#if __has_include(<spng.h>)
#include <spng.h>
#define LUMADECK_HAVE_SPNG_OWNER 1
#endif

namespace Utils {

template <typename Traits>
class UniqueResource {
 public:
  using pointer = typename Traits::pointer;

  UniqueResource() noexcept = default;
  explicit UniqueResource(pointer value) noexcept : value_(value) {}
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != std::addressof(other)) reset(other.release());
    return *this;
  }
  ~UniqueResource() { reset(); }

  pointer get() const noexcept { return value_; }
  bool is_valid() const noexcept { return value_ != Traits::invalid(); }
  explicit operator bool() const noexcept { return is_valid(); }

  // Gives up ownership without closing.
  pointer release() noexcept {
    pointer old = value_;
    value_ = Traits::invalid();
    return old;
  }

  // Closes the current handle (if any) and takes `value`.
  void reset(pointer value = Traits::invalid()) noexcept {
    if (value_ == value) return;
    pointer old = value_;
    value_ = value;
    if (old != Traits::invalid()) {
      const DWORD lastError = ::GetLastError();
      Traits::close(old);
      ::SetLastError(lastError);
    }
  }

  // For out-parameters: closes what is held, then hands out the address.
  pointer* put() noexcept {
    reset();
    return &value_;
  }
  pointer* operator&() noexcept { return put(); }

 private:
  pointer value_ = Traits::invalid();
};

namespace HandleTraits {

template <typename T, T (*Invalid)(), auto Close>
struct Generic {
  using pointer = T;
  static pointer invalid() noexcept { return Invalid(); }
  static void close(pointer value) noexcept { Close(value); }
};

inline HANDLE NullHandle() noexcept { return nullptr; }
inline HANDLE InvalidHandle() noexcept { return INVALID_HANDLE_VALUE; }
inline HKEY NullKey() noexcept { return nullptr; }
inline HMODULE NullModule() noexcept { return nullptr; }
inline HGDIOBJ NullGdiObject() noexcept { return nullptr; }
inline HDC NullDc() noexcept { return nullptr; }
inline HICON NullIcon() noexcept { return nullptr; }
template <typename T>
inline T Null() noexcept {
  return nullptr;
}
inline bool NotInitialized() noexcept { return false; }

inline void CloseKernelHandle(HANDLE h) noexcept { ::CloseHandle(h); }
inline void CloseKey(HKEY h) noexcept { ::RegCloseKey(h); }
inline void ReleaseModule(HMODULE h) noexcept { ::FreeLibrary(h); }
inline void DeleteGdiObject(HGDIOBJ h) noexcept { ::DeleteObject(h); }
inline void DeleteMemoryDc(HDC h) noexcept { ::DeleteDC(h); }
inline void DestroyIconHandle(HICON h) noexcept { ::DestroyIcon(h); }
template <typename T>
inline void DeleteGdi(T h) noexcept {
  ::DeleteObject(h);
}
inline void CloseFind(HANDLE h) noexcept { ::FindClose(h); }
inline void DestroyMenuHandle(HMENU h) noexcept { ::DestroyMenu(h); }
inline void FreeCoTaskMemory(void* p) noexcept { ::CoTaskMemFree(p); }
inline void FreeLocalMemory(void* p) noexcept { ::LocalFree(p); }
inline void FreeGlobalMemory(void* p) noexcept { ::GlobalFree(p); }
inline void UninitializeCom(bool) noexcept { ::CoUninitialize(); }
inline void UninitializeOle(bool) noexcept { ::OleUninitialize(); }
inline void UnmapView(const void* view) noexcept { ::UnmapViewOfFile(view); }
inline void CloseStream(FILE* f) noexcept { std::fclose(f); }

// A DC from GetDC and the window it goes back to.
struct WindowDc {
  HWND window = nullptr;
  HDC dc = nullptr;
  operator HDC() const noexcept { return dc; }
  friend bool operator==(const WindowDc& a, const WindowDc& b) noexcept {
    return a.dc == b.dc;
  }
  friend bool operator!=(const WindowDc& a, const WindowDc& b) noexcept {
    return !(a == b);
  }
};
inline WindowDc NoWindowDc() noexcept { return {}; }
inline void ReleaseWindowDc(WindowDc value) noexcept {
  ::ReleaseDC(value.window, value.dc);
}

// The object a DC held before SelectObject, selected back on close.
struct Selection {
  HDC dc = nullptr;
  HGDIOBJ previous = nullptr;
  friend bool operator==(const Selection& a, const Selection& b) noexcept {
    return a.previous == b.previous;
  }
  friend bool operator!=(const Selection& a, const Selection& b) noexcept {
    return !(a == b);
  }
};
inline Selection NoSelection() noexcept { return {}; }
inline void RestoreSelection(Selection value) noexcept {
  ::SelectObject(value.dc, value.previous);
}

// A DC from BeginPaint, ended with EndPaint on the same PAINTSTRUCT.
struct PaintDc {
  HWND window = nullptr;
  PAINTSTRUCT* paint = nullptr;
  HDC dc = nullptr;
  operator HDC() const noexcept { return dc; }
  friend bool operator==(const PaintDc& a, const PaintDc& b) noexcept {
    return a.dc == b.dc;
  }
  friend bool operator!=(const PaintDc& a, const PaintDc& b) noexcept {
    return !(a == b);
  }
};
inline PaintDc NoPaintDc() noexcept { return {}; }
inline void EndPaintDc(PaintDc value) noexcept { ::EndPaint(value.window, value.paint); }

template <typename Interface>
struct Com {
  using pointer = Interface*;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer value) noexcept { value->Release(); }
};

}  // namespace HandleTraits

// Kernel objects whose "no handle" value is NULL: threads, processes, events,
// mutexes, pipes from CreatePipe.
using unique_handle = UniqueResource<HandleTraits::Generic<
    HANDLE, HandleTraits::NullHandle, HandleTraits::CloseKernelHandle>>;
// Handles whose failure value is INVALID_HANDLE_VALUE: CreateFileW,
// CreateToolhelp32Snapshot, FindFirstFileW's sibling kinds.
using unique_hfile = UniqueResource<HandleTraits::Generic<
    HANDLE, HandleTraits::InvalidHandle, HandleTraits::CloseKernelHandle>>;
using unique_hkey = UniqueResource<
    HandleTraits::Generic<HKEY, HandleTraits::NullKey, HandleTraits::CloseKey>>;
using unique_hmodule = UniqueResource<HandleTraits::Generic<
    HMODULE, HandleTraits::NullModule, HandleTraits::ReleaseModule>>;
using unique_hgdiobj = UniqueResource<HandleTraits::Generic<
    HGDIOBJ, HandleTraits::NullGdiObject, HandleTraits::DeleteGdiObject>>;
using unique_hdc = UniqueResource<HandleTraits::Generic<
    HDC, HandleTraits::NullDc, HandleTraits::DeleteMemoryDc>>;
using unique_hicon = UniqueResource<HandleTraits::Generic<
    HICON, HandleTraits::NullIcon, HandleTraits::DestroyIconHandle>>;
using unique_hfont = UniqueResource<HandleTraits::Generic<
    HFONT, HandleTraits::Null<HFONT>, HandleTraits::DeleteGdi<HFONT>>>;
using unique_hbitmap = UniqueResource<HandleTraits::Generic<
    HBITMAP, HandleTraits::Null<HBITMAP>, HandleTraits::DeleteGdi<HBITMAP>>>;
using unique_hbrush = UniqueResource<HandleTraits::Generic<
    HBRUSH, HandleTraits::Null<HBRUSH>, HandleTraits::DeleteGdi<HBRUSH>>>;
using unique_hpen = UniqueResource<HandleTraits::Generic<
    HPEN, HandleTraits::Null<HPEN>, HandleTraits::DeleteGdi<HPEN>>>;
using unique_hrgn = UniqueResource<HandleTraits::Generic<
    HRGN, HandleTraits::Null<HRGN>, HandleTraits::DeleteGdi<HRGN>>>;
using unique_hmenu = UniqueResource<HandleTraits::Generic<
    HMENU, HandleTraits::Null<HMENU>, HandleTraits::DestroyMenuHandle>>;
// FindFirstFileW fails with INVALID_HANDLE_VALUE and closes with FindClose.
using unique_hfind = UniqueResource<HandleTraits::Generic<
    HANDLE, HandleTraits::InvalidHandle, HandleTraits::CloseFind>>;
// Memory the shell or COM hands out (PIDLs, strings), freed with CoTaskMemFree.
template <typename T>
using unique_cotaskmem = UniqueResource<HandleTraits::Generic<
    T*, HandleTraits::Null<T*>, HandleTraits::FreeCoTaskMemory>>;
// Memory from LocalAlloc's family (CommandLineToArgvW, FormatMessageW).
template <typename T>
using unique_hlocal = UniqueResource<HandleTraits::Generic<
    T*, HandleTraits::Null<T*>, HandleTraits::FreeLocalMemory>>;
// Memory from GlobalAlloc's family (the strings WinHTTP's proxy functions
// hand out).
template <typename T>
using unique_hglobal = UniqueResource<HandleTraits::Generic<
    T*, HandleTraits::Null<T*>, HandleTraits::FreeGlobalMemory>>;
// A reference to a COM interface, released once.
template <typename Interface>
using unique_com = UniqueResource<HandleTraits::Com<Interface>>;
// A DC from GetDC(window), given back with ReleaseDC: see GetWindowDc and
// GetScreenDc.
using unique_window_dc = UniqueResource<HandleTraits::Generic<
    HandleTraits::WindowDc, HandleTraits::NoWindowDc, HandleTraits::ReleaseWindowDc>>;
// WM_PAINT's DC; `paint` must outlive the owner: see BeginPaintDc.
using unique_paint_dc = UniqueResource<HandleTraits::Generic<
    HandleTraits::PaintDc, HandleTraits::NoPaintDc, HandleTraits::EndPaintDc>>;
// An object selected into a DC; the previous one goes back: see SelectInto.
using unique_selection = UniqueResource<HandleTraits::Generic<
    HandleTraits::Selection, HandleTraits::NoSelection, HandleTraits::RestoreSelection>>;
// This thread's COM or OLE apartment; uninitialised only if it was set up.
using unique_com_apartment = UniqueResource<HandleTraits::Generic<
    bool, HandleTraits::NotInitialized, HandleTraits::UninitializeCom>>;
using unique_ole_apartment = UniqueResource<HandleTraits::Generic<
    bool, HandleTraits::NotInitialized, HandleTraits::UninitializeOle>>;
// A view of a file mapping (MapViewOfFile).
using unique_mapped_view = UniqueResource<HandleTraits::Generic<
    const void*, HandleTraits::Null<const void*>, HandleTraits::UnmapView>>;

inline unique_window_dc GetWindowDc(HWND window) noexcept {
  return unique_window_dc(HandleTraits::WindowDc{window, ::GetDC(window)});
}
// The whole screen's DC (GetDC(nullptr)), for its device caps.
inline unique_window_dc GetScreenDc() noexcept { return GetWindowDc(nullptr); }
inline unique_paint_dc BeginPaintDc(HWND window, PAINTSTRUCT& paint) noexcept {
  return unique_paint_dc(HandleTraits::PaintDc{window, &paint, ::BeginPaint(window, &paint)});
}
// Selects `object` into `dc` for the owner's lifetime. An owner that holds
// nothing (a failed selection) restores nothing.
inline unique_selection SelectInto(HDC dc, HGDIOBJ object) noexcept {
  return unique_selection(HandleTraits::Selection{dc, ::SelectObject(dc, object)});
}
// A single-threaded apartment for the calling thread. Empty when COM was set
// up in another mode already (RPC_E_CHANGED_MODE), which the caller lives with.
inline unique_com_apartment InitializeComApartment() noexcept {
  return unique_com_apartment(
      SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
}
// OLE (drag and drop, the clipboard, the shell's folder dialog) on this thread.
inline unique_ole_apartment InitializeOleApartment() noexcept {
  return unique_ole_apartment(SUCCEEDED(::OleInitialize(nullptr)));
}

// A C-runtime stream. fclose's result is lost here: a writer flushes and
// checks the stream before it lets the owner close it.
using unique_file = UniqueResource<HandleTraits::Generic<
    FILE*, HandleTraits::Null<FILE*>, HandleTraits::CloseStream>>;
#if defined(LUMADECK_HAVE_CURL_OWNERS)
using unique_curl = UniqueResource<HandleTraits::Generic<
    CURL*, HandleTraits::Null<CURL*>, curl_easy_cleanup>>;
using unique_curl_slist = UniqueResource<HandleTraits::Generic<
    curl_slist*, HandleTraits::Null<curl_slist*>, curl_slist_free_all>>;
using unique_curl_share = UniqueResource<HandleTraits::Generic<
    CURLSH*, HandleTraits::Null<CURLSH*>, curl_share_cleanup>>;
#endif
#if defined(LUMADECK_HAVE_SPNG_OWNER)
using unique_spng = UniqueResource<HandleTraits::Generic<
    spng_ctx*, HandleTraits::Null<spng_ctx*>, spng_ctx_free>>;
#endif

}  // namespace Utils
