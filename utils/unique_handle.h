// One owner for every kind of Win32 handle the installer holds.
//
// UniqueResource<Traits> is move-only; it closes its handle once, on reset or
// destruction, and keeps GetLastError() unchanged across the close so that an
// error can still be read after the owner went out of scope. Each handle kind
// is one line below. Traits give the invalid value (NULL or
// INVALID_HANDLE_VALUE, never mixed up) and the close function.
#pragma once

#include <windows.h>

#include <memory>
#include <utility>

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

inline void CloseKernelHandle(HANDLE h) noexcept { ::CloseHandle(h); }
inline void CloseKey(HKEY h) noexcept { ::RegCloseKey(h); }
inline void ReleaseModule(HMODULE h) noexcept { ::FreeLibrary(h); }
inline void DeleteGdiObject(HGDIOBJ h) noexcept { ::DeleteObject(h); }
inline void DeleteMemoryDc(HDC h) noexcept { ::DeleteDC(h); }
inline void DestroyIconHandle(HICON h) noexcept { ::DestroyIcon(h); }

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

}  // namespace Utils
