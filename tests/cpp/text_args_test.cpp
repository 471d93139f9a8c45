// Text arguments in the store's terms (UTF-8 decoded as the library decodes it everywhere, laid
// out as a BSTR), and Error.
#include <gtest/gtest.h>

#include <kestrow/kestrow.hpp>

#include <string>

#include "cpp/internal.h"
#include "host/bstr.h"

namespace kestrow {
namespace {

TEST(TextArgsTest, DecodesUtf8AsFromUtf8Does) {
  const std::string cases[] = {
      "",
      "plain ascii",
      "café",
      "Straße 𝄞",
      "\xC3",              // cut short
      "a\x80z",            // a stray continuation byte
      "\xE2\x82",          // three bytes cut to two
      "\xF0\x9F\x98",      // four cut to three
      "\xC0\xAF",          // overlong
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xFF\xFE",          // never valid
      std::string(200, 'x') + "é",
  };
  for (const std::string& s : cases) {
    SCOPED_TRACE(s);
    const cpp::BorrowedText t{TextArg(s)};
    EXPECT_EQ(t.View(), TextView(FromUtf8(s)));
    // A BSTR: its length before it, a zero after it.
    EXPECT_EQ(host::Bstr::View(t.Get()), t.View());
    EXPECT_EQ(t.Get()[t.View().size()], 0);
  }
  const cpp::BorrowedText wide{TextArg(u"wide text")};
  EXPECT_EQ(wide.View(), u"wide text");
  const cpp::BorrowedText none{TextArg(static_cast<const char*>(nullptr))};
  EXPECT_EQ(none.View(), u"");
}

TEST(TextArgsTest, ErrorCarriesNumberSourceAndDescription) {
  const Error e(static_cast<int32_t>(0x80041F41), "Kestrow.CKestrow", "Item 'X' not found in this collection");
  EXPECT_EQ(e.code(), 8001);
  EXPECT_TRUE(e == ErrorCode::item_not_found);
  EXPECT_EQ(e.source(), "Kestrow.CKestrow");
  EXPECT_STREQ(e.what(), "Item 'X' not found in this collection");
  const std::runtime_error& base = e;
  EXPECT_STREQ(base.what(), "Item 'X' not found in this collection");
  EXPECT_EQ(Error(13, "", "Type mismatch").code(), 13);
  EXPECT_EQ(Error(static_cast<int32_t>(0x800A0005), "", "").code(), 5);
  EXPECT_EQ(Error(static_cast<int32_t>(0x80004005), "", "").code(), static_cast<int32_t>(0x80004005));
}

}  // namespace
}  // namespace kestrow
