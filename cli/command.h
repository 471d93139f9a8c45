// The kestrow command: looks inside collection files, checks what loading one would do, and
// turns them into JSON and back.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace kestrow::cli {

// Runs one command line (its arguments without the program's name, in UTF-8). Results go to
// out, errors to err in one line each; returns the exit status (0, or kExitInvalid, kExitUsage).
// A file named "-" is standard input (in) or standard output (out).
int RunCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);
// The same with the process's standard input.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kestrow::cli
