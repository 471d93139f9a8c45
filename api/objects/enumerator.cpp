#include "api/objects/enumerator.h"

#include "api/com/boundary.h"

namespace kestrow::api {

HRESULT ErrorToStatus(int32_t number) noexcept {
  if (number == 0 || number == 1 || number < 0) return number;
  return static_cast<HRESULT>(static_cast<uint32_t>(number) | 0x800A0000u);
}

namespace {

// The status a failed walker call becomes: its error number mapped by ErrorToStatus.
HRESULT StatusOf(HRESULT hr) noexcept { return SUCCEEDED(hr) ? hr : ErrorToStatus(host::NumberFromStatus(hr)); }

}  // namespace

HRESULT EnumVariant::Next(ULONG count, VARIANT* values, ULONG* fetched) {
  if (fetched != nullptr) *fetched = 0;
  if (count > 0 && values == nullptr) return boundary::BadArgument(E_INVALIDARG);
  ULONG n = 0;
  for (; n < count; ++n) {
    VARIANT value;
    VariantInit(&value);
    bool more = false;
    HRESULT hr;
    if (fetch_ != nullptr) {
      hr = fetch_(walker_.Get(), &value, &more);
    } else {
      VARIANT_BOOL got = VARIANT_FALSE;
      hr = walker_->More(&value, &got);
      more = got != VARIANT_FALSE;
    }
    if (FAILED(hr)) {
      for (ULONG i = 0; i < n; ++i) VariantClear(&values[i]);
      return StatusOf(hr);
    }
    if (!more) break;
    // The caller's element is taken as uninitialised: the value moves in without a copy.
    values[n] = value;
  }
  if (fetched != nullptr) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT EnumVariant::Skip(ULONG count) {
  // Counts beyond the 32-bit signed range walk to the end all the same.
  const LONG steps = count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<LONG>(count);
  return StatusOf(walker_->Skip(steps));
}

HRESULT EnumVariant::Reset() { return StatusOf(walker_->Reset()); }

HRESULT EnumVariant::Clone(IEnumVARIANT** result) {
  if (result == nullptr) return boundary::BadArgument(E_POINTER);
  *result = nullptr;
  return walker_->Clone(result);
}

}  // namespace kestrow::api
