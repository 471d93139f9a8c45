// Stand-ins for the COM and Automation declarations that the library uses, for the Linux build.
// Interfaces are C++ classes with pure virtual members and no virtual destructor, so their
// function tables have the COM layout.
#pragma once

#include <type_traits>

#include "kestrow_native_types.h"
#include "kestrow_native_winerror.h"

namespace kestrow_native {
// Declared and never defined here, so asking for the identifier of a type that has no
// __CRT_UUID_DECL stops the build instead of yielding a wrong identifier.
template <class T>
struct uuid_traits;
}  // namespace kestrow_native

// Associates an interface identifier with a type, as the mingw headers do.
#define __CRT_UUID_DECL(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)         \
  template <>                                                                    \
  struct kestrow_native::uuid_traits<type> {                                     \
    static constexpr GUID value = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}; \
  };
// Takes a type or an expression, since __typeof__ accepts both. Only const and volatile are
// stripped: a pointer variable has to be dereferenced first, or the lookup goes to the pointer
// type. The result names a static constant, so it can be bound to a REFIID.
#define __uuidof(type) (::kestrow_native::uuid_traits<std::remove_cv_t<__typeof__(type)>>::value)

// ---- VARIANT and SAFEARRAY ---------------------------------------------------------------

enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  VT_INT_PTR = 37,
  VT_UINT_PTR = 38,
  // From here up to VT_RESERVED the values are flags on top of a base type. A BSTR array passed by
  // reference is 0x2000 | 0x4000 | 8 = 0x6008, and masking it with VT_TYPEMASK gives back 8,
  // VT_BSTR.
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_ILLEGAL = 0xffff,
  VT_ILLEGALMASKED = 0x0fff,
  VT_TYPEMASK = 0x0fff
};

// VARIANT holds pointers to some of these before they are defined. IRecordInfo, ITypeInfo,
// ITypeLib and IErrorLog stay incomplete in this header, so code that includes only it can pass
// their pointers along but not call through them.
struct IUnknown;
struct IDispatch;
struct IRecordInfo;
struct ITypeInfo;
struct ITypeLib;
struct IStream;
struct IErrorLog;

typedef struct tagSAFEARRAYBOUND {
  ULONG cElements;
  // The highest index is lLbound + cElements - 1; with no elements it is one below lLbound.
  LONG lLbound;
} SAFEARRAYBOUND, *LPSAFEARRAYBOUND;

// rgsabound holds the bounds in reverse order: rgsabound[0] is the last (rightmost) dimension.
typedef struct tagSAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  // Declared with one entry, but a descriptor has cDims of them, running on past the end of the
  // structure. Three dimensions need 2 * 8 = 16 bytes more than sizeof(SAFEARRAY), so copying the
  // structure by value loses bounds.
  SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY, *LPSAFEARRAY;

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800
#define FADF_RESERVED 0xF008

// The names come before the structure because its own union uses VARIANT for pvarVal.
typedef struct tagVARIANT VARIANT, VARIANTARG, *LPVARIANT, *LPVARIANTARG;
struct tagVARIANT {
  __extension__ union {
    __extension__ struct {
      // Tells which member of the union below is valid. Nothing ties the two together: whoever
      // stores a value sets vt as well.
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      __extension__ union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        // Two pointers, the widest member of this union; it makes a VARIANT 24 bytes on a 64-bit
        // build, although the other members need at most 8.
        __extension__ struct {
          PVOID pvRecord;
          IRecordInfo* pRecInfo;
        };
      };
    };
    // Lies over the whole structure, not just the value part: its wReserved shares the bytes of
    // vt, and its scale and sign share those of wReserved1. Assigning a DECIMAL therefore
    // overwrites vt, so VT_DECIMAL has to be set after the assignment.
    DECIMAL decVal;
  };
};
// Eight bytes of vt and reserved words plus the two record pointers: 8 + 2 * 8 = 24 with 64-bit
// pointers, 8 + 2 * 4 = 16 with 32-bit ones.
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*) || sizeof(VARIANT) == 16);

