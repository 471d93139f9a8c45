#include "host/bstr.h"

#include <gtest/gtest.h>

namespace kestrow::host {
namespace {

TEST(Bstr, KeepsEmbeddedZerosAndLength) {
  const OLECHAR raw[] = {OLESTR("a")[0], 0, OLESTR("b")[0]};
  Bstr s(TextView(reinterpret_cast<const OLECHAR*>(raw), 3));
  EXPECT_EQ(s.Length(), 3u);
  EXPECT_EQ(SysStringByteLen(s.Get()), 6u);
  EXPECT_EQ(s.Get()[3], 0);
  EXPECT_EQ(Bstr(s).View(), s.View());
}

}  // namespace
}  // namespace kestrow::host
