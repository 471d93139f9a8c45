// VARIANT life cycle: initialise, clear, copy, copy through a reference.
#include <oleauto.h>

#include "native_internal.h"

namespace kestrow_native {

// Sets up, releases and duplicates VARIANT values, with vt deciding who owns the content. Strings,
// arrays and interface pointers held directly belong to the VARIANT, while a VT_BYREF one points
// at storage owned elsewhere. The type code is checked before the content is touched. VariantCopy
// and VariantCopyInd build the new value in a local and clear the destination last, so a failure
// leaves it unchanged. Arrays go through SafeArrayDestroy and SafeArrayCopy, which call back here
// for VARIANT elements.
bool IsValidVariantType(VARTYPE vt) {
  const VARTYPE base = vt & VT_TYPEMASK;
  const VARTYPE flags = vt & ~VT_TYPEMASK;
  if ((flags & ~(VT_ARRAY | VT_BYREF)) != 0) return false;
  // The valid plain codes form two ranges with a gap between VT_DECIMAL and VT_I1. VT_VARIANT is
  // left out because it needs VT_ARRAY or VT_BYREF beside it.
  const bool scalar = (base <= VT_DECIMAL && base != VT_VARIANT) || (base >= VT_I1 && base <= VT_UINT);
  if (flags == 0) return scalar;
  if (base == VT_EMPTY || base == VT_NULL) return false;
  return scalar || base == VT_VARIANT;
}

}  // namespace kestrow_native

using kestrow_native::IsValidVariantType;

STDAPI_(void) VariantInit(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
  pvarg->llVal = 0;
}

STDAPI VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  // vt is read here, so the memory must have been through VariantInit or hold a value already.
  if (!IsValidVariantType(pvarg->vt)) return DISP_E_BADVARTYPE;
  if ((pvarg->vt & VT_BYREF) == 0) {
    if (pvarg->vt & VT_ARRAY) {
      // A locked array is not destroyed. Returning here keeps the VARIANT whole, so it can be
      // cleared after the unlock.
      const HRESULT hr = SafeArrayDestroy(pvarg->parray);
      if (FAILED(hr)) return hr;
    } else {
      switch (pvarg->vt) {
        case VT_BSTR:
          SysFreeString(pvarg->bstrVal);
          break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
          if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
          break;
        default:
          break;
      }
    }
  }
  VariantInit(pvarg);
  return S_OK;
}

STDAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (!IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (pvargDest == pvargSrc) return S_OK;
  // Build the copy first so that a failure leaves the destination as it was.
  VARIANT copy = *pvargSrc;
  if ((pvargSrc->vt & VT_BYREF) == 0) {
    if (pvargSrc->vt & VT_ARRAY) {
      const HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
      if (FAILED(hr)) return hr;
    } else if (pvargSrc->vt == VT_BSTR && pvargSrc->bstrVal != nullptr) {
      copy.bstrVal =
          SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal), SysStringByteLen(pvargSrc->bstrVal));
      if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
    } else if ((pvargSrc->vt == VT_DISPATCH || pvargSrc->vt == VT_UNKNOWN) && pvargSrc->punkVal != nullptr) {
      // The structure copy duplicated the pointer; this adds the reference that the copy will own.
      pvargSrc->punkVal->AddRef();
    }
  }
  // Cleared after the copy exists, so the source may even be stored inside the destination, for
  // example as an element of its array.
  const HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *pvargDest = copy;
  return S_OK;
}

STDAPI VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (pvarDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (!IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if ((pvargSrc->vt & VT_BYREF) == 0) return VariantCopy(pvarDest, pvargSrc);
  if (pvargSrc->byref == nullptr) return E_INVALIDARG;

  const VARTYPE target = pvargSrc->vt & ~VT_BYREF;
  VARIANT value;
  VariantInit(&value);
  if (target == VT_VARIANT) {
    // The variant referred to may hold a reference of its own, which is followed too (as
    // Windows does); a reference to a variant reference is refused.
    const VARIANT* inner = pvargSrc->pvarVal;
    if (inner->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
    // Goes at most one level deeper, since inner is not a reference to a VARIANT here.
    const HRESULT hr = VariantCopyInd(&value, inner);
    if (FAILED(hr)) return hr;
  } else {
    // Read the referenced value into a plain VARIANT, then copy it (duplicating what it owns).
    VARIANT shallow;
    VariantInit(&shallow);
    shallow.vt = target;
    if (target & VT_ARRAY) {
      shallow.parray = *pvargSrc->pparray;
    } else if (target == VT_DECIMAL) {
      shallow.decVal = *pvargSrc->pdecVal;
      // decVal overlays the whole VARIANT, vt included, so the assignment above overwrote the type
      // and it is set again.
      shallow.vt = VT_DECIMAL;
    } else {
      switch (target) {
        case VT_I1:
        case VT_UI1:
          shallow.bVal = *pvargSrc->pbVal;
          break;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
          shallow.iVal = *pvargSrc->piVal;
          break;
        case VT_I4:
        case VT_UI4:
        case VT_R4:
        case VT_ERROR:
        case VT_INT:
        case VT_UINT:
          // Types of the same width share storage, so moving the raw 4 bytes also carries a VT_R4
          // or an unsigned value unchanged.
          shallow.lVal = *pvargSrc->plVal;
          break;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
          shallow.llVal = *pvargSrc->pllVal;
          break;
        case VT_BSTR:
          shallow.bstrVal = *pvargSrc->pbstrVal;
          break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
          shallow.punkVal = *pvargSrc->ppunkVal;
          break;
        default:
          return DISP_E_BADVARTYPE;
      }
    }
    // shallow borrows the caller's string, array or pointer and must not be cleared; value gets
    // its own copy.
    const HRESULT hr = VariantCopy(&value, &shallow);
    if (FAILED(hr)) return hr;
  }
  // pvarDest may be pvargSrc itself.
  const HRESULT hr = pvarDest == pvargSrc ? S_OK : VariantClear(pvarDest);
  if (FAILED(hr)) {
    VariantClear(&value);
    return hr;
  }
  *pvarDest = value;
  return S_OK;
}
