/*
 * Translates failures between the host's error numbers, HRESULTs and C++ exceptions. Inside the
 * library a failure travels as an exception, thrown by Raise from a number or by RaiseStatus from
 * a platform status. At a COM boundary a catch handler calls ReportCurrentException, which turns
 * the exception into a status and sets the thread's error information, or
 * StatusOfCurrentException, which gives the status alone. The two tables supply the standard texts
 * and the numbers for known statuses.
 */
#include "host/error.h"

#include "host/bstr.h"
#include "host/com_ptr.h"

namespace kestrow::host {

namespace {

struct Description {
  int32_t number;
  const OLECHAR* text;
};

// The host runtime's texts for the numbers the library raises or passes on.
constexpr Description kDescriptions[] = {
    {3, OLESTR("Return without GoSub")},
    {5, OLESTR("Invalid procedure call or argument")},
    {6, OLESTR("Overflow")},
    {7, OLESTR("Out of memory")},
    {9, OLESTR("Subscript out of range")},
    {10, OLESTR("This array is fixed or temporarily locked")},
    {11, OLESTR("Division by zero")},
    {13, OLESTR("Type mismatch")},
    {28, OLESTR("Out of stack space")},
    {52, OLESTR("Bad file name or number")},
    {53, OLESTR("File not found")},
    {54, OLESTR("Bad file mode")},
    {55, OLESTR("File already open")},
    {57, OLESTR("Device I/O error")},
    {58, OLESTR("File already exists")},
    {61, OLESTR("Disk full")},
    {62, OLESTR("Input past end of file")},
    {67, OLESTR("Too many files")},
    {68, OLESTR("Device unavailable")},
    {70, OLESTR("Permission denied")},
    {71, OLESTR("Disk not ready")},
    {75, OLESTR("Path/File access error")},
    {76, OLESTR("Path not found")},
    {91, OLESTR("Object variable or With block variable not set")},
    {93, OLESTR("Invalid pattern string")},
    {321, OLESTR("Invalid file format")},
    {380, OLESTR("Invalid property value")},
    {424, OLESTR("Object required")},
    {429, OLESTR("ActiveX component can't create object")},
    {430, OLESTR("Class does not support Automation or does not support expected interface")},
    {438, OLESTR("Object doesn't support this property or method")},
    {440, OLESTR("Automation error")},
    {445, OLESTR("Object doesn't support this action")},
    {448, OLESTR("Named argument not found")},
    {449, OLESTR("Argument not optional")},
    {450, OLESTR("Wrong number of arguments or invalid property assignment")},
    {457, OLESTR("This key is already associated with an element of this collection")},
    {458, OLESTR("Variable uses an Automation type not supported")},
};

// Read only from status to number. Several statuses share a number, such as the two for 438, so
// the table could not be read backwards without a choice.
struct StatusNumber {
  HRESULT status;
  int32_t number;
};

// How the host reports the failures of platform calls to its clients.
constexpr StatusNumber kStatusNumbers[] = {
    {E_OUTOFMEMORY, kErrOutOfMemory},
    {E_INVALIDARG, kErrInvalidCall},
    {DISP_E_TYPEMISMATCH, kErrTypeMismatch},
    {DISP_E_OVERFLOW, kErrOverflow},
    {DISP_E_BADINDEX, kErrSubscript},
    {DISP_E_DIVBYZERO, 11},
    {DISP_E_MEMBERNOTFOUND, 438},
    {DISP_E_UNKNOWNNAME, 438},
    {DISP_E_PARAMNOTOPTIONAL, 449},
    {DISP_E_BADPARAMCOUNT, 450},
    {DISP_E_NONAMEDARGS, 448},
    {DISP_E_PARAMNOTFOUND, 448},
    {E_NOINTERFACE, 430},
    {E_NOTIMPL, 445},
    {DISP_E_BADVARTYPE, 458},
};

}  // namespace

HRESULT Error::Status() const noexcept { return StatusFromNumber(number_); }

// Both views are copied into the Error before the throw, so a caller may pass views of strings
// that unwinding destroys, as DefaultValue does.
void Raise(int32_t number, TextView source, TextView description) {
  throw Error(number, Text(source), Text(description));
}

Text StandardDescription(int32_t number) {
  for (const Description& d : kDescriptions)
    if (d.number == number) return Text(d.text);
  // A negative number is a failed HRESULT that had no number of its own.
  if (number < 0) return Text(OLESTR("Automation error"));
  return Text(OLESTR("Application-defined or object-defined error"));
}

// Puts numbers 1 to 65535 in the code field of a FACILITY_CONTROL status: 13 becomes 0x800A000D. A
// negative number is already a status and passes unchanged. Zero and numbers too large for the
// field become E_FAIL, so the result is a failure for every input.
HRESULT StatusFromNumber(int32_t number) noexcept {
  if (number < 0) return number;
  if (number == 0) return E_FAIL;
  if (number <= 0xFFFF) return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, number);
  return E_FAIL;
}

