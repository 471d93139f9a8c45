// kestrow: the command-line tool for collection files.
#include <iostream>

#include "cli/command.h"
#include "cli/console.h"

int main(int argc, char** argv) {
  kestrow::cli::PrepareStandardStreams();
  return kestrow::cli::RunCommand(kestrow::cli::CommandLine(argc, argv), std::cout, std::cerr);
}
