#include "program_allocator/program_allocator.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef NORVEX_PROGRAM_ALLOCATOR_MIMALLOC
#include <mimalloc.h>
#endif

namespace norvex::memory {
namespace {

#ifdef NORVEX_PROGRAM_ALLOCATOR_MIMALLOC

// The allocator is swapped at dynamic linking: every way a block reaches
// the program must come from mimalloc, the C library's own calls included,
// or a block would be freed by an allocator that did not make it.
TEST(ProgramAllocator, EveryBlockOfTheProgramComesFromMimalloc) {
    EXPECT_EQ(program_allocator(), "mimalloc");

    std::unique_ptr<void, decltype(&std::free)> small(std::malloc(24), &std::free);
    std::unique_ptr<void, decltype(&std::free)> zeroed(std::calloc(100, 8), &std::free);
    std::unique_ptr<char, decltype(&std::free)> copied(strdup("a text the C library copies"), &std::free);
    std::unique_ptr<void, decltype(&std::free)> large(std::malloc(64 << 20), &std::free);
    void* grown = std::realloc(std::malloc(16), 1 << 20);
    std::unique_ptr<void, decltype(&std::free)> regrown(grown, &std::free);
    const std::string text(1000, 'x');
    const std::vector<int> numbers(100000, 7);
    const auto object = std::make_unique<std::string>("an object made by new");

    const void* blocks[] = {small.get(),   zeroed.get(), copied.get(),   large.get(),
                            regrown.get(), text.data(),  numbers.data(), object.get()};
    for (const void* block : blocks) {
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(mi_is_in_heap_region(block)) << block;
    }
    // The HTTP layer wipes curl's blocks by their usable size: the size must
    // be the allocator's own.
    EXPECT_EQ(malloc_usable_size(small.get()), mi_usable_size(small.get()));
    EXPECT_GE(malloc_usable_size(copied.get()), std::strlen(copied.get()) + 1);
    // A block from outside the heap is told apart.
    static const int outside = 0;
    EXPECT_FALSE(mi_is_in_heap_region(&outside));
}

#else

TEST(ProgramAllocator, TheCLibrarysWhereMimallocIsNotLinked) { EXPECT_EQ(program_allocator(), "glibc"); }

#endif

}  // namespace
}  // namespace norvex::memory
