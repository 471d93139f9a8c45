// IDispatch for the library's interfaces. Windows (dispatch_typelib.cpp): served by the embedded
// type library, with a short preparation of the arguments first. Linux (dispatch_table.cpp):
// served by the dispatch tables (api/dispatch/dispatch_tables.h), with the same argument rules.
#pragma once

#include "api/com/kestrow_api.h"

namespace kestrow::api {

HRESULT DispatchTypeInfoCount(UINT* count) noexcept;
HRESULT DispatchTypeInfo(REFIID iid, UINT index, ITypeInfo** typeInfo) noexcept;
HRESULT DispatchIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids) noexcept;
// Calls member id of the interface iid, implemented by self, as ITypeInfo::Invoke does. Before
// that, a by-reference VARIANT argument of an [in] parameter is replaced by a copy of what it
// refers to, and an omitted optional String parameter receives the empty string. On Windows the
// members scripts call most are called directly, with the same results.
HRESULT DispatchInvoke(REFIID iid, IUnknown* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* exception, UINT* argError) noexcept;

#ifdef _WIN32
// DispatchInvoke without the direct calls of the members scripts call most: every call goes
// through ITypeInfo::Invoke (for tests, which hold the two against each other).
HRESULT DispatchInvokeThroughTypeLib(REFIID iid, IUnknown* self, DISPID id, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) noexcept;
// The type information of one interface; for a dual interface its function-table half. Read
// once with what dispatch needs of the interface, and kept until ReleaseDispatchInfo.
HRESULT InterfaceTypeInfo(REFIID iid, ITypeInfo** typeInfo) noexcept;
// Drops what the dispatcher has kept of the type information, with the type library.
void ReleaseDispatchInfo() noexcept;
#endif

// Implements the four IDispatch members of interface Itf; the class that derives from it
// implements IUnknown and the interface's own members.
template <class Itf>
class DispatchOf : public Itf {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return DispatchTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** typeInfo) override {
    return DispatchTypeInfo(__uuidof(Itf), index, typeInfo);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return DispatchIDsOfNames(__uuidof(Itf), names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argError) override {
    return DispatchInvoke(__uuidof(Itf), static_cast<Itf*>(this), id, flags, params, result, exception, argError);
  }
};

}  // namespace kestrow::api
