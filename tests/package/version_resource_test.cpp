// Windows: Kestrow.dll and kestrow.exe carry the project's version, product name and a
// description in their version resource, as Explorer and installers read it.
//   package_version_resource_test FILE...
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "kestrow_version.h"

namespace {

std::vector<std::wstring> files;

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A string of the resource's US English, Unicode block.
std::wstring Value(const std::vector<char>& info, const wchar_t* name) {
  void* p = nullptr;
  UINT n = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), path.c_str(), &p, &n) || n == 0) return L"";
  return std::wstring(static_cast<const wchar_t*>(p));
}

TEST(VersionResource, EveryBinaryCarriesTheProjectVersion) {
  ASSERT_FALSE(files.empty());
  for (const std::wstring& file : files) {
    SCOPED_TRACE(std::string(file.begin(), file.end()));
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    ASSERT_NE(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT n = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &n));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(KESTROW_VERSION_MAJOR << 16 | KESTROW_VERSION_MINOR));
    EXPECT_EQ(fixed->dwProductVersionLS, static_cast<DWORD>(KESTROW_VERSION_PATCH << 16));

    EXPECT_EQ(Value(info, L"ProductName"), L"Kestrow");
    EXPECT_EQ(Value(info, L"ProductVersion"), Widen(KESTROW_VERSION));
    EXPECT_EQ(Value(info, L"FileVersion"), Widen(KESTROW_VERSION));
    EXPECT_NE(Value(info, L"FileDescription"), L"");
    const std::wstring name = Value(info, L"OriginalFilename");
    EXPECT_EQ(file.substr(file.size() - name.size()), name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    // Unix paths reach Wine's Windows as the drive that maps the root.
    std::string path = argv[i];
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    files.push_back(Widen(path));
  }
  return RUN_ALL_TESTS();
}
