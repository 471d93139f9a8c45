#include <gtest/gtest.h>

TEST(Placeholder, error) {}
