#include <gtest/gtest.h>

TEST(Placeholder, com) {}