// The V_ macros take a pointer to a VARIANT and name a member, so they can be read and assigned.
// They neither check nor set the type.
#define V_VT(X) ((X)->vt)
// Gives the masked bit, 0x4000 or 0, not TRUE: test it against zero. V_ISARRAY likewise gives
// 0x2000 or 0.
#define V_ISBYREF(X) (V_VT(X) & VT_BYREF)
#define V_ISARRAY(X) (V_VT(X) & VT_ARRAY)
#define V_UNION(X, Y) ((X)->Y)
#define V_I1(X) V_UNION(X, cVal)
#define V_UI1(X) V_UNION(X, bVal)
#define V_I2(X) V_UNION(X, iVal)
#define V_UI2(X) V_UNION(X, uiVal)
#define V_I4(X) V_UNION(X, lVal)
#define V_UI4(X) V_UNION(X, ulVal)
#define V_I8(X) V_UNION(X, llVal)
#define V_UI8(X) V_UNION(X, ullVal)
#define V_INT(X) V_UNION(X, intVal)
#define V_UINT(X) V_UNION(X, uintVal)
#define V_R4(X) V_UNION(X, fltVal)
#define V_R8(X) V_UNION(X, dblVal)
#define V_CY(X) V_UNION(X, cyVal)
#define V_DATE(X) V_UNION(X, date)
#define V_BSTR(X) V_UNION(X, bstrVal)
#define V_DISPATCH(X) V_UNION(X, pdispVal)
#define V_UNKNOWN(X) V_UNION(X, punkVal)
#define V_ERROR(X) V_UNION(X, scode)
#define V_BOOL(X) V_UNION(X, boolVal)
#define V_ARRAY(X) V_UNION(X, parray)
#define V_BYREF(X) V_UNION(X, byref)
#define V_VARIANTREF(X) V_UNION(X, pvarVal)
#define V_DECIMAL(X) ((X)->decVal)
#define V_BSTRREF(X) V_UNION(X, pbstrVal)

typedef struct tagDISPPARAMS {
  // Arguments stand in reverse order: the last one passed is rgvarg[0]. Named arguments come
  // first, and rgdispidNamedArgs[i] identifies rgvarg[i] for i below cNamedArgs. A property put
  // passes its new value as an argument named DISPID_PROPERTYPUT.
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  // The three strings pass to the caller of Invoke, who frees them with SysFreeString.
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  // When not null, the callee has put off filling in the strings, and the caller runs this
  // function on the structure before reading them.
  HRESULT(STDAPICALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
  SCODE scode;
} EXCEPINFO, *LPEXCEPINFO;

// Flags, not alternatives: a caller that cannot tell a method from a property read passes 0x1 |
// 0x2 = 0x3, so test with & and not with ==.
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8
#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
#define DISPID_EVALUATE (-5)

#define VARIANT_NOVALUEPROP 0x01
// Booleans turn into the words for true and false instead of -1 and 0.
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_CALENDAR_HIJRI 0x08
#define VARIANT_LOCALBOOL 0x10

#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SORT_DEFAULT 0x0
// The primary language takes the low 10 bits, the sublanguage those above.
// MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT) is 1 << 10 = 0x0400, and MAKELCID of that with
// SORT_DEFAULT is the value of LOCALE_USER_DEFAULT.
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
#define LOCALE_USER_DEFAULT ((LCID)0x0400)
#define LOCALE_SYSTEM_DEFAULT ((LCID)0x0800)
#define LOCALE_INVARIANT ((LCID)0x007F)
#define LOCALE_NEUTRAL ((LCID)0x0000)

// ---- Interfaces ---------------------------------------------------------------------------

struct IUnknown {
  // The order of declaration is the order of the function table, here and in every interface
  // below: callers reach a method by its slot, so reordering or inserting a virtual member breaks
  // binary compatibility. On success the pointer returned carries a reference that the caller
  // releases.
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

  // Takes the identifier from the pointer's own type, so the two cannot disagree. Not virtual, so
  // it uses no slot in the function table. A class that overrides the two-argument form hides this
  // one for calls made through the class itself.
  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }

 protected:
  // Protected, so that nobody copies or deletes an object through an interface pointer; lifetime
  // goes through Release. The destructor is not virtual because a virtual one would add entries to
  // the function table.
  IUnknown() = default;
  IUnknown(const IUnknown&) = default;
  IUnknown& operator=(const IUnknown&) = default;
  ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

struct IDispatch : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  // rgszNames[0] is the member's name; any further names are those of its arguments.
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                                  DISPID* rgDispId) = 0;
  // A failure inside the member is reported as DISP_E_EXCEPTION with the details in *pExcepInfo.
  // For a bad argument *puArgErr receives its index in rgvarg, which counts from the last
  // argument.
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                           UINT* puArgErr) = 0;
};
typedef IDispatch* LPDISPATCH;

