#include <gtest/gtest.h>
#ifdef _WIN32
TEST(Smoke, Long) { EXPECT_EQ(sizeof(long), 4u); }
#else
TEST(Smoke, Long) { EXPECT_EQ(sizeof(long), sizeof(void*)); }
#endif
