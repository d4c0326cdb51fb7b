/*
 * Checks that a UBuffer grows its capacity in whole steps, and that a write inside older data
 * moves the position but leaves the used size alone.
 */
#include "UBuffer.h"

#include <gtest/gtest.h>

#include <string>

TEST(UBufferGrowth, CapacityGrowsToTheNextStepStrictlyAboveTheNeed)
{
    struct Case {
        // With whole division, expected is ((capacity + grow) / step + 1) * step: 1024 + 1024 is
        // exactly two steps, so the result is 3072, not 2048.
        size_t capacity, step, grow, expected;
    } cases[] = {
        {1024, 1024, 1, 2048},
        {1024, 1024, 1024, 3072},
        {1024, 1024, 1025, 3072},
        {5120, 1024, 0, 6144},
        {0, 100, 250, 300},
    };
    for (const auto& c : cases) {
        UBuffer buffer(c.capacity, c.step);
        ASSERT_TRUE(buffer.grow(c.grow));
        EXPECT_EQ(buffer.capacity(), c.expected) << c.capacity << "+" << c.grow;
    }
}

TEST(UBufferWriting, BytesLandAtThePositionAndTheUsedSizeKeepsTheHighest)
{
    UBuffer buffer;
    const std::string big(3000, 'x');
    ASSERT_TRUE(buffer.write(big.data(), big.size()));
    EXPECT_EQ(buffer.size(), 3000u);
    EXPECT_GE(buffer.capacity(), 3000u);
    ASSERT_TRUE(buffer.seek(10));
    ASSERT_TRUE(buffer.write("abc", 3));
    EXPECT_EQ(buffer.position(), 13u);
    EXPECT_EQ(buffer.size(), 3000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()) + 9, 5), "xabcx");

    UBuffer copy(buffer);
    buffer.clear();
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(copy.size(), 3000u);
    EXPECT_EQ(copy.data()[11], 'b');
}