struct IEnumVARIANT : IUnknown {
  // S_FALSE means fewer than celt items were delivered, and it passes SUCCEEDED: a loop has to
  // compare with S_OK or look at *pCeltFetched. The caller clears the VARIANTs it receives.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG celt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** ppEnum) = 0;
};

struct IErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSource(BSTR* pBstrSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pBstrDescription) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* pBstrHelpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* pdwHelpContext) = 0;
};

// The writing side of an error object. CreateErrorInfo hands out this interface; the filled object
// is then asked for IErrorInfo, which goes to SetErrorInfo.
struct ICreateErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR szSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR szDescription) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR szHelpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD dwHelpContext) = 0;
};

struct ISupportErrorInfo : IUnknown {
  // The answer is S_OK for yes and S_FALSE for no, so SUCCEEDED cannot tell them apart.
  virtual HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

struct IClassFactory : IUnknown {
  // With an outer object (aggregation) riid has to be IID_IUnknown, since the outer object needs
  // the inner one's own IUnknown.
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;
};

struct IPersist : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) = 0;
};

// Streams: what objects that persist themselves into bytes write to and read from.
typedef struct _FILETIME {
  // Two 32-bit halves rather than one 64-bit integer, which keeps the alignment at 4; join them by
  // shifting, not by casting the pointer.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;

typedef struct tagSTATSTG {
  // Allocated with CoTaskMemAlloc and freed by the caller of Stat; STATFLAG_NONAME asks for it to
  // be left out.
  LPOLESTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
} STATSTG;
// With 8-byte pointers: name 8, type 4 and 4 of padding, size 8, three times 24, mode and locks 8,
// clsid 16, the last two fields 8, together 80. With 4-byte pointers the name shrinks by 4 and the
// padding goes: 72.
static_assert(sizeof(STATSTG) == (sizeof(void*) == 8 ? 80 : 72));

enum { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 };

struct ISequentialStream : IUnknown {
  // Fewer bytes than asked for is not a failure code, so the caller has to compare *pcbRead with
  // cb.
  virtual HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};

struct IStream : ISequentialStream {
  // Memory streams that use SeekedPosition in host/memory_stream.h may land past the end, up to
  // kMaxMemoryStreamSize, but not before the start: at size 100, STREAM_SEEK_END with -10 lands on
  // 90, and with -101 it gives STG_E_INVALIDFUNCTION.
  virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                           ULARGE_INTEGER* pcbWritten) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
  // The clone shares the bytes but has a seek position of its own.
  virtual HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) = 0;
};

struct IPersistStream : IPersist {
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IStream* pStm) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(IStream* pStm, BOOL fClearDirty) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* pcbSize) = 0;
};

// Repeats the methods of IPersistStream and adds InitNew, but does not derive from it: an object
// that offers both has to answer QueryInterface for each identifier.
struct IPersistStreamInit : IPersist {
  // S_OK means changed since the last save, S_FALSE means unchanged.
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IStream* pStm) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(IStream* pStm, BOOL fClearDirty) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* pCbSize) = 0;
  // Called in place of Load, to start a new object with default values. It is the last slot here
  // but the first after GetClassID in IPersistPropertyBag, so the two interfaces are not
  // interchangeable.
  virtual HRESULT STDMETHODCALLTYPE InitNew() = 0;
};

