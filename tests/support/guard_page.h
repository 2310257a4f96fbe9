// Guard pages: a readable page followed by an unreadable one, for showing
// that a routine never reads past a point (place the data so it ends at
// end()), and a buffer of exactly n words between guards, for showing that
// a routine stays inside the scratch it asks for.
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

// guarded_words: exactly n words of T ending at an unreadable page, after a
// canary that runs back to another unreadable page. Touching a word past the
// end faults; writing before the start spoils the canary.
template <class T>
class guarded_words {
public:
    explicit guarded_words(size_t n) : n_(n)
    {
        const size_t wanted_bytes = n * sizeof(T) + 64;  // at least 64 canary bytes
        pages_ = (wanted_bytes + page_ - 1) / page_;
        void* p = mmap(nullptr, (pages_ + 2) * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        EXPECT_NE(p, MAP_FAILED);
        base_ = static_cast<uint8_t*>(p);
        EXPECT_EQ(mprotect(base_, page_, PROT_NONE), 0);
        EXPECT_EQ(mprotect(base_ + (pages_ + 1) * page_, page_, PROT_NONE), 0);
        for (uint8_t* c = base_ + page_; c < canary_end(); c++)
            *c = kCanary;
    }
    ~guarded_words() { munmap(base_, (pages_ + 2) * page_); }
    guarded_words(const guarded_words&) = delete;
    guarded_words& operator=(const guarded_words&) = delete;

    T* data() const { return reinterpret_cast<T*>(canary_end()); }
    size_t size() const { return n_; }
    // Whether every byte before data() still holds the canary.
    bool canary_intact() const
    {
        for (const uint8_t* c = base_ + page_; c < canary_end(); c++)
            if (*c != kCanary)
                return false;
        return true;
    }

private:
    static constexpr uint8_t kCanary = 0xA5;
    uint8_t* canary_end() const { return base_ + (pages_ + 1) * page_ - n_ * sizeof(T); }
    size_t page_ = size_t(sysconf(_SC_PAGESIZE));
    size_t n_, pages_ = 0;
    uint8_t* base_ = nullptr;
};

}  // namespace tarn_test
