// Stand-ins for the Windows and Automation base types, for the Linux build.
// Sizes and layouts follow the Windows ABI (LLP64 integer widths, 2-byte OLECHAR).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#define WINAPI
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define CALLBACK
#define __RPC_FAR
#define __stdcall
#define __cdecl
#define EXTERN_C extern "C"
#define STDAPI EXTERN_C HRESULT STDAPICALLTYPE
#define STDAPI_(type) EXTERN_C type STDAPICALLTYPE
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define PURE = 0
// The platform's functions and identifiers keep their Windows names in the source; in the
// objects they take names of their own (kestrow_native_SysAllocString), so that a program may
// link the library beside another implementation of the platform.
#define KESTROW_NATIVE_NAME(name) __asm__("kestrow_native_" #name)
#define DECLSPEC_UUID(x)
#define DECLSPEC_NOVTABLE
// Discards the identifier text; types get their identifiers through __CRT_UUID_DECL instead.
#define MIDL_INTERFACE(x) struct
// The u prefix gives 2-byte units. An L literal would have 4-byte units on Linux.
#define OLESTR(str) u##str
#define TRUE 1
#define FALSE 0
// All bits set, unlike TRUE, which is 1. Test a VARIANT_BOOL against VARIANT_FALSE, not against
// TRUE.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Fixed-width, because long has 64 bits on 64-bit Linux.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int8_t CHAR;
typedef int32_t BOOL;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef float FLOAT;
typedef double DOUBLE;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef size_t SIZE_T;
typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef DWORD LCID;
typedef LONG DISPID;
typedef DISPID MEMBERID;
typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
typedef double DATE;
typedef char16_t WCHAR;
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
// Only an alias, so the compiler accepts any OLECHAR pointer here, even one without the length
// prefix that the Sys functions read.
typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;
typedef void* HANDLE;
typedef void* HMODULE;
typedef void* HINSTANCE;

// The unions hold nameless structures, as the Windows headers do (__extension__: no pedantic
// warning for them).
typedef union _LARGE_INTEGER {
  __extension__ struct {
    DWORD LowPart;
    LONG HighPart;
  };
  LONGLONG QuadPart;
} LARGE_INTEGER;

typedef union _ULARGE_INTEGER {
  __extension__ struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  ULONGLONG QuadPart;
} ULARGE_INTEGER;

typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
#define REFGUID const GUID&
#define REFIID const IID&
#define REFCLSID const CLSID&

// Comparing bytes works because the fields, 4 + 2 + 2 + 8, fill all 16 without padding.
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// Currency: a 64-bit integer scaled by 10,000.
typedef union tagCY {
  __extension__ struct {
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
} CY;

// Decimal: a 96-bit unsigned integer, a sign and a power-of-ten scale (0..28).
typedef struct tagDEC {
  USHORT wReserved;
  __extension__ union {
    __extension__ struct {
      // The value is the integer divided by ten to this power: 12.34 is 1234 with scale 2.
      BYTE scale;
      BYTE sign;
    };
    // Sets both bytes at once: 0x8002 is negative with scale 2 on a little-endian machine.
    USHORT signscale;
  };
  ULONG Hi32;
  __extension__ union {
    __extension__ struct {
      ULONG Lo32;
      ULONG Mid32;
    };
    ULONGLONG Lo64;
  };
} DECIMAL;
#define DECIMAL_NEG ((BYTE)0x80)

static_assert(sizeof(GUID) == 16);
static_assert(sizeof(CY) == 8);
static_assert(sizeof(DECIMAL) == 16);
static_assert(sizeof(OLECHAR) == 2);