struct IPropertyBag : IUnknown {
  // On entry the type in *pVar names the type the caller wants; VT_EMPTY leaves the choice to the
  // bag.
  virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};

struct IPersistPropertyBag : IPersist {
  virtual HRESULT STDMETHODCALLTYPE InitNew() = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) = 0;
};

// These constants are only declared here and take prefixed symbol names through
// KESTROW_NATIVE_NAME. The __CRT_UUID_DECL values below are separate objects; both have to hold
// the same bytes, because IsEqualGUID compares contents and not addresses.
EXTERN_C const IID IID_IUnknown KESTROW_NATIVE_NAME(IID_IUnknown);
EXTERN_C const IID IID_IDispatch KESTROW_NATIVE_NAME(IID_IDispatch);
EXTERN_C const IID IID_IEnumVARIANT KESTROW_NATIVE_NAME(IID_IEnumVARIANT);
EXTERN_C const IID IID_IErrorInfo KESTROW_NATIVE_NAME(IID_IErrorInfo);
EXTERN_C const IID IID_ICreateErrorInfo KESTROW_NATIVE_NAME(IID_ICreateErrorInfo);
EXTERN_C const IID IID_ISupportErrorInfo KESTROW_NATIVE_NAME(IID_ISupportErrorInfo);
EXTERN_C const IID IID_IClassFactory KESTROW_NATIVE_NAME(IID_IClassFactory);
EXTERN_C const IID IID_IPersist KESTROW_NATIVE_NAME(IID_IPersist);
EXTERN_C const IID IID_IPersistStreamInit KESTROW_NATIVE_NAME(IID_IPersistStreamInit);
EXTERN_C const IID IID_IPropertyBag KESTROW_NATIVE_NAME(IID_IPropertyBag);
EXTERN_C const IID IID_IPersistPropertyBag KESTROW_NATIVE_NAME(IID_IPersistPropertyBag);
EXTERN_C const IID IID_IStream KESTROW_NATIVE_NAME(IID_IStream);
EXTERN_C const IID IID_ISequentialStream KESTROW_NATIVE_NAME(IID_ISequentialStream);
EXTERN_C const IID IID_IPersistStream KESTROW_NATIVE_NAME(IID_IPersistStream);
// ITypeInfo, ITypeLib and IErrorLog have a constant but no __CRT_UUID_DECL below, so with this
// header alone __uuidof does not work for them.
EXTERN_C const IID IID_ITypeInfo KESTROW_NATIVE_NAME(IID_ITypeInfo);
EXTERN_C const IID IID_ITypeLib KESTROW_NATIVE_NAME(IID_ITypeLib);
EXTERN_C const IID IID_IErrorLog KESTROW_NATIVE_NAME(IID_IErrorLog);
EXTERN_C const IID IID_NULL KESTROW_NATIVE_NAME(IID_NULL);
#define GUID_NULL IID_NULL
#define CLSID_NULL IID_NULL

