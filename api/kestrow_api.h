// The library's public interfaces (generated from kestrow.idl) and its internal ones, for both
// builds.
#pragma once

#include "host/platform.h"

#ifndef _WIN32
#include <kestrow_native_idl.h>
#endif

#include "kestrow_idl.h"

// ---- Internal interfaces: between the library's own objects, not in the type library ----

// The sort engine's view of a collection: compare and exchange two items by position.
MIDL_INTERFACE("72CF5C70-526D-11D4-9403-0008C70519A0")
IKestrowSortHelper : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Compare(LONG first, LONG second, SHORT * result) = 0;
  virtual HRESULT STDMETHODCALLTYPE Swap(LONG * first, LONG * second) = 0;
};
__CRT_UUID_DECL(IKestrowSortHelper, 0x72CF5C70, 0x526D, 0x11D4, 0x94, 0x03, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0)

// A cursor over a snapshot of a collection, driven by the enumerator.
MIDL_INTERFACE("72CF5C71-526D-11D4-9403-0008C70519A0")
IVariantWalker : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE More(VARIANT * value, VARIANT_BOOL * result) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(LONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT * *result) = 0;
};
__CRT_UUID_DECL(IVariantWalker, 0x72CF5C71, 0x526D, 0x11D4, 0x94, 0x03, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0)

namespace kestrow::api {

// The private classes: neither registered nor creatable by clients.
inline constexpr CLSID kClsidCollectionWalker = {
    0xE04B259C, 0xA040, 0x11D4, {0x94, 0x4D, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};
inline constexpr IID kIidCollectionWalker = {
    0xE04B259B, 0xA040, 0x11D4, {0x94, 0x4D, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};
inline constexpr CLSID kClsidEnumVariant = {
    0xE04B259E, 0xA040, 0x11D4, {0x94, 0x4D, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};
inline constexpr IID kIidEnumVariant = {0xE04B259D, 0xA040, 0x11D4, {0x94, 0x4D, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};
inline constexpr CLSID kClsidCollectionStringWalker = {
    0xE04B25A1, 0xA040, 0x11D4, {0x94, 0x4D, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};
inline constexpr IID kIidCollectionStringWalker = {
    0xE04B25A0, 0xA040, 0x11D4, {0x94, 0x4D, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};

}  // namespace kestrow::api
