// Length-prefixed UTF-16 strings: a 32-bit byte count, the code units, one terminating zero.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>

namespace {

// The string starts 8 bytes into its block so that its code units are 8-byte aligned; the byte
// count sits in the 4 bytes right before it, where Windows keeps it.
constexpr size_t kHeader = 8;
// Largest byte length we hand out; keeps every size computation below far from overflow.
constexpr size_t kMaxBytes = 0x7FFFFFF0u - kHeader - sizeof(OLECHAR);

BSTR AllocateBytes(const void* source, size_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  // Room for whole code units: with an odd byte count the terminating code unit starts one byte
  // after the text, and a reader that walks code units to the terminator must find it all.
  const size_t units = (bytes + 1) / sizeof(OLECHAR);
  const size_t tail = units * sizeof(OLECHAR) + sizeof(OLECHAR) - bytes;
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + bytes + tail));
  if (block == nullptr) return nullptr;
  const uint32_t length = static_cast<uint32_t>(bytes);
  std::memcpy(block + kHeader - sizeof(uint32_t), &length, sizeof length);
  if (source != nullptr) {
    std::memcpy(block + kHeader, source, bytes);
  } else {
    std::memset(block + kHeader, 0, bytes);
  }
  // The terminator: two zero bytes right after the text, and the code unit after the text's
  // last whole one zeroed too (for an odd byte count that is three zero bytes).
  std::memset(block + kHeader + bytes, 0, tail);
  return reinterpret_cast<BSTR>(block + kHeader);
}

unsigned char* BlockOf(BSTR s) { return reinterpret_cast<unsigned char*>(s) - kHeader; }

size_t Length(const OLECHAR* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

}  // namespace

STDAPI_(BSTR) SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  const size_t n = Length(psz);
  if (n > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return AllocateBytes(psz, n * sizeof(OLECHAR));
}

STDAPI_(BSTR) SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (static_cast<size_t>(ui) > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return AllocateBytes(strIn, static_cast<size_t>(ui) * sizeof(OLECHAR));
}

STDAPI_(BSTR) SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocateBytes(psz, len); }

STDAPI_(INT) SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (pbstr == nullptr) return FALSE;
  // psz may point into the old string, so copy before freeing.
  BSTR fresh = SysAllocStringLen(psz, len);
  if (fresh == nullptr) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

STDAPI_(INT) SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (pbstr == nullptr) return FALSE;
  if (psz == nullptr) {
    SysFreeString(*pbstr);
    *pbstr = nullptr;
    return TRUE;
  }
  const size_t n = Length(psz);
  if (n > kMaxBytes / sizeof(OLECHAR)) return FALSE;
  return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(n));
}

STDAPI_(void) SysFreeString(BSTR bstrString) {
  if (bstrString != nullptr) std::free(BlockOf(bstrString));
}

STDAPI_(UINT) SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  uint32_t length;
  std::memcpy(&length, reinterpret_cast<unsigned char*>(bstr) - sizeof(uint32_t), sizeof length);
  return length;
}

STDAPI_(UINT) SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }
