/*
 * Checks BSTR allocation first on raw strings and then through Bstr, which owns its string. The
 * raw tests read the bytes around the text directly, so they pin the memory layout as well as what
 * the length functions report. Strings held as raw pointers are freed by hand, while a Bstr frees
 * its own when it goes out of scope. Both halves share a text with embedded zeros, which shows
 * that lengths come from the stored count and not from the first zero.
 */
#include "host/bstr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace kestrow::host {
namespace {

// Steps back four bytes from the text without a check, so s must not be null. The copy avoids
// reading the count through a pointer of another type.
uint32_t Prefix(BSTR s) {
  uint32_t n = 0;
  std::memcpy(&n, reinterpret_cast<const unsigned char*>(s) - sizeof n, sizeof n);
  return n;
}

const unsigned char* Bytes(BSTR s) { return reinterpret_cast<const unsigned char*>(s); }

// The five code units a, 0, b, 0, c.
const OLECHAR kWithZeros[] = {OLECHAR('a'), 0, OLECHAR('b'), 0, OLECHAR('c')};
const TextView kWithZerosView(kWithZeros, 5);

TEST(SysAllocString, KeepsTheByteCountBeforeTheTextAndATerminatorAfterIt) {
  BSTR s = SysAllocString(OLESTR("abc"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Prefix(s), 6u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(Bstr::View(s), TextView(OLESTR("abc")));
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);
}

TEST(SysAllocString, NullIsNotEmpty) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);

  // Asking for no characters still gives a real block with count 0 and a terminator, so all three
  // must be freed, unlike the null above.
  for (BSTR empty : {SysAllocString(OLESTR("")), SysAllocStringLen(nullptr, 0), SysAllocStringByteLen(nullptr, 0)}) {
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Prefix(empty), 0u);
    EXPECT_EQ(empty[0], 0);
    SysFreeString(empty);
  }
}

TEST(SysAllocStringLen, KeepsEmbeddedZeros) {
  BSTR s = SysAllocStringLen(kWithZeros, 5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 5u);
  EXPECT_EQ(Bstr::View(s), kWithZerosView);
  EXPECT_EQ(s[5], 0);
  SysFreeString(s);

  // Without a source the string has the length asked for and is terminated.
  s = SysAllocStringLen(nullptr, 7);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 7u);
  EXPECT_EQ(s[7], 0);
  SysFreeString(s);
}

TEST(SysAllocStringByteLen, OddLengthsKeepTheirBytesAndAreTerminated) {
  const char source[] = "abcdefgh";
  // An odd count leaves half a code unit. With len 3 the length is 3 / 2 = 1 unit and bytes 3 and
  // 4 are zero; s[2] covers bytes 4 and 5, so byte 5 must be zero too.
  for (UINT len : {1u, 2u, 3u, 5u, 8u}) {
    SCOPED_TRACE(len);
    BSTR s = SysAllocStringByteLen(source, len);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringByteLen(s), len);
    EXPECT_EQ(SysStringLen(s), len / 2);
    EXPECT_EQ(std::memcmp(Bytes(s), source, len), 0);
    EXPECT_EQ(Bytes(s)[len], 0);
    EXPECT_EQ(Bytes(s)[len + 1], 0);
    // Read as code units, the string ends within its block whatever the byte count.
    EXPECT_EQ(s[(len + 1) / 2], 0);
    SysFreeString(s);
  }
}

TEST(SysAllocString, HugeLengthsGiveNullInsteadOfOverflowing) {
  // 0x80000000 units of two bytes are 0x100000000 bytes, which wraps to 0 in 32 bits; an unchecked
  // product would ask for a tiny block.
  for (UINT len : {0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(len);
    EXPECT_EQ(SysAllocStringLen(nullptr, len), nullptr);
    EXPECT_EQ(SysAllocStringLen(OLESTR("x"), len), nullptr);
  }
#ifndef _WIN32
  // Wine's byte-length allocation wraps around for these: 64-bit Wine crashes, 32-bit Wine
  // returns a short string.
  for (UINT len : {0xFFFFFFF0u, 0xFFFFFFFCu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(len);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, len), nullptr);
  }
#endif
}

