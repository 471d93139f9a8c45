/*
 * Compares LoadStringResource with the message macros for identifiers 101 to 106, with spelled-out
 * literals for the two messages that contain line breaks, and with empty text for identifiers
 * outside that range.
 */
#include "host/resources.h"

#include <gtest/gtest.h>

#include "host/messages.h"

namespace kestrow::host {
namespace {

TEST(LoadStringResource, GivesTheMessagesExactly) {
  struct Case {
    UINT id;
    const char* text;
  };
  const Case cases[] = {{101, KESTROW_MSG_101}, {102, KESTROW_MSG_102}, {103, KESTROW_MSG_103},
                        {104, KESTROW_MSG_104}, {105, KESTROW_MSG_105}, {106, KESTROW_MSG_106}};
  for (const Case& c : cases) {
    // All six cases fail at the same expectation, so the trace is what tells a reader which
    // identifier broke.
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ToUtf8(LoadStringResource(c.id)), c.text);
  }
}

TEST(LoadStringResource, LineBreaksAreTwoLineFeedsWithoutCarriageReturns) {
  // Spelled out, so that a resource compiler that rewrites escapes cannot hide behind the header.
  EXPECT_EQ(ToUtf8(LoadStringResource(103)), "Unable to save collection to the file '%s1'\n\n%s2");
  EXPECT_EQ(ToUtf8(LoadStringResource(104)), "Unable to load the collection from the file '%s1'\n\n%s2");
  for (UINT id : {103u, 104u}) {
    const Text text = LoadStringResource(id);
    EXPECT_NE(text.find(Text{OLECHAR(10), OLECHAR(10)}), Text::npos);
    EXPECT_EQ(text.find(OLECHAR(13)), Text::npos);
  }
}

TEST(LoadStringResource, UnknownIdentifiersGiveEmptyText) {
  // 100 and 107 are the neighbours just outside 101 to 106, and 65535 is the largest 16-bit value.
  for (UINT id : {0u, 1u, 100u, 107u, 116u, 65535u}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(LoadStringResource(id).empty());
  }
}

}  // namespace
}  // namespace kestrow::host
