// Text services on Windows: the system's national language support.
#include <windows.h>

#include <atomic>

#include "host/error.h"
#include "host/text.h"

namespace kestrow::host {

namespace {

std::atomic<uint32_t> gAnsiCodePage{1252};

void RaiseInvalidCodePage() { Raise(kErrInvalidCall, TextView(), StandardDescription(kErrInvalidCall)); }

int Length(size_t n) {
  if (n > 0x7FFFFFFF) throw std::bad_alloc();
  return static_cast<int>(n);
}

}  // namespace

Text UpperCase(TextView text) {
  if (text.empty()) return Text();
  Text out(text.size(), 0);
  const int n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING, text.data(),
                              Length(text.size()), out.data(), Length(out.size()), nullptr, nullptr, 0);
  if (n <= 0) RaiseStatus(HRESULT_FROM_WIN32(GetLastError()));
  out.resize(static_cast<size_t>(n));
  return out;
}

int Compare(TextView a, TextView b, CompareMethod method) {
  if (method == CompareMethod::Binary) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const int r = CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE | NORM_IGNOREWIDTH | NORM_IGNOREKANATYPE,
                                a.data(), Length(a.size()), b.data(), Length(b.size()), nullptr, nullptr, 0);
  if (r == 0) RaiseStatus(HRESULT_FROM_WIN32(GetLastError()));
  return r - CSTR_EQUAL;
}

uint32_t AnsiCodePage() noexcept { return gAnsiCodePage.load(); }

void SetAnsiCodePage(uint32_t codePage) {
  if (codePage == 0 || !IsValidCodePage(codePage)) RaiseInvalidCodePage();
  gAnsiCodePage.store(codePage);
}

std::string ToCodePage(TextView text, uint32_t codePage) {
  if (!IsValidCodePage(codePage)) RaiseInvalidCodePage();
  if (text.empty()) return std::string();
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = utf8 ? nullptr : "?";
  const int n = WideCharToMultiByte(codePage, flags, text.data(), Length(text.size()), nullptr, 0, fallback, nullptr);
  if (n <= 0) RaiseStatus(HRESULT_FROM_WIN32(GetLastError()));
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, text.data(), Length(text.size()), out.data(), n, fallback, nullptr);
  return out;
}

Text FromCodePage(std::string_view bytes, uint32_t codePage) {
  if (!IsValidCodePage(codePage)) RaiseInvalidCodePage();
  if (bytes.empty()) return Text();
  const int n = MultiByteToWideChar(codePage, 0, bytes.data(), Length(bytes.size()), nullptr, 0);
  if (n <= 0) RaiseStatus(HRESULT_FROM_WIN32(GetLastError()));
  Text out(static_cast<size_t>(n), 0);
  MultiByteToWideChar(codePage, 0, bytes.data(), Length(bytes.size()), out.data(), n);
  return out;
}

}  // namespace kestrow::host