TEST(SysReAllocString, AcceptsAPointerIntoTheOldString) {
  BSTR s = SysAllocString(OLESTR("hello world"));
  // The source lies inside the block being replaced, so its text must be taken before that block
  // is freed or overwritten.
  ASSERT_TRUE(SysReAllocString(&s, s + 6));
  EXPECT_EQ(Bstr::View(s), TextView(OLESTR("world")));
  ASSERT_TRUE(SysReAllocStringLen(&s, s + 1, 3));
  EXPECT_EQ(Bstr::View(s), TextView(OLESTR("orl")));
  // Growing from the string itself.
  ASSERT_TRUE(SysReAllocStringLen(&s, s, 3));
  EXPECT_EQ(Bstr::View(s), TextView(OLESTR("orl")));
  ASSERT_TRUE(SysReAllocStringLen(&s, kWithZeros, 5));
  EXPECT_EQ(Bstr::View(s), kWithZerosView);
  SysFreeString(s);
}

TEST(SysReAllocString, StartsFromNullAndKeepsTheOldStringWhenItFails) {
  BSTR s = nullptr;
  ASSERT_TRUE(SysReAllocString(&s, OLESTR("abc")));
  EXPECT_EQ(Bstr::View(s), TextView(OLESTR("abc")));

  // After a failure s must still point to the live old string, because it is read and resized
  // again below.
  EXPECT_FALSE(SysReAllocStringLen(&s, nullptr, 0xFFFFFFFFu));
  EXPECT_EQ(Bstr::View(s), TextView(OLESTR("abc")));

  ASSERT_TRUE(SysReAllocStringLen(&s, nullptr, 4));
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(s[4], 0);
  SysFreeString(s);

  EXPECT_FALSE(SysReAllocString(nullptr, OLESTR("abc")));
}

TEST(BstrWrapper, NullAndEmptyAreTheSameString) {
  Bstr none;
  EXPECT_EQ(none.Get(), nullptr);
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(none.Length(), 0u);
  EXPECT_TRUE(none.View().empty());
  // Equality goes by content: a null handle equals an allocated string of length 0, although the
  // raw functions keep the two apart.
  EXPECT_EQ(none, Bstr(OLESTR("")));
  EXPECT_EQ(Bstr(static_cast<const OLECHAR*>(nullptr)), none);
  EXPECT_FALSE(Bstr(OLESTR("a")) == none);
}

TEST(BstrWrapper, CopiesKeepEmbeddedZerosAndOwnTheirString) {
  Bstr s(kWithZerosView);
  EXPECT_EQ(s.Length(), 5u);
  EXPECT_EQ(SysStringByteLen(s.Get()), 10u);
  EXPECT_EQ(s.Get()[5], 0);
  EXPECT_EQ(s.ToText(), Text(kWithZerosView));

  Bstr copy(s);
  // Different pointers show a deep copy; a shared block would be freed twice when both objects
  // end.
  EXPECT_NE(copy.Get(), s.Get());
  EXPECT_EQ(copy, s);
  Bstr assigned(OLESTR("old"));
  assigned = s;
  EXPECT_NE(assigned.Get(), s.Get());
  EXPECT_EQ(assigned.View(), kWithZerosView);
  assigned = assigned;  // self-assignment keeps the string
  EXPECT_EQ(assigned.View(), kWithZerosView);

  BSTR raw = SysAllocStringLen(kWithZeros, 5);
  Bstr fromRaw = Bstr::Copy(raw);
  EXPECT_NE(fromRaw.Get(), raw);
  EXPECT_EQ(fromRaw.View(), kWithZerosView);
  SysFreeString(raw);
  EXPECT_TRUE(Bstr::Copy(nullptr).Empty());
}

TEST(BstrWrapper, MovesAdoptionsAndOutParametersTransferOwnership) {
  Bstr a(OLESTR("abc"));
  const BSTR raw = a.Get();
  Bstr b(std::move(a));
  EXPECT_EQ(b.Get(), raw);
  EXPECT_EQ(a.Get(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from is empty
  a = std::move(b);
  EXPECT_EQ(a.Get(), raw);

  // From here until Adopt no object owns the string, so it would leak if it were dropped in
  // between.
  BSTR detached = a.Detach();
  EXPECT_EQ(detached, raw);
  EXPECT_EQ(a.Get(), nullptr);
  Bstr adopted = Bstr::Adopt(detached);
  EXPECT_EQ(adopted.Get(), raw);

  // Out() frees the held string (the sanitizer build reports a leak otherwise) and gives the slot.
  BSTR* slot = adopted.Out();
  EXPECT_EQ(*slot, nullptr);
  *slot = SysAllocString(OLESTR("filled"));
  EXPECT_EQ(adopted.View(), TextView(OLESTR("filled")));
}

}  // namespace
}  // namespace kestrow::host
