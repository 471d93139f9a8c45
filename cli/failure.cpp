/*
 * Each function puts its message together and throws it as a Failure, so control leaves the
 * subcommand at the call.
 */
#include "cli/failure.h"

namespace kestrow::cli {

void FailAt(const std::string& file, uint64_t offset, const std::string& reason) {
  throw Failure(kExitInvalid, file + ": offset " + std::to_string(offset) + ": " + reason);
}

void Fail(const std::string& file, const std::string& reason) { throw Failure(kExitInvalid, file + ": " + reason); }

void FailUsage(const std::string& reason) { throw Failure(kExitUsage, reason); }

}  // namespace kestrow::cli
