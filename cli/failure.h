// How a subcommand stops: an exit status for scripts and one line for standard error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrow::cli {

enum ExitStatus : int {
  kExitOk = 0,
  kExitInvalid = 1,  // a file that is missing, unreadable or not valid
  kExitUsage = 2,    // a command line that does not parse
};

class Failure : public std::runtime_error {
 public:
  Failure(int status, const std::string& line) : std::runtime_error(line), status_(status) {}
  int Status() const noexcept { return status_; }

 private:
  int status_;
};

// "FILE: offset N: reason", exit status 1.
[[noreturn]] void FailAt(const std::string& file, uint64_t offset, const std::string& reason);
// "FILE: reason", exit status 1.
[[noreturn]] void Fail(const std::string& file, const std::string& reason);
[[noreturn]] void FailUsage(const std::string& reason);

}  // namespace kestrow::cli
