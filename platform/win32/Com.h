// COM on the user-interface thread: the apartment, interface pointers, BSTRs and variants, each
// released by its owner, and failed HRESULTs turned into the layer's errors.
#pragma once

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <string>
#include <utility>

#include "toolkit/Types.h"

namespace platform::win32 {

// The error text of a failed call: the system's wording where it has one, else the code.
std::u16string HResultText(HRESULT hr);

// Raises the layer's error for a failed HRESULT, naming the call.
inline void Check(HRESULT hr, const char16_t* what) {
  if (FAILED(hr)) throw toolkit::Exception(std::u16string(what) + u": " + HResultText(hr));
}

// OleInitialize makes the thread a single-threaded apartment and brings up OLE, which the
// in-place hosted control needs; the matching OleUninitialize ends both.
class OleApartment {
 public:
  OleApartment() { Check(OleInitialize(nullptr), u"OleInitialize"); }
  ~OleApartment() { OleUninitialize(); }
  OleApartment(const OleApartment&) = delete;
  OleApartment& operator=(const OleApartment&) = delete;
};

// An owned reference to a COM interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference to p.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Takes over a reference the caller already owns.
  static ComPtr Adopt(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter: releases what is held and hands out the slot.
  T** Put() {
    Reset();
    return &p_;
  }
  template <class U>
  ComPtr<U> As(REFIID iid) const {
    ComPtr<U> result;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(result.Put()));
    return result;
  }

 private:
  T* p_ = nullptr;
};

// An owned BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::u16string& text);
  Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  Bstr& operator=(Bstr other) noexcept {
    std::swap(s_, other.s_);
    return *this;
  }
  ~Bstr() { SysFreeString(s_); }
  BSTR Get() const { return s_; }
  BSTR Release() { return std::exchange(s_, nullptr); }

 private:
  BSTR s_ = nullptr;
};

// An owned VARIANT, cleared when it goes.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  Variant(Variant&& other) noexcept : Variant() { std::swap(v_, other.v_); }
  ~Variant() { VariantClear(&v_); }
  VARIANT* Get() { return &v_; }
  const VARIANT* Get() const { return &v_; }
  // For an out parameter: clears what is held and hands out the slot.
  VARIANT* Put() {
    VariantClear(&v_);
    return &v_;
  }

 private:
  VARIANT v_;
};

}  // namespace platform::win32
