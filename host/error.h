// The host's error object: errors are raised as C++ exceptions inside the library and turned
// into a status code plus error information at every interface boundary.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "host/text_types.h"

namespace kestrow::host {

// Host error numbers that the library raises or maps.
enum : int32_t {
  kErrInvalidCall = 5,
  kErrOverflow = 6,
  kErrOutOfMemory = 7,
  kErrSubscript = 9,
  kErrArrayLocked = 10,
  kErrTypeMismatch = 13,
  kErrOutOfStack = 28,
  kErrFileNotFound = 53,
  kErrFileExists = 58,
  kErrDiskFull = 61,
  kErrPermissionDenied = 70,
  kErrPathFileAccess = 75,
  kErrPathNotFound = 76,
  kErrInvalidPattern = 93,
  kErrInvalidFileFormat = 321,
  kErrInvalidPropertyValue = 380,
  kErrDuplicateKey = 457,
};

// A raised error: the number the client sees (a host error number, or a status code with the
// failure bit set), its source and its description.
class Error : public std::exception {
 public:
  Error(int32_t number, Text source, Text description)
      : number_(number), source_(std::move(source)), description_(std::move(description)) {}

  int32_t Number() const noexcept { return number_; }
  const Text& Source() const noexcept { return source_; }
  const Text& Description() const noexcept { return description_; }
  // The status code that carries this error across an interface.
  HRESULT Status() const noexcept;
  const char* what() const noexcept override { return "Kestrow error"; }

 private:
  int32_t number_;
  Text source_;
  Text description_;
};

// Raises an error; never returns.
[[noreturn]] void Raise(int32_t number, TextView source, TextView description);

// The host's standard text for one of its error numbers; a generic text for any other number.
Text StandardDescription(int32_t number);

// Host error numbers travel as 0x800A0000 | number; a negative number is already a status code.
HRESULT StatusFromNumber(int32_t number) noexcept;
// The error number that a client of the host sees for a failure status of a call.
int32_t NumberFromStatus(HRESULT hr) noexcept;

// Raises the host error for a failed platform call: out of memory as std::bad_alloc, everything
// else with its error number and standard description.
[[noreturn]] void RaiseStatus(HRESULT hr);
inline void Check(HRESULT hr) {
  if (FAILED(hr)) RaiseStatus(hr);
}

// Raised by a member that is not built: the interface answers the standard not-implemented
// status with no error information of its own.
struct NotImplemented {};

// The status code of the exception being handled, for a place that returns a status alone: a
// raised error's status, out of memory, not implemented, and E_UNEXPECTED for anything else.
// Called only inside a catch block.
HRESULT StatusOfCurrentException() noexcept;

// Records the error for GetErrorInfo (source defaulting to defaultSource) and returns its status.
HRESULT ReportError(const Error& error, REFIID iid, TextView defaultSource) noexcept;
// The same for the exception being handled: a raised error and out of memory with error
// information; anything else with its status and no error information, so that none left by an
// earlier call passes for it. Called only inside a catch block.
HRESULT ReportCurrentException(REFIID iid, TextView source) noexcept;

// The interface boundary: runs body (returning void or an HRESULT) as a member of interface
// iid, lets nothing escape, and turns a failure into its status code with error information
// naming iid and source (ReportCurrentException).
template <class Body>
HRESULT Boundary(REFIID iid, TextView source, Body&& body) noexcept {
  try {
    if constexpr (std::is_same_v<decltype(body()), void>) {
      body();
      return S_OK;
    } else {
      return body();
    }
  } catch (...) {
    return ReportCurrentException(iid, source);
  }
}

}  // namespace kestrow::host
