// Safe arrays: a descriptor with the bounds (stored last dimension first), the element data,
// a lock count, and the element type kept in the four bytes before the descriptor.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Creates, copies, indexes and destroys OLE safe arrays. SafeArrayCreate builds a descriptor and
// zeroed data, single elements are reached through SafeArrayPtrOfIndex, and fFeatures decides
// whether an element is handled as plain bytes, a string, a VARIANT or a counted interface
// pointer. The array owns its elements, so SafeArrayDestroy releases them before it frees the
// data. Locks taken by SafeArrayLock or SafeArrayAccessData must be given back first, because a
// locked array is not destroyed.
constexpr size_t kPrefix = 16;  // room before the descriptor; the element type is in its last 4 bytes
constexpr size_t kMaxDataBytes = 0x7FFFFFFFu;

size_t ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_ERROR:
    case VT_INT:
    case VT_UINT:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return sizeof(void*);
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      // Size 0 makes SafeArrayCreate refuse the type. That covers VT_EMPTY, VT_NULL and codes with
      // VT_ARRAY or VT_BYREF set.
      return 0;
  }
}

// The release, copy and store code tests these flags, not the stored type. A type that owns
// something needs its flag here, or its elements would be treated as plain bytes.
USHORT FeaturesOf(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
      return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_VARIANT:
      return FADF_VARIANT | FADF_HAVEVARTYPE;
    case VT_UNKNOWN:
      return FADF_UNKNOWN | FADF_HAVEVARTYPE;
    case VT_DISPATCH:
      return FADF_DISPATCH | FADF_HAVEVARTYPE;
    default:
      return FADF_HAVEVARTYPE;
  }
}

VARTYPE& StoredType(SAFEARRAY* psa) {
  return *reinterpret_cast<VARTYPE*>(reinterpret_cast<unsigned char*>(psa) - sizeof(DWORD));
}

SAFEARRAY* AllocDescriptor(UINT cDims) {
  // SAFEARRAY already contains one bound, hence cDims - 1. cDims must be at least 1, or the
  // subtraction wraps.
  const size_t bytes = kPrefix + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
  // Zeroed memory means no locks, no features and a null pvData until the caller fills them in.
  auto* block = static_cast<unsigned char*>(std::calloc(1, bytes));
  if (block == nullptr) return nullptr;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
  psa->cDims = static_cast<USHORT>(cDims);
  return psa;
}

// free needs the start of the block, which lies kPrefix bytes before the descriptor, so psa must
// come from AllocDescriptor.
void FreeDescriptor(SAFEARRAY* psa) { std::free(reinterpret_cast<unsigned char*>(psa) - kPrefix); }

// Total element count, or false when it (or its byte size) does not fit.
bool CountElements(const SAFEARRAY* psa, size_t* count) {
  // A dimension without elements leaves none at all, however large the others are.
  for (USHORT d = 0; d < psa->cDims; ++d) {
    if (psa->rgsabound[d].cElements == 0) {
      *count = 0;
      return true;
    }
  }
  size_t n = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    const size_t c = psa->rgsabound[d].cElements;
    // Tested before the multiplication, so the product cannot wrap.
    if (c != 0 && n > std::numeric_limits<size_t>::max() / c) return false;
    n *= c;
  }
  // For 8-byte elements the limit is 0x7FFFFFFF / 8 = 268435455 elements.
  if (psa->cbElements != 0 && n > kMaxDataBytes / psa->cbElements) return false;
  *count = n;
  return true;
}

size_t CountOf(const SAFEARRAY* psa) {
  size_t n = 0;
  // On failure CountElements leaves n alone, so an array whose size does not fit counts as having
  // no elements.
  CountElements(psa, &n);
  return n;
}

void ReleaseElements(SAFEARRAY* psa) {
  if (psa->pvData == nullptr) return;
  const size_t n = CountOf(psa);
  if (psa->fFeatures & FADF_BSTR) {
    auto* p = static_cast<BSTR*>(psa->pvData);
    for (size_t i = 0; i < n; ++i) SysFreeString(p[i]);
  } else if (psa->fFeatures & FADF_VARIANT) {
    auto* p = static_cast<VARIANT*>(psa->pvData);
    for (size_t i = 0; i < n; ++i) VariantClear(&p[i]);
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    // IDispatch derives from IUnknown, so one loop releases both kinds of pointer.
    auto* p = static_cast<IUnknown**>(psa->pvData);
    for (size_t i = 0; i < n; ++i)
      if (p[i] != nullptr) p[i]->Release();
  }
}

}  // namespace

STDAPI_(SAFEARRAY*) SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  const size_t size = ElementSize(vt);
  // The descriptor stores the number of dimensions in 16 bits, hence the upper limit.
  if (cDims == 0 || cDims > 0xFFFF || rgsabound == nullptr || size == 0) return nullptr;
  SAFEARRAY* psa = AllocDescriptor(cDims);
  if (psa == nullptr) return nullptr;
  psa->fFeatures = FeaturesOf(vt);
  psa->cbElements = static_cast<ULONG>(size);
  StoredType(psa) = vt;
  // The caller lists the first dimension first and the descriptor keeps it last: bounds {A, B} are
  // stored as {B, A}.
  for (UINT d = 0; d < cDims; ++d) psa->rgsabound[cDims - 1 - d] = rgsabound[d];
  size_t n = 0;
  if (!CountElements(psa, &n)) {
    FreeDescriptor(psa);
    return nullptr;
  }
  // An array without elements keeps a null pvData.
  if (n != 0) {
    psa->pvData = std::calloc(n, size);
    if (psa->pvData == nullptr) {
      FreeDescriptor(psa);
      return nullptr;
    }
  }
  return psa;
}

STDAPI_(SAFEARRAY*) SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

STDAPI SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  ReleaseElements(psa);
  std::free(psa->pvData);
  FreeDescriptor(psa);
  return S_OK;
}

STDAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (psa == nullptr) return S_OK;
  VARTYPE vt = StoredType(psa);
  SAFEARRAY* copy = AllocDescriptor(psa->cDims);
  if (copy == nullptr) return E_OUTOFMEMORY;
  // The copy lives in heap blocks of its own, so the flags that tell how the source is stored must
  // not carry over.
  copy->fFeatures = static_cast<USHORT>(psa->fFeatures & ~(FADF_AUTO | FADF_STATIC | FADF_EMBEDDED));
  copy->cbElements = psa->cbElements;
  StoredType(copy) = vt;
  std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
  const size_t n = CountOf(psa);
  if (n != 0 && psa->pvData != nullptr) {
    // The cells must start zeroed: when a later element fails to copy, SafeArrayDestroy walks the
    // whole array and has to find null or Empty in the cells not yet filled.
    copy->pvData = std::calloc(n, psa->cbElements);
    if (copy->pvData == nullptr) {
      FreeDescriptor(copy);
      return E_OUTOFMEMORY;
    }
    if (psa->fFeatures & FADF_BSTR) {
      auto* from = static_cast<BSTR*>(psa->pvData);
      auto* to = static_cast<BSTR*>(copy->pvData);
      for (size_t i = 0; i < n; ++i) {
        if (from[i] == nullptr) continue;
        // Copied by byte length, so embedded zero characters and odd byte counts survive.
        to[i] = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(from[i]), SysStringByteLen(from[i]));
        if (to[i] == nullptr) {
          SafeArrayDestroy(copy);
          return E_OUTOFMEMORY;
        }
      }
    } else if (psa->fFeatures & FADF_VARIANT) {
      auto* from = static_cast<VARIANT*>(psa->pvData);
      auto* to = static_cast<VARIANT*>(copy->pvData);
      for (size_t i = 0; i < n; ++i) {
        const HRESULT hr = VariantCopy(&to[i], &from[i]);
        if (FAILED(hr)) {
          SafeArrayDestroy(copy);
          return hr;
        }
      }
    } else {
      std::memcpy(copy->pvData, psa->pvData, n * psa->cbElements);
      // memcpy duplicated the pointers without counting them. Each needs a reference of its own,
      // since both arrays will release it.
      if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* p = static_cast<IUnknown**>(copy->pvData);
        for (size_t i = 0; i < n; ++i)
          if (p[i] != nullptr) p[i]->AddRef();
      }
    }
  }
  *ppsaOut = copy;
  return S_OK;
}

STDAPI_(UINT) SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

STDAPI_(UINT) SafeArrayGetElemsize(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cbElements; }

STDAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  // Dimensions are numbered from 1. Because of the reversed storage, dimension 1 sits at index
  // cDims - 1 and the last one at index 0.
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

STDAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // The bound is worked out in 64 bits: lower bound 0 with 5 elements gives 4, and a dimension
  // without elements gives one less than its lower bound.
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + static_cast<int64_t>(b.cElements) - 1);
  return S_OK;
}

STDAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  *pvt = StoredType(psa);
  return S_OK;
}

STDAPI SafeArrayLock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  // cLocks is a 16-bit count; one more lock at 0xFFFF would wrap to 0 and make the array look
  // unlocked.
  if (psa->cLocks == 0xFFFF) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

STDAPI SafeArrayUnlock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

STDAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  // On success the array stays locked until the caller calls SafeArrayUnaccessData. On failure the
  // pointer is null and no unlock is owed.
  const HRESULT hr = SafeArrayLock(psa);
  *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
  return hr;
}

STDAPI SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

STDAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (psa == nullptr || rgIndices == nullptr || ppvData == nullptr || psa->cDims == 0) return E_INVALIDARG;
  // The first index varies fastest.
  size_t offset = 0;
  // For dimensions of 3 and 4 elements, both from 0, indices {2, 1} give offset 2 * 1 = 2, then
  // stride 3 and offset 2 + 1 * 3 = 5.
  size_t stride = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - d];
    // Subtracted in 64 bits, because the distance between two LONG values may not fit in a LONG.
    const int64_t i = static_cast<int64_t>(rgIndices[d]) - b.lLbound;
    // A dimension without elements refuses any index here, so the null pvData of an empty array is
    // not used for an address.
    if (i < 0 || i >= static_cast<int64_t>(b.cElements)) return DISP_E_BADINDEX;
    offset += static_cast<size_t>(i) * stride;
    stride *= b.cElements;
  }
  *ppvData = static_cast<unsigned char*>(psa->pvData) + offset * psa->cbElements;
  return S_OK;
}

STDAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (pv == nullptr) return E_INVALIDARG;
  void* cell = nullptr;
  // The caller receives a copy that it owns: a new string, a copied VARIANT or a counted pointer,
  // not a view into the array.
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &cell);
  if (FAILED(hr)) return hr;
  if (psa->fFeatures & FADF_BSTR) {
    BSTR s = *static_cast<BSTR*>(cell);
    BSTR copy = nullptr;
    if (s != nullptr) {
      copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    *static_cast<BSTR*>(pv) = copy;
  } else if (psa->fFeatures & FADF_VARIANT) {
    // pv may be uninitialised memory. VariantCopy clears its destination first and would otherwise
    // try to release whatever bytes lie there.
    VariantInit(static_cast<VARIANT*>(pv));
    hr = VariantCopy(static_cast<VARIANT*>(pv), static_cast<VARIANT*>(cell));
  } else {
    std::memcpy(pv, cell, psa->cbElements);
    if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
      IUnknown* p = *static_cast<IUnknown**>(pv);
      if (p != nullptr) p->AddRef();
    }
  }
  return hr;
}

STDAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  void* cell = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &cell);
  if (FAILED(hr)) return hr;
  if (psa->fFeatures & FADF_BSTR) {
    // pv is the string itself.
    BSTR s = static_cast<BSTR>(pv);
    // The new string is made before the old one is freed. A failed allocation keeps the old value,
    // and pv may even be the string already in the cell.
    BSTR copy = nullptr;
    if (s != nullptr) {
      copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    SysFreeString(*static_cast<BSTR*>(cell));
    *static_cast<BSTR*>(cell) = copy;
  } else if (psa->fFeatures & FADF_VARIANT) {
    if (pv == nullptr) return E_INVALIDARG;
    // VariantCopy also releases the value that the cell held before.
    hr = VariantCopy(static_cast<VARIANT*>(cell), static_cast<VARIANT*>(pv));
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    // pv is the interface pointer itself.
    auto* p = static_cast<IUnknown*>(pv);
    // Counted before the old pointer is released, so storing the pointer that the cell already
    // holds cannot destroy the object.
    if (p != nullptr) p->AddRef();
    IUnknown*& slot = *static_cast<IUnknown**>(cell);
    if (slot != nullptr) slot->Release();
    slot = p;
  } else {
    if (pv == nullptr) return E_INVALIDARG;
    std::memcpy(cell, pv, psa->cbElements);
  }
  return hr;
}
