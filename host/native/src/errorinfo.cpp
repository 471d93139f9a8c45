// The error object and the per-thread error slot.
#include <oleauto.h>

#include <atomic>
#include <new>

namespace {

// Carries the last error of a thread from the code that raises it to the code that reports it, as
// a reference-counted COM object. A caller gets the object from CreateErrorInfo, fills it through
// ICreateErrorInfo, queries it for IErrorInfo and passes that to SetErrorInfo, which stores it in
// the calling thread's slot. GetErrorInfo moves it out again, so a second call in a row finds
// nothing. The object owns copies of its strings, and the slot owns one reference to the object.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
 public:
  // IUnknown, reached through either base.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    // Both bases derive from IUnknown, so one of them must stand for the object's identity; it is
    // the IErrorInfo base.
    if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
      *ppv = static_cast<IErrorInfo*>(this);
    } else if (riid == IID_ICreateErrorInfo) {
      *ppv = static_cast<ICreateErrorInfo*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is taken from the decrement itself. Reading refs_ again could see a change made by
    // another thread.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IErrorInfo
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) override {
    if (pGUID == nullptr) return E_INVALIDARG;
    *pGUID = guid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* p) override { return Copy(source_, p); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* p) override { return Copy(description_, p); }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* p) override { return Copy(helpFile_, p); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* p) override {
    if (p == nullptr) return E_INVALIDARG;
    *p = helpContext_;
    return S_OK;
  }

  // ICreateErrorInfo
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) override {
    guid_ = rguid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR s) override { return Set(source_, s); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR s) override { return Set(description_, s); }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR s) override { return Set(helpFile_, s); }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD c) override {
    helpContext_ = c;
    return S_OK;
  }

 private:
  ~ErrorObject() {
    SysFreeString(source_);
    SysFreeString(description_);
    SysFreeString(helpFile_);
  }

  static HRESULT Copy(BSTR from, BSTR* to) {
    // The caller gets its own string to free. A field that was never set comes back as null with
    // S_OK.
    if (to == nullptr) return E_INVALIDARG;
    *to = nullptr;
    if (from == nullptr) return S_OK;
    *to = SysAllocStringLen(from, SysStringLen(from));
    return *to == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  static HRESULT Set(BSTR& field, LPOLESTR s) {
    BSTR fresh = nullptr;
    if (s != nullptr) {
      // Allocates before the old value is freed, so a failure leaves the field as it was. A null
      // text clears the field.
      fresh = SysAllocString(s);
      if (fresh == nullptr) return E_OUTOFMEMORY;
    }
    SysFreeString(field);
    field = fresh;
    return S_OK;
  }

  // Starts at 1, the reference that CreateErrorInfo hands to its caller.
  std::atomic<ULONG> refs_{1};
  GUID guid_{};
  BSTR source_ = nullptr;
  BSTR description_ = nullptr;
  BSTR helpFile_ = nullptr;
  DWORD helpContext_ = 0;
};

// The slot holds one reference; it is released when replaced or when the thread ends.
struct ErrorSlot {
  IErrorInfo* info = nullptr;
  ~ErrorSlot() {
    if (info != nullptr) info->Release();
  }
};
thread_local ErrorSlot tlsError;

}  // namespace

STDAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (pperrinfo == nullptr) return E_INVALIDARG;
  auto* object = new (std::nothrow) ErrorObject;
  *pperrinfo = object;
  return object == nullptr ? E_OUTOFMEMORY : S_OK;
}

STDAPI SetErrorInfo(ULONG, IErrorInfo* perrinfo) {
  // Taken before the old reference is dropped: setting the object that is already in the slot
  // could otherwise destroy it.
  if (perrinfo != nullptr) perrinfo->AddRef();
  IErrorInfo* old = tlsError.info;
  tlsError.info = perrinfo;
  if (old != nullptr) old->Release();
  return S_OK;
}

STDAPI GetErrorInfo(ULONG, IErrorInfo** pperrinfo) {
  if (pperrinfo == nullptr) return E_INVALIDARG;
  // Hands the caller the slot's reference and empties the slot.
  *pperrinfo = tlsError.info;
  tlsError.info = nullptr;
  return *pperrinfo == nullptr ? S_FALSE : S_OK;
}
