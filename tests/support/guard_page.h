// A readable page followed by an unreadable one, for showing that a routine
// never reads past a point: place the data so it ends at end().
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace tarn_test {

struct guarded_page {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    uint8_t* base = nullptr;
    guarded_page()
    {
        void* p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(p, MAP_FAILED);
        base = static_cast<uint8_t*>(p);
        EXPECT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    }
    ~guarded_page() { munmap(base, 2 * page); }
    guarded_page(const guarded_page&) = delete;
    guarded_page& operator=(const guarded_page&) = delete;
    // The first unreadable byte.
    uint8_t* end() const { return base + page; }
};

}  // namespace tarn_test
