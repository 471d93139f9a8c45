// KESTROW_CODEPAGE sets the code page that collection files start with. The code page is read
// once, on first use, so this program holds this test alone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/text.h"

namespace kestrow::host {
namespace {

TEST(CodePageFromTheEnvironment, KestrowCodepageNamesTheStartingCodePage) {
#ifdef _WIN32
  _putenv_s("KESTROW_CODEPAGE", "1251");
#else
  setenv("KESTROW_CODEPAGE", "1251", 1);
#endif
  EXPECT_EQ(AnsiCodePage(), 1251u);
  EXPECT_NE(SystemAnsiCodePage(), 0u);
  SetAnsiCodePage(1252);
  EXPECT_EQ(AnsiCodePage(), 1252u);
}

}  // namespace
}  // namespace kestrow::host
