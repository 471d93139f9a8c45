// The kestrow command on any bytes, through the same entry point as the program: no crash, hang,
// leak or outsized allocation, and every failure is a reported exit status (1). The first byte
// chooses: bit 0 clear, the rest is a collection file for check, show (a few items) and export;
// bit 0 set, it is JSON for import, whose file, if it writes one, then goes through the same.
// Bits 1 to 3 choose the code page of the command line; bit 4 leaves it out of import, so that
// the JSON's own (or the default, 1252) counts; bit 5 gives the collection file to check, show
// and export as standard input ("-"), and export's JSON to import the same way, writing the file
// to standard output. Whatever export writes, import must turn back into the bytes exported,
// collections of the library's inside records (which export writes as collections, inside one
// another up to the nesting limit, in bag and stream form) included.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command.h"
#include "fuzz_support.h"
#include "host/text.h"

namespace {

namespace fs = std::filesystem;

// Single-byte, multi-byte and composing code pages, UTF-8 and ASCII.
const uint32_t kCodePages[8] = {1252, 65001, 932, 936, 949, 950, 1258, 20127};

fs::path gFolder;
std::string gFile, gJson, gImported, gBack;

struct Result {
  int status;
  std::string out;
};

Result Run(const std::vector<std::string>& args, const std::string& input = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = kestrow::cli::RunCommand(args, in, out, err);
  // Every command line here parses: a file or JSON can only fail a subcommand, with status 1
  // and one line on standard error.
  if (status != 0 && status != 1) __builtin_trap();
  if (status == 1 && (err.str().empty() || err.str().find('\n') != err.str().size() - 1)) __builtin_trap();
  return Result{status, out.str()};
}

void Put(const std::string& path, const void* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<uint8_t> Get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// check, show and export of the file at gFile (or of data as standard input); import of what
// export writes gives it back.
void Collection(const uint8_t* data, size_t size, const std::string& codePage, bool standardInput) {
  Result exported;
  const std::string file = standardInput ? "-" : gFile;
  const std::string input = standardInput ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
  {
    kestrow::fuzz::MemoryBound bound(size);
    const Result checked = Run({"check", file, "--codepage", codePage}, input);
    const Result shown = Run({"show", file, "--limit", "3", "--codepage", codePage}, input);
    exported = Run({"export", file, "--codepage", codePage}, input);
    // All three read the records alike; check fails besides on what Load would refuse or drop.
    if (shown.status != exported.status || (checked.status == 0 && exported.status != 0)) __builtin_trap();
  }
  if (exported.status != 0) return;
  std::vector<uint8_t> back;
  if (standardInput) {
    kestrow::fuzz::MemoryBound bound(exported.out.size());
    const Result imported = Run({"import", "-", "-o", "-"}, exported.out);
    if (imported.status != 0) __builtin_trap();
    back.assign(imported.out.begin(), imported.out.end());
  } else {
    Put(gJson, exported.out.data(), exported.out.size());
    {
      kestrow::fuzz::MemoryBound bound(exported.out.size());
      if (Run({"import", gJson, "-o", gBack, "--force"}).status != 0) __builtin_trap();
    }
    back = Get(gBack);
  }
  if (back.size() != size || !std::equal(back.begin(), back.end(), data)) __builtin_trap();
}

void RemoveFolder() {
  std::error_code ec;
  fs::remove_all(gFolder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A folder in memory where there is one: import flushes every file it writes.
  std::error_code ec;
  const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  gFolder = base / ("kestrow-cli-fuzz-" + std::to_string(::getpid()));
  fs::create_directories(gFolder);
  std::atexit(RemoveFolder);
  gFile = (gFolder / "in.kcol").string();
  gJson = (gFolder / "in.json").string();
  gImported = (gFolder / "imported.kcol").string();
  gBack = (gFolder / "back.kcol").string();
  kestrow::host::SetAnsiCodePage(1252);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t how = data[0];
  ++data;
  --size;
  const std::string codePage = std::to_string(kCodePages[(how >> 1) & 7]);
  const bool standardInput = (how & 32) != 0;
  if ((how & 1) == 0) {
    Put(gFile, data, size);
    Collection(data, size, codePage, standardInput);
    return 0;
  }
  Put(gJson, data, size);
  int status;
  {
    kestrow::fuzz::MemoryBound bound(size);
    std::vector<std::string> args = {"import", gJson, "-o", gImported, "--force"};
    if ((how & 16) == 0) args.insert(args.end(), {"--codepage", codePage});
    status = Run(args).status;
  }
  if (status != 0) return 0;
  const std::vector<uint8_t> imported = Get(gImported);
  Put(gFile, imported.data(), imported.size());
  Collection(imported.data(), imported.size(), codePage, standardInput);
  return 0;
}
