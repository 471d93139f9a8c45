// Text services on Windows: the system's national language support.
#include <windows.h>

#include <algorithm>

#include "host/error.h"
#include "host/text.h"

namespace kestrow::host {

namespace {

// Case, width and kana type do not count in text comparison; collation keys use the same flags.
constexpr DWORD kTextCompareFlags = NORM_IGNORECASE | NORM_IGNOREWIDTH | NORM_IGNOREKANATYPE;

void RaiseInvalidCodePage() { Raise(kErrInvalidCall, TextView(), StandardDescription(kErrInvalidCall)); }

// The system refuses a null pointer even for an empty text.
const OLECHAR* Data(TextView text) {
  static const OLECHAR kEmpty[] = {0};
  return text.data() == nullptr ? kEmpty : text.data();
}

// The system's calls take lengths as int. A larger count would turn negative, and -1 there means a
// terminated string, so it is raised as lack of memory.
int Length(size_t n) {
  if (n > 0x7FFFFFFF) throw std::bad_alloc();
  return static_cast<int>(n);
}

}  // namespace

Text UpperCase(TextView text) {
  // The system refuses a source length of 0, so the empty text never reaches it.
  if (text.empty()) return Text();
  Text out(text.size(), 0);
  const int n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING, text.data(),
                              Length(text.size()), out.data(), Length(out.size()), nullptr, nullptr, 0);
  if (n <= 0) RaiseStatus(HRESULT_FROM_WIN32(GetLastError()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Returns the length of the upper-cased text, which may exceed room. In that case out does not
// hold the result, so the caller must compare the two before reading it.
size_t UpperCaseInto(TextView text, OLECHAR* out, size_t room) {
  if (text.empty()) return 0;
  if (text.size() <= room) {
    const int n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING, text.data(),
                                Length(text.size()), out, Length(room), nullptr, nullptr, 0);
    if (n > 0) return static_cast<size_t>(n);
    // Only a buffer that is too small goes on to the path through a temporary string; any other
    // failure is raised.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) RaiseStatus(HRESULT_FROM_WIN32(GetLastError()));
  }
  const Text upper = UpperCase(text);
  if (upper.size() <= room) std::copy(upper.begin(), upper.end(), out);
  return upper.size();
}

// Works in the storage out already has, so a buffer used again for texts within its capacity need
// not allocate here.
void UpperCaseInto(TextView text, Text& out) {
  out.resize(text.size());
  const size_t n = UpperCaseInto(text, out.data(), out.size());
  if (n <= text.size()) {
    out.resize(n);
  } else {
    out = UpperCase(text);
  }
}

int Compare(TextView a, TextView b, CompareMethod method) {
  if (method == CompareMethod::Binary) {
    const int c = a.compare(b);
    // Only the sign of compare() is defined, so it is reduced to -1, 0 or 1, the same range as the
    // text comparison gives.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const int r = CompareStringEx(LOCALE_NAME_USER_DEFAULT, kTextCompareFlags, Data(a), Length(a.size()), Data(b),
                                Length(b.size()), nullptr, nullptr, 0);
  if (r == 0) RaiseStatus(HRESULT_FROM_WIN32(GetLastError()));
  // The system answers 1, 2 or 3 for less, equal or greater, and 0 for failure. CSTR_EQUAL is 2,
  // so less becomes -1.
  return r - CSTR_EQUAL;
}

// Returns the size of the key in bytes. When that exceeds capacity the buffer holds no usable key,
// and the caller needs a larger one. Keys compared byte by byte order as Compare does with its
// text method, as long as both use the same flags and locale.
size_t SortKey(TextView text, uint8_t* buffer, size_t capacity) {
  // The empty text is handed over as a terminated string: a length of 0 is refused.
  static const OLECHAR kEmpty[] = {0};
  const OLECHAR* source = text.empty() ? kEmpty : text.data();
  const int length = text.empty() ? -1 : Length(text.size());
  // With LCMAP_SORTKEY the destination is bytes, passed as a wide-string pointer.
  auto* out = reinterpret_cast<LPWSTR>(buffer);
  // A larger capacity is cut rather than refused: the rest of the buffer just stays unused.
  const int room = static_cast<int>(std::min<size_t>(capacity, 0x7FFFFFFF));
  // With a capacity of 0 this call only measures, so a caller can ask for the size first.
  int n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | kTextCompareFlags, source, length,
                        room > 0 ? out : nullptr, room, nullptr, nullptr, 0);
  // The failed call does not tell the size needed; a second one without a destination does.
  if (n == 0 && room > 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER)
    n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | kTextCompareFlags, source, length, nullptr, 0, nullptr,
                      nullptr, 0);
  if (n <= 0) RaiseStatus(HRESULT_FROM_WIN32(GetLastError()));
  return static_cast<size_t>(n);
}

uint32_t SystemAnsiCodePage() noexcept { return GetACP(); }

// 0 is CP_ACP, a stand-for-default number and not a page of its own; SystemAnsiCodePage gives the
// actual one.
bool IsSupportedCodePage(uint32_t codePage) noexcept { return codePage != 0 && IsValidCodePage(codePage); }

struct CodePageConverter::Platform {};

CodePageConverter::CodePageConverter(uint32_t codePage) : codePage_(codePage) {
  // Checked first, so that CheckAscii runs only with a page the system supports.
  if (!IsSupportedCodePage(codePage)) RaiseInvalidCodePage();
  asciiKept_ = CheckAscii();
}

CodePageConverter::~CodePageConverter() = default;

void CodePageConverter::EncodeOther(TextView text, std::string& out) {
  out.clear();
  if (text.empty()) return;
  // For UTF-8 the system refuses both a default character and the best-fit flag. On other pages
  // the flag keeps a character the page lacks from becoming a look-alike: it becomes "?".
  const bool utf8 = codePage_ == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = utf8 ? nullptr : "?";
  // Measures only; the second call must pass the same flags and fallback, or n would not fit its
  // output.
  const int n = WideCharToMultiByte(codePage_, flags, text.data(), Length(text.size()), nullptr, 0, fallback, nullptr);
  if (n <= 0) RaiseStatus(HRESULT_FROM_WIN32(GetLastError()));
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(codePage_, flags, text.data(), Length(text.size()), out.data(), n, fallback, nullptr);
}

void CodePageConverter::DecodeOther(std::string_view bytes, Text& out) {
  out.clear();
  if (bytes.empty()) return;
  // Without MB_ERR_INVALID_CHARS, invalid bytes do not fail the call. As in EncodeOther, the first
  // call measures and the second fills; the explicit length means no terminator is counted.
  const int n = MultiByteToWideChar(codePage_, 0, bytes.data(), Length(bytes.size()), nullptr, 0);
  if (n <= 0) RaiseStatus(HRESULT_FROM_WIN32(GetLastError()));
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(codePage_, 0, bytes.data(), Length(bytes.size()), out.data(), n);
}

}  // namespace kestrow::host
