// A test fixture that gives each test a director configured as it asks, and restores the
// defaults afterwards.
#ifndef QUIVEN_TESTS_CACHE_CACHE_FIXTURE_H
#define QUIVEN_TESTS_CACHE_CACHE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cache/cached_file_image_director.h"

class CacheTest : public ::testing::Test {
public:
    static vigra::CachedFileImageDirector& director() { return vigra::CachedFileImageDirector::instance(); }

    // Block size and budget in bytes; only valid while no image exists.
    static void configure(std::int32_t blockSize, std::int64_t allocation) {
        director().setBlockSize(blockSize);
        director().setAllocation(allocation);
        director().resetCacheMisses();
    }

protected:
    void SetUp() override { configure(vigra::CachedFileImageDirector::defaultBlockSize, vigra::CachedFileImageDirector::defaultAllocation); }
    void TearDown() override {
        ASSERT_TRUE(director().imageList().empty()) << "a test left an image behind";
        EXPECT_EQ(director().freeBlocks(), director().managedBlocks());
        EXPECT_EQ(director().overBudgetBlocks(), 0);
        configure(vigra::CachedFileImageDirector::defaultBlockSize, vigra::CachedFileImageDirector::defaultAllocation);
    }
};

#endif