// Has to stand at global scope, because the macro specializes a template of namespace
// kestrow_native by its qualified name. The macro supplies the closing semicolon.
__CRT_UUID_DECL(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
__CRT_UUID_DECL(IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
__CRT_UUID_DECL(IEnumVARIANT, 0x00020404, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
__CRT_UUID_DECL(IErrorInfo, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19)
__CRT_UUID_DECL(ICreateErrorInfo, 0x22F03340, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19)
__CRT_UUID_DECL(ISupportErrorInfo, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19)
__CRT_UUID_DECL(IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
__CRT_UUID_DECL(IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
__CRT_UUID_DECL(IPersistStreamInit, 0x7FD52380, 0x4E07, 0x101B, 0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13)
__CRT_UUID_DECL(IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51)
__CRT_UUID_DECL(IPersistPropertyBag, 0x37D84F60, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51)
__CRT_UUID_DECL(ISequentialStream, 0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D)
__CRT_UUID_DECL(IStream, 0x0000000C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
__CRT_UUID_DECL(IPersistStream, 0x00000109, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

// ---- Functions ----------------------------------------------------------------------------

// Length-prefixed strings. Lengths are in OLECHARs unless the name says bytes.
STDAPI_(BSTR) SysAllocString(const OLECHAR* psz) KESTROW_NATIVE_NAME(SysAllocString);
// Copies exactly ui units, zeros included. A null strIn gives a string of ui zero units to fill
// in; null comes back when memory runs out or ui is above the limit in bstr.cpp.
STDAPI_(BSTR) SysAllocStringLen(const OLECHAR* strIn, UINT ui) KESTROW_NATIVE_NAME(SysAllocStringLen);
// Takes bytes, and an odd count is kept as it is: 3 bytes give SysStringByteLen 3 and SysStringLen
// 3 / 2 = 1, followed by three zero bytes.
STDAPI_(BSTR) SysAllocStringByteLen(LPCSTR psz, UINT len) KESTROW_NATIVE_NAME(SysAllocStringByteLen);
// A null psz frees the old string, stores null and returns TRUE. SysReAllocStringLen instead turns
// a null psz into a zero-filled string.
STDAPI_(INT) SysReAllocString(BSTR* pbstr, const OLECHAR* psz) KESTROW_NATIVE_NAME(SysReAllocString);
// The new string is made before the old one is freed, so psz may point into *pbstr, and on failure
// *pbstr is still valid.
STDAPI_(INT) SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) KESTROW_NATIVE_NAME(SysReAllocStringLen);
// Null is allowed. The pointer lies 8 bytes inside its heap block, so free() must not be called on
// it directly.
STDAPI_(void) SysFreeString(BSTR bstrString) KESTROW_NATIVE_NAME(SysFreeString);
// Reads the stored count rather than looking for a terminator, so embedded zeros count. Null gives
// 0, as does an empty string.
STDAPI_(UINT) SysStringLen(BSTR pbstr) KESTROW_NATIVE_NAME(SysStringLen);
STDAPI_(UINT) SysStringByteLen(BSTR bstr) KESTROW_NATIVE_NAME(SysStringByteLen);

// Sets the type to VT_EMPTY without releasing anything: meant for fresh memory, as on a VARIANT in
// use it would leak the value. VariantClear is the reverse case and must not see uninitialised
// memory.
STDAPI_(void) VariantInit(VARIANTARG* pvarg) KESTROW_NATIVE_NAME(VariantInit);
STDAPI VariantClear(VARIANTARG* pvarg) KESTROW_NATIVE_NAME(VariantClear);
STDAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) KESTROW_NATIVE_NAME(VariantCopy);
// Unlike VariantCopy it follows VT_BYREF, so the result holds the value itself and no longer
// depends on the referenced variable.
STDAPI VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) KESTROW_NATIVE_NAME(VariantCopyInd);
STDAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt)
    KESTROW_NATIVE_NAME(VariantChangeType);
STDAPI VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt)
    KESTROW_NATIVE_NAME(VariantChangeTypeEx);

STDAPI_(SAFEARRAY*)
SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) KESTROW_NATIVE_NAME(SafeArrayCreate);
STDAPI_(SAFEARRAY*)
SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) KESTROW_NATIVE_NAME(SafeArrayCreateVector);
STDAPI SafeArrayDestroy(SAFEARRAY* psa) KESTROW_NATIVE_NAME(SafeArrayDestroy);
STDAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) KESTROW_NATIVE_NAME(SafeArrayCopy);
STDAPI_(UINT) SafeArrayGetDim(SAFEARRAY* psa) KESTROW_NATIVE_NAME(SafeArrayGetDim);
STDAPI_(UINT) SafeArrayGetElemsize(SAFEARRAY* psa) KESTROW_NATIVE_NAME(SafeArrayGetElemsize);
// Dimensions count from 1, the leftmost being 1, which is rgsabound[cDims - 1] in the descriptor.
STDAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) KESTROW_NATIVE_NAME(SafeArrayGetLBound);
STDAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) KESTROW_NATIVE_NAME(SafeArrayGetUBound);
STDAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) KESTROW_NATIVE_NAME(SafeArrayGetVartype);
STDAPI SafeArrayLock(SAFEARRAY* psa) KESTROW_NATIVE_NAME(SafeArrayLock);
STDAPI SafeArrayUnlock(SAFEARRAY* psa) KESTROW_NATIVE_NAME(SafeArrayUnlock);
// Locks the array as well as giving the pointer, so each successful call needs a
// SafeArrayUnaccessData; an array still locked cannot be destroyed.
STDAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) KESTROW_NATIVE_NAME(SafeArrayAccessData);
STDAPI SafeArrayUnaccessData(SAFEARRAY* psa) KESTROW_NATIVE_NAME(SafeArrayUnaccessData);
STDAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) KESTROW_NATIVE_NAME(SafeArrayPtrOfIndex);
// Hands out a copy: the caller frees a string or releases an interface pointer it receives.
STDAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) KESTROW_NATIVE_NAME(SafeArrayGetElement);
// For strings and interfaces pv is the BSTR or interface pointer itself, not the address of a
// variable holding it. The array stores its own copy.
STDAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) KESTROW_NATIVE_NAME(SafeArrayPutElement);

STDAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo) KESTROW_NATIVE_NAME(CreateErrorInfo);
STDAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) KESTROW_NATIVE_NAME(SetErrorInfo);
// Takes the thread's error object away and passes its reference to the caller; a second call finds
// nothing and returns S_FALSE.
STDAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) KESTROW_NATIVE_NAME(GetErrorInfo);

// The component object model: initialisation is a no-op; classes live in a process-wide registry
// to which the library and client code add class objects with CoRegisterClassObject.
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)
#define REGCLS_SINGLEUSE 0
#define REGCLS_MULTIPLEUSE 1
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2

STDAPI CoInitialize(LPVOID pvReserved) KESTROW_NATIVE_NAME(CoInitialize);
STDAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) KESTROW_NATIVE_NAME(CoInitializeEx);
STDAPI_(void) CoUninitialize() KESTROW_NATIVE_NAME(CoUninitialize);
// *lpdwRegister receives the number that CoRevokeClassObject later needs to remove the class.
STDAPI CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags, DWORD* lpdwRegister)
    KESTROW_NATIVE_NAME(CoRegisterClassObject);
STDAPI CoRevokeClassObject(DWORD dwRegister) KESTROW_NATIVE_NAME(CoRevokeClassObject);
STDAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv)
    KESTROW_NATIVE_NAME(CoGetClassObject);
// Shorthand for CoGetClassObject followed by IClassFactory::CreateInstance; to make many objects,
// fetch the factory once.
STDAPI CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv)
    KESTROW_NATIVE_NAME(CoCreateInstance);
STDAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) KESTROW_NATIVE_NAME(CLSIDFromProgID);
STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) KESTROW_NATIVE_NAME(CLSIDFromString);
// The text with braces and hyphens is 38 characters, so lpsz needs room for 39 with the
// terminator; a smaller cchMax gives 0.
STDAPI_(int) StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) KESTROW_NATIVE_NAME(StringFromGUID2);
// A stream in memory. Only a new one (hGlobal null) is supported; it grows as it is written.
typedef void* HGLOBAL;
STDAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm)
    KESTROW_NATIVE_NAME(CreateStreamOnHGlobal);
// The allocator for memory that one side of an interface call allocates and the other frees, such
// as STATSTG::pwcsName; release it only with CoTaskMemFree.
STDAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb) KESTROW_NATIVE_NAME(CoTaskMemAlloc);
STDAPI_(void) CoTaskMemFree(LPVOID pv) KESTROW_NATIVE_NAME(CoTaskMemFree);

// Not a Windows function: binds a programmatic identifier to a class identifier in the registry
// stand-in, as registration of a server does on Windows. An empty class identifier removes it.
STDAPI KestrowRegisterProgID(LPCOLESTR lpszProgID, REFCLSID rclsid);
