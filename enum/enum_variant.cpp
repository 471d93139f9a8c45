#include "enum/enum_variant.h"

#include <atomic>
#include <new>

#include "enum/walker.h"

namespace kestrow::enumeration {

HRESULT ErrorToStatus(int32_t number) noexcept {
  if (number == 0 || number == 1 || number < 0) return number;
  return static_cast<HRESULT>(static_cast<uint32_t>(number) | 0x800A0000u);
}

namespace {

// The status a failed walker call becomes: its error number mapped by ErrorToStatus.
HRESULT StatusOf(HRESULT hr) noexcept { return SUCCEEDED(hr) ? hr : ErrorToStatus(host::NumberFromStatus(hr)); }

class EnumVariant final : public IEnumVARIANT, private api::ModuleObject {
 public:
  explicit EnumVariant(IVariantWalker* walker) : walker_(walker) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumVARIANT || riid == api::kIidEnumVariant) {
      *object = static_cast<IEnumVARIANT*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // Fills up to count elements: S_OK when all of them were fetched (none asked for included),
  // S_FALSE when fewer, with the number in fetched. On a failure
  // the elements written by this call are emptied again and the count fetched is 0.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* values, ULONG* fetched) override {
    if (fetched != nullptr) *fetched = 0;
    if (count > 0 && values == nullptr) return E_INVALIDARG;
    ULONG n = 0;
    for (; n < count; ++n) {
      VARIANT value;
      VariantInit(&value);
      VARIANT_BOOL more = VARIANT_FALSE;
      const HRESULT hr = walker_->More(&value, &more);
      if (FAILED(hr)) {
        for (ULONG i = 0; i < n; ++i) VariantClear(&values[i]);
        return StatusOf(hr);
      }
      if (more == VARIANT_FALSE) break;
      // The caller's element is taken as uninitialised: the value moves in without a copy.
      values[n] = value;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // Counts beyond the 32-bit signed range walk to the end all the same.
    const LONG steps = count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<LONG>(count);
    return StatusOf(walker_->Skip(steps));
  }

  HRESULT STDMETHODCALLTYPE Reset() override { return StatusOf(walker_->Reset()); }

  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return walker_->Clone(result);
  }

 private:
  ~EnumVariant() = default;

  std::atomic<ULONG> refs_{1};
  host::ComPtr<IVariantWalker> walker_;
};

}  // namespace

HRESULT NewEnumVariant(IVariantWalker* walker, IEnumVARIANT** result) noexcept {
  if (result == nullptr) return E_POINTER;
  *result = new (std::nothrow) EnumVariant(walker);
  return *result == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace kestrow::enumeration
