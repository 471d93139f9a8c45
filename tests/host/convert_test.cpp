#include <gtest/gtest.h>

TEST(Placeholder, convert) {}