// Undoes StatusFromNumber for 1 to 65535: 0x800A01B6 gives 438. Other failures go through the
// table, and one not found there is returned as it is, negative, so that StatusFromNumber can give
// the same status back.
int32_t NumberFromStatus(HRESULT hr) noexcept {
  if (SUCCEEDED(hr)) return 0;
  if (HRESULT_FACILITY(hr) == FACILITY_CONTROL) return HRESULT_CODE(hr);
  for (const StatusNumber& s : kStatusNumbers)
    if (s.status == hr) return s.number;
  return hr;
}

// Expects a failed status; a success would be raised as number 0. Lack of memory leaves as
// bad_alloc rather than as an Error, so the boundary functions answer E_OUTOFMEMORY and not
// 0x800A0007.
void RaiseStatus(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  const int32_t number = NumberFromStatus(hr);
  Raise(number, TextView(), StandardDescription(number));
}

HRESULT ReportError(const Error& error, REFIID iid, TextView defaultSource) noexcept {
  // Taken first, so that the caller gets the error's own status whichever later step fails.
  const HRESULT status = error.Status();
  try {
    // Whatever fails below, no older error information may pass for this error's.
    SetErrorInfo(0, nullptr);
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.Out()))) return status;
    // The error's own source wins, as when a client object's error is passed on; the default
    // stands in only for an empty one.
    const Bstr source(error.Source().empty() ? defaultSource : TextView(error.Source()));
    const Bstr description(error.Description());
    create->SetGUID(iid);
    create->SetSource(source.Get());
    create->SetDescription(description.Get());
    // SetErrorInfo takes its own reference, so both pointers here can release theirs on leaving.
    if (ComPtr<IErrorInfo> info = create.As<IErrorInfo>()) SetErrorInfo(0, info.Get());
  } catch (...) {
    // Without memory for the error information the status alone must do.
  }
  return status;
}

// Call it only inside a catch handler: it rethrows the exception being handled to sort it by type,
// and a bare throw with none in flight ends the process. It leaves the thread's error information
// alone.
HRESULT StatusOfCurrentException() noexcept {
  try {
    throw;
  } catch (const Error& e) {
    return e.Status();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const NotImplemented&) {
    return E_NOTIMPL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Needs a current exception, like StatusOfCurrentException.
HRESULT ReportCurrentException(REFIID iid, TextView source) noexcept {
  try {
    throw;
  } catch (const Error& e) {
    return ReportError(e, iid, source);
  } catch (const std::bad_alloc&) {
    try {
      // Building this Error copies texts and may itself run out of memory, hence the inner try.
      // The status ReportError returns is dropped in favour of E_OUTOFMEMORY.
      ReportError(Error(kErrOutOfMemory, Text(source), StandardDescription(kErrOutOfMemory)), iid, source);
    } catch (...) {
      // Without memory for the error the status alone must do.
    }
    return E_OUTOFMEMORY;
  } catch (...) {
    // No description is made for these exceptions, so older information is cleared. The exception
    // is still being handled here, so the call can rethrow it and tell NotImplemented from the
    // rest.
    SetErrorInfo(0, nullptr);
    return StatusOfCurrentException();
  }
}

}  // namespace kestrow::host
