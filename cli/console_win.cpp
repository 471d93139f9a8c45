// Windows: arguments are taken as UTF-16 from the system (argv holds them in the ANSI code page,
// which cannot name every file), and standard output neither translates line ends nor code pages.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include "cli/console.h"
#include "host/text_types.h"

namespace kestrow::cli {

std::vector<std::string> CommandLine(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < n; ++i) args.push_back(ToUtf8(TextView(wide[i])));
  LocalFree(wide);
  return args;
}

void PrepareStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
}

const char* DefaultCodePageText() { return "the system's ANSI code page"; }

}  // namespace kestrow::cli
