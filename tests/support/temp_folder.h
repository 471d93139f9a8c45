// A folder of its own for a test, removed with everything in it when the test ends.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "host/text_types.h"

namespace kestrow::testing {

// Gives a test a directory under the system's temporary path, created by the constructor and
// deleted with its contents by the destructor. The other methods take UTF-8 names relative to it
// and turn them into native paths through Native, so tests can write files, protect them and list
// the result. It cannot be copied, since two owners would both delete the same directory.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // create_directory returns false when the name is already there, so the loop tries the next
    // counter value; other failures throw.
    for (;;) {
      root_ = std::filesystem::temp_directory_path() /
              ("kestrow-test-" + std::to_string(stamp) + "-" + std::to_string(counter.fetch_add(1)));
      if (std::filesystem::create_directory(root_)) break;
    }
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    // Permissions come back first, because a file made read-only could otherwise block the removal
    // on Windows.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ec))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
    std::filesystem::remove_all(root_, ec);
  }

  // A name inside the folder, given in UTF-8; "" for the folder itself.
  std::filesystem::path Native(const std::string& name) const {
    if (name.empty()) return root_;
    // The char8_t string makes the path read the bytes as UTF-8; a plain char string would be read
    // in the native narrow encoding.
    return root_ / std::filesystem::path(std::u8string(name.begin(), name.end()));
  }
  Text Path(const std::string& name) const {
    std::filesystem::path p = Native(name);
    // A trailing separator is kept as given.
    if (!name.empty() && name.back() == '/') p += std::filesystem::path::preferred_separator;
#ifdef _WIN32
    return Text(p.wstring());
#else
    return FromUtf8(p.string());
#endif
  }

  void Put(const std::string& name, const std::string& content) const {
    // Binary mode keeps line ends as given, and an existing file is replaced.
    std::ofstream out(Native(name), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  void Put(const std::string& name, const std::vector<uint8_t>& content) const {
    Put(name, std::string(content.begin(), content.end()));
  }
  void MakeReadOnly(const std::string& name) const {
    // Takes away just the write bits, so the file stays as readable as before.
    std::filesystem::permissions(Native(name),
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
  }
  // The names in the folder, sorted, in UTF-8.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      const std::u8string n = entry.path().filename().u8string();
      names.emplace_back(n.begin(), n.end());
    }
    // Directory iteration has no specified order, so sorting lets tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace kestrow::testing
