// Searching dead stack for secrets: the stack below the caller is cleared,
// the code under test runs there, and its dead frames are searched for
// 16-byte pieces of what it computed.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace tarn_test {

constexpr size_t stack_span = 64 * 1024;
// For code whose frames reach deeper (the RSA exponentiations keep 160 KiB
// of tables on the stack).
constexpr size_t deep_stack_span = 512 * 1024;

template <size_t Span = stack_span>
[[gnu::noinline]] inline void clear_stack()
{
    uint8_t area[Span];
    memset(area, 0, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}

// Runs f at least 1 KiB below the caller's frame, out of reach of the
// search's own frame.
[[gnu::noinline]] inline void run_below(void (*f)())
{
    uint8_t gap[1024];
    asm volatile("" : : "r"(gap) : "memory");
    f();
    asm volatile("" : : "r"(gap) : "memory");
}

// Which needle (1-based) has its first 16 bytes in the stack below this
// frame (the frames run_below() used); 0 when none. Reads dead stack: not a
// C++ object, so no sanitizer.
template <size_t Span = stack_span>
[[gnu::noinline, gnu::no_sanitize_address]] inline int
stack_holds(const std::vector<std::vector<uint8_t>>& needles)
{
    const volatile uint8_t* top = static_cast<const uint8_t*>(__builtin_frame_address(0)) - 256;
    const volatile uint8_t* low = top - (Span - 1024);
    for (size_t k = 0; k < needles.size(); k++) {
        const uint8_t* n = needles[k].data();
        for (const volatile uint8_t* p = low; p < top - 16; p++) {
            int same = 1;
            for (int j = 0; j < 16 && same; j++)
                same = p[j] == n[j];
            if (same)
                return int(k) + 1;
        }
    }
    return 0;
}

}  // namespace tarn_test


namespace tarn_test {

// A 4- or 8-byte word a kernel computed from a secret (a schedule word,
// W[t] + K[t], a chaining-state word, a lane), as it would sit in a
// register; the search takes it in either byte order.
struct stack_word {
    uint64_t value;
    unsigned size;  // 4 or 8
};

// add_words: the n bytes at p as words of `size` bytes, appended to out;
// zero words are left out (cleared stack is zero).
inline void add_words(std::vector<stack_word>& out, const void* p, size_t n, unsigned size)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i + size <= n; i += size) {
        uint64_t v = 0;
        memcpy(&v, b + i, size);
        if (v)
            out.push_back({v, size});
    }
}

struct word_hit {
    size_t needle;  // index into the needles
    size_t depth;   // bytes below the searching frame
};

// The needles as the search below looks them up (each in either byte
// order), which may be built before the code under test runs.
struct word_lookup {
    std::unordered_map<uint64_t, size_t> by4, by8;  // either byte order -> needle index
    size_t count;

    explicit word_lookup(const std::vector<stack_word>& needles) : count(needles.size())
    {
        for (size_t k = 0; k < needles.size(); k++) {
            auto& m = needles[k].size == 4 ? by4 : by8;
            const uint64_t v = needles[k].value;
            const uint64_t swapped = needles[k].size == 4 ? __builtin_bswap32(uint32_t(v)) : __builtin_bswap64(v);
            m.emplace(v, k);
            m.emplace(swapped, k);
        }
    }
};

// dead_stack_copy: the dead stack below the calling frame (less 256
// bytes), copied into a buffer of its own before anything is called, since
// the callees' frames lie in it; low is the address of its first byte.
template <size_t Span>
[[gnu::always_inline, gnu::no_sanitize_address]] inline const uint8_t* dead_stack_copy(uintptr_t& low)
{
    static uint8_t copy[Span - 1024];
    const volatile uint8_t* top = static_cast<const uint8_t*>(__builtin_frame_address(0)) - 256;
    const volatile uint8_t* from = top - (Span - 1024);
    for (size_t i = 0; i < Span - 1024; i++)
        copy[i] = from[i];
    low = reinterpret_cast<uintptr_t>(from);
    return copy;
}

// search_copy: the needles found in a copy of n bytes of stack that started
// at address low (so alignment is the stack's), each once, with its depth
// below the copy's end.
inline std::vector<word_hit> search_copy(const uint8_t* copy, size_t n, uintptr_t low, const word_lookup& needles,
                                         bool any_offset)
{
    std::vector<bool> found(needles.count);
    std::vector<word_hit> hits;
    for (size_t i = n - 8 + 1; i-- > 0;) {
        uint64_t w;
        memcpy(&w, copy + i, 8);
        auto look = [&](const std::unordered_map<uint64_t, size_t>& m, uint64_t v) {
            if (auto it = m.find(v); it != m.end() && !found[it->second]) {
                found[it->second] = true;
                hits.push_back({it->second, n - i});
            }
        };
        if (any_offset || (low + i) % 8 == 0)
            look(needles.by8, w);
        if (any_offset || (low + i) % 4 == 0)
            look(needles.by4, w & 0xffffffffu);
    }
    return hits;
}

// stack_word_hits: every needle found in the dead stack below this frame
// (the frames run_below() used), in either byte order, at its natural
// alignment or, with any_offset, at any byte; each needle once, with the
// shallowest place it was found.
template <size_t Span = stack_span>
[[gnu::noinline, gnu::no_sanitize_address]] inline std::vector<word_hit>
stack_word_hits(const word_lookup& needles, bool any_offset = false)
{
    uintptr_t low;
    const uint8_t* copy = dead_stack_copy<Span>(low);
    return search_copy(copy, Span - 1024, low, needles, any_offset);
}

template <size_t Span = stack_span>
[[gnu::noinline, gnu::no_sanitize_address]] inline std::vector<word_hit>
stack_word_hits(const std::vector<stack_word>& needles, bool any_offset = false)
{
    uintptr_t low;
    const uint8_t* copy = dead_stack_copy<Span>(low);
    return search_copy(copy, Span - 1024, low, word_lookup(needles), any_offset);
}

// The hits of a search with a planted control word: whether the control
// was found, how many other needles were, and the first `most` of those
// described ("\n  <what>, <depth> bytes down").
struct hit_report {
    bool control_found = false;
    size_t count = 0;
    std::string text;
};

template <class Describe>
hit_report report_hits(const std::vector<word_hit>& hits, size_t control, Describe describe, size_t most = 12)
{
    hit_report r;
    for (const word_hit& h : hits) {
        if (h.needle == control)
            r.control_found = true;
        else if (r.count++ < most)
            r.text += "\n  " + std::string(describe(h.needle)) + ", " + std::to_string(h.depth) + " bytes down";
    }
    return r;
}

}  // namespace tarn_test
