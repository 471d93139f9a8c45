#include <gtest/gtest.h>

TEST(Placeholder, safearray) {}
