// The subcommands of the kestrow command. Each raises Failure for what stops it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

namespace kestrow::cli {

struct ShowOptions {
  std::string file;
  uint32_t codePage = 0;
  size_t limit = 50;  // items listed; 0 for all
};
// The header and a table of the first items.
void Show(const ShowOptions& options, std::istream& in, std::ostream& out);

struct CheckOptions {
  std::string file;
  uint32_t codePage = 0;
};
// Decodes the whole file as Load would, creating nothing; lists the classes that loading would
// create. A problem that Load would meet fails, after the report, with the first one.
void Check(const CheckOptions& options, std::istream& in, std::ostream& out);

struct ExportOptions {
  std::string file;
  std::string output;  // "" for standard output
  bool force = false;  // replace an existing output file
  uint32_t codePage = 0;
};
// The whole file as JSON that import turns back into the same bytes.
void Export(const ExportOptions& options, std::istream& in, std::ostream& out);

struct ImportOptions {
  std::string input;   // "-" for standard input
  std::string output;  // "" for standard output
  bool force = false;
  std::optional<uint32_t> codePage;  // otherwise the one the JSON names, otherwise the default
};
void Import(const ImportOptions& options, std::istream& in, std::ostream& out);

}  // namespace kestrow::cli
