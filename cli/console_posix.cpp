// POSIX: arguments arrive as the bytes the shell passed, UTF-8 on the systems we build for.
#include "cli/console.h"

namespace kestrow::cli {

std::vector<std::string> CommandLine(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

void PrepareStandardStreams() {}

const char* DefaultCodePageText() { return "1252"; }

}  // namespace kestrow::cli
