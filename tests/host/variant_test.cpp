#include <gtest/gtest.h>

TEST(Placeholder, variant) {}
