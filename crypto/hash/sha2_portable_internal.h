// The portable SHA-2 compression, one body for SHA-256 and SHA-512: they
// differ only in word size, round count, sigma functions and constants,
// which a traits record T supplies (word, rounds, block_size, load,
// big_sigma0/1, small_sigma0/1, k, and frame_bound, the stack compress
// zeroes). Included by sha256.cpp and sha512.cpp only, so it is compiled
// without any wider instruction set.
#pragma once

#include "crypto/hash/internal.h"
#include "crypto/runtime/buffer.h"

#include <utility>

namespace sha2_portable {

// Round t on the rotating names a..h; the schedule lives in a 16-word ring.
// t is a template argument so that every index and the first-16 test fold.
template <class T, int t>
[[gnu::always_inline]] inline void round(typename T::word a, typename T::word b, typename T::word c,
                                         typename T::word& d, typename T::word e, typename T::word f,
                                         typename T::word g, typename T::word& h,
                                         typename T::word w[16], const uint8_t* p) noexcept
{
    using W = typename T::word;
    W wt;
    if constexpr (t < 16)
        wt = w[t] = T::load(p + sizeof(W) * t);
    else
        wt = w[t & 15] += T::small_sigma1(w[(t - 2) & 15]) + w[(t - 7) & 15] +
                          T::small_sigma0(w[(t - 15) & 15]);
    W t1 = h + T::big_sigma1(e) + (g ^ (e & (f ^ g))) + T::k[t] + wt;
    W t2 = T::big_sigma0(a) + ((a & b) | (c & (a | b)));
    d += t1;
    h = t1 + t2;
}

// Eight rounds, after which the names are back in place.
template <class T, int t>
[[gnu::always_inline]] inline void eight(typename T::word& a, typename T::word& b, typename T::word& c,
                                         typename T::word& d, typename T::word& e, typename T::word& f,
                                         typename T::word& g, typename T::word& h,
                                         typename T::word w[16], const uint8_t* p) noexcept
{
    round<T, t + 0>(a, b, c, d, e, f, g, h, w, p);
    round<T, t + 1>(h, a, b, c, d, e, f, g, w, p);
    round<T, t + 2>(g, h, a, b, c, d, e, f, w, p);
    round<T, t + 3>(f, g, h, a, b, c, d, e, w, p);
    round<T, t + 4>(e, f, g, h, a, b, c, d, w, p);
    round<T, t + 5>(d, e, f, g, h, a, b, c, w, p);
    round<T, t + 6>(c, d, e, f, g, h, a, b, w, p);
    round<T, t + 7>(b, c, d, e, f, g, h, a, w, p);
}

template <class T, int... G>
[[gnu::always_inline]] inline void all_rounds(typename T::word state[8], const uint8_t* p,
                                              std::integer_sequence<int, G...>) noexcept
{
    using W = typename T::word;
    W w[16];
    W a = state[0], b = state[1], c = state[2], d = state[3];
    W e = state[4], f = state[5], g = state[6], h = state[7];
    (eight<T, 8 * G>(a, b, c, d, e, f, g, h, w, p), ...);
    sha2_add_state(state, a, b, c, d, e, f, g, h);
}

template <class T>
[[gnu::noinline]] void compress_blocks(typename T::word state[8], const uint8_t* p,
                                       uint32_t nblocks) noexcept
{
    for (; nblocks; --nblocks, p += T::block_size)
        all_rounds<T>(state, p, std::make_integer_sequence<int, T::rounds / 8>());
}

// compress_blocks leaves the schedule ring and the working variables (the
// message, the key pads under HMAC, the chaining state) that the compiler
// spilled in its frame: at most T::frame_bound bytes below this function's
// stack pointer, which are zeroed once per call.
template <class T>
inline void compress(typename T::word state[8], const uint8_t* p, uint32_t nblocks) noexcept
{
    compress_blocks<T>(state, p, nblocks);
    stack_wipe(T::frame_bound);
}

}  // namespace sha2_portable
