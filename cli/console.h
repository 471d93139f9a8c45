// What the command takes from its process: the command line in UTF-8, and standard output set
// to carry UTF-8 bytes as they are.
#pragma once

#include <string>
#include <vector>

namespace kestrow::cli {

// The arguments, without the program's name.
std::vector<std::string> CommandLine(int argc, char** argv);
void PrepareStandardStreams();
// How the help text names the code page used when none is set.
const char* DefaultCodePageText();

}  // namespace kestrow::cli
