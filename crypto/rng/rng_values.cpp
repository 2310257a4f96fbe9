// Random values over a generator: integers, bounded draws, fills, strings and
// shuffles. Every bounded value rejects draws below 2^(8w) mod m and reduces
// the rest mod m; rejected draws are discarded, so only their count leaks.
#include "crypto/rng/internal.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <type_traits>

namespace {

// Little-endian draw of sizeof(U) bytes through the buffer.
template <class U>
U draw(rng_context* ctx)
{
    uint8_t b[sizeof(U)];
    rng_ctx_bytes(ctx, b, sizeof b);
    U v = 0;
    // Starting from the last byte makes b[0] the lowest: bytes 0x34, 0x12 give 0x1234 on any host.
    for (size_t i = sizeof(U); i-- > 0;)
        v = U(v << 8 | b[i]);
    return v;
}

// Uniform in [lo, hi], lo <= hi.
template <class U>
U range(rng_context* ctx, U lo, U hi)
{
    // The size wraps to 0 exactly when the range covers the whole type, as for 0..255 in 8 bits.
    // Any draw is then valid, and the modulo below would divide by zero.
    U m = U(hi - lo + 1);
    if (m == 0)
        return draw<U>(ctx);
    // For 8 bits and m = 10, ~m + 1 is 246 and 246 % 10 is 6, the same as 256 % 10.
    U t = U(U(~m) + 1) % m;  // 2^N mod m in N-bit arithmetic
    U u;
    // With t = 6 the draws 6..255 are kept. That is 250 values, 25 for each remainder, so no
    // result is favoured.
    do
        u = draw<U>(ctx);
    while (u < t);
    return U(lo + u % m);
}

// Takes the bounds in either order, and equal bounds return without consuming any random bytes.
template <class T>
T uniform(rng_context* ctx, T a, T b)
{
    using U = std::make_unsigned_t<T>;
    if (a == b)
        return a;
    T l = a < b ? a : b, h = a < b ? b : a;
    // Signed spans are computed in the unsigned type, where wrapping is defined. For int8_t -100
    // and 100 the span is 100 - 156 = 200 modulo 256; an offset of 150 gives 156 + 150 = 50 modulo
    // 256, which is -100 + 150.
    if constexpr (std::is_signed_v<T>)
        return T(U(U(l) + range<U>(ctx, 0, U(U(h) - U(l)))));
    else
        return range<U>(ctx, l, h);
}

// Draws of 1, 2 or 4 bytes from 64-byte batches of a source. A draw that
// does not fit in what is left of the batch starts a new one.
struct batch_reader {
    rng_context* ctx;
    rng_byte_source* source;
    uint8_t batch[64];
    // Starting at the end marks the batch as empty, so the source is not called until the first
    // draw.
    uint32_t pos = 64;

    batch_reader(rng_context* c, rng_byte_source* s) : ctx(c), source(s) {}
    // Unused and already used bytes alike are wiped when the reader goes out of scope.
    ~batch_reader() { mem_wipe(batch, sizeof batch); }

    uint32_t next(uint32_t w)
    {
        // With pos at 63, a 2-byte draw drops the last byte and fetches 64 new ones, so a value
        // never straddles two batches.
        if (64 - pos < w) {
            source(ctx, batch, 64);
            pos = 0;
        }
        // The bytes are read as a little-endian number, as in draw.
        uint32_t v = 0;
        for (uint32_t i = w; i-- > 0;)
            v = v << 8 | batch[pos + i];
        pos += w;
        return v;
    }

    // Uniform in [0, m), m >= 1, with w-byte draws.
    uint32_t below(uint32_t m, uint32_t w)
    {
        // m must not exceed 2^(8w). With m = 300 and w = 1 the threshold would be 256, above any
        // byte, and the loop would never end. Callers get a fitting w from width_for. The 4-byte
        // case finds 2^32 mod m in 32-bit arithmetic.
        uint32_t t = w == 4 ? (0u - m) % m : uint32_t((1ull << (8 * w)) % m);
        for (;;) {
            uint32_t u = next(w);
            // For m = 100 and one-byte draws t is 56, so 56..255 pass: 200 values, two for each
            // result.
            if (u >= t)
                return u % m;
        }
    }
};

// Gives the fewest bytes whose range covers n: 255 needs 1, 256 needs 2 and 65536 needs 4. Choices
// above UINT32_MAX do not fit a draw, so callers must keep n within 32 bits.
uint32_t width_for(uint64_t n) { return n <= 255 ? 1 : n <= 65535 ? 2 : 4; }

void fill_alphabet_with(rng_context* ctx, uint8_t* out, uint32_t len, const uint8_t* alphabet,
                        uint32_t n, rng_byte_source* source)
{
    if (len == 0)
        return;
    // An empty alphabet fills with zero bytes and a single character is repeated; neither case
    // draws anything.
    if (n <= 1) {
        memset(out, n ? alphabet[0] : 0, len);
        return;
    }
    // Even a short fill fetches a full 64-byte batch, so it advances the source further than len
    // suggests. A character listed twice in the alphabet is twice as likely.
    batch_reader r(ctx, source);
    uint32_t w = width_for(n);
    for (uint32_t i = 0; i < len; i++)
        out[i] = alphabet[r.below(n, w)];
}

// Size 0: nothing; size 1: the NUL only; else the parts, size - 1 characters
// from fill, the NUL.
template <class Fill>
void string_with(rng_context* ctx, char* out, uint32_t size, const byte_span* parts,
                 uint32_t count, Fill fill)
{
    if (size == 0)
        return;
    // With room for the NUL alone the input is not mixed in and the generator stays as it was.
    if (size > 1) {
        rng_ctx_add_input(ctx, parts, count);
        fill(reinterpret_cast<uint8_t*>(out), size - 1);
    }
    out[size - 1] = 0;
}

// Walks the classes to the character at union index u.
struct class_pick {
    uint32_t cls;
    uint32_t index;
};
// With lens 3, 0, 5 and u = 4, the first class leaves 1, the empty class is passed over, and the
// result is class 2, index 1. There is no bound on c, so u must be below the sum of lens.
class_pick locate(const uint32_t* lens, uint32_t u)
{
    uint32_t c = 0;
    while (u >= lens[c])
        u -= lens[c++];
    return {c, u};
}

void free_wiped(void* p, size_t n)
{
    // A null pointer is ignored. Otherwise the n bytes are cleared before the block goes back to
    // the heap.
    if (p) {
        mem_wipe(p, n);
        free(p);
    }
}

// Validation of the distinct and repeating forms; n = size - 1. Lengths go
// to lens; sums are 64-bit so no count wraps.
bool classes_valid(const rng_char_class* classes, uint32_t count, uint32_t n, uint32_t* lens,
                   bool unique, uint64_t* total_out, uint64_t* sum_min_out)
{
    uint64_t total = 0, sum_min = 0;
    for (uint32_t i = 0; i < count; i++) {
        size_t len = strlen(classes[i].chars);
        // Lengths are kept in 32 bits, so a longer class is refused rather than cut.
        if (len > UINT32_MAX)
            return false;
        lens[i] = uint32_t(len);
        // Without repeats, a class must hold at least min_count characters. With repeats, one
        // character can meet any minimum, so just an empty class with a minimum fails.
        if (unique ? len < classes[i].min_count : (len == 0 && classes[i].min_count > 0))
            return false;
        total += len;
        sum_min += classes[i].min_count;
    }
    *total_out = total;
    *sum_min_out = sum_min;
    // Draws over the union take a 32-bit bound, hence the limit on total. The string must also
    // have room for all the minimums together.
    if (total > UINT32_MAX || n < sum_min)
        return false;
    // Without repeats the string can't be longer than all classes together: classes of 3 and 5
    // characters allow at most 8. With repeats one character in total is enough, but it is
    // required even for an empty string.
    return unique ? n <= total : total > 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Integers
// ---------------------------------------------------------------------------

#define RNG_INT_FORMS(T, S)                                                               \
    T rng_ctx_##S(rng_context* ctx) noexcept                                              \
    {                                                                                     \
        return T(draw<std::make_unsigned_t<T>>(ctx));                                    \
    }                                                                                     \
    T rng_##S() noexcept                                                                  \
    {                                                                                     \
        return rng_with_global(T(0), [](rng_context* g) { return rng_ctx_##S(g); });   \
    }                                                                                     \
    T rng_ctx_uniform_##S(rng_context* ctx, T a, T b) noexcept                            \
    {                                                                                     \
        return uniform<T>(ctx, a, b);                                                     \
    }                                                                                     \
    T rng_uniform_##S(T a, T b) noexcept                                                  \
    {                                                                                     \
        return rng_with_global(T(0), [=](rng_context* g) { return uniform<T>(g, a, b); }); \
    }

namespace {

// Global form of an explicit operation without a result: 1, or 0 with EIO.
template <class F>
int with_global_void(F f)
{
    return rng_with_global(0, [&](rng_context* g) {
        f(g);
        return 1;
    });
}

}  // namespace

// Each line expands to four functions, here rng_ctx_u8, rng_u8, rng_ctx_uniform_u8 and
// rng_uniform_u8. Signed types draw the unsigned type of the same width and convert it.
RNG_INT_FORMS(uint8_t, u8)
RNG_INT_FORMS(int8_t, i8)
RNG_INT_FORMS(uint16_t, u16)
RNG_INT_FORMS(int16_t, i16)
RNG_INT_FORMS(uint32_t, u32)
RNG_INT_FORMS(int32_t, i32)
RNG_INT_FORMS(uint64_t, u64)
RNG_INT_FORMS(int64_t, i64)

uint8_t rng_ctx_range_u8(rng_context* ctx, uint8_t lo, uint8_t hi) noexcept
{
    // Unlike the uniform forms, the range forms do not swap their bounds, so callers must pass lo
    // <= hi. With lo = 10 and hi = 5, m wraps to 252 and results run from 10 through 255 and on to
    // 5.
    return range<uint8_t>(ctx, lo, hi);
}
uint16_t rng_ctx_range_u16(rng_context* ctx, uint16_t lo, uint16_t hi) noexcept
{
    return range<uint16_t>(ctx, lo, hi);
}
uint32_t rng_ctx_range_u32(rng_context* ctx, uint32_t lo, uint32_t hi) noexcept
{
    return range<uint32_t>(ctx, lo, hi);
}
uint64_t rng_ctx_range_u64(rng_context* ctx, uint64_t lo, uint64_t hi) noexcept
{
    return range<uint64_t>(ctx, lo, hi);
}

// ---------------------------------------------------------------------------
// Fills
// ---------------------------------------------------------------------------

void rng_fill_range_with(rng_context* ctx, uint8_t* out, uint32_t len, uint8_t lo, uint8_t hi,
                         rng_byte_source* source) noexcept
{
    if (len == 0)
        return;
    if (lo > hi) {
        uint8_t t = lo;
        lo = hi;
        hi = t;
    }
    if (lo == hi) {
        memset(out, lo, len);
        return;
    }
    // The whole byte range needs no rejection, so the source writes straight to out.
    if (lo == 0 && hi == 255) {
        source(ctx, out, len);
        return;
    }
    // For '0'..'9' m is 10 and t is 6, so bytes 6..255 are kept. The full range was handled above,
    // so m stays between 2 and 255.
    uint32_t m = hi - lo + 1u, t = 256 % m;
    uint8_t batch[64];
    for (uint32_t i = 0; i < len;) {
        // Each pass fetches 64 bytes however few are still needed. Rejected bytes do not advance
        // i, so the outer loop runs until len bytes are written.
        source(ctx, batch, sizeof batch);
        for (uint32_t j = 0; j < sizeof batch && i < len; j++)
            if (batch[j] >= t)
                out[i++] = uint8_t(lo + batch[j] % m);
    }
    mem_wipe(batch, sizeof batch);
}

void rng_ctx_fill_range_core(rng_context* ctx, uint8_t* out, uint32_t len, uint8_t lo,
                             uint8_t hi) noexcept
{
    // Draws directly from the cipher, past the output buffer. The forms with input rely on this,
    // because buffered bytes may predate their input.
    rng_fill_range_with(ctx, out, len, lo, hi, rng_ctx_generate_cb);
}

void rng_ctx_fill_range(rng_context* ctx, uint8_t* out, uint32_t len, uint8_t lo,
                        uint8_t hi) noexcept
{
    // Draws through the output buffer, which suits small fills with no input to take into account.
    rng_fill_range_with(ctx, out, len, lo, hi, rng_ctx_bytes_cb);
}

void rng_ctx_fill_range_with_input(rng_context* ctx, uint8_t* out, uint32_t len,
                                   const byte_span* parts, uint32_t count, uint8_t lo,
                                   uint8_t hi) noexcept
{
    // The input must be mixed in before the fill starts, or it would not affect these bytes. It is
    // mixed in even when len is 0.
    rng_ctx_add_input(ctx, parts, count);
    rng_ctx_fill_range_core(ctx, out, len, lo, hi);
}

void rng_ctx_fill_range_with_data(rng_context* ctx, uint8_t* out, uint32_t len, const void* data,
                                  uint32_t data_len, uint8_t lo, uint8_t hi) noexcept
{
    byte_span part = {data, data_len};
    rng_ctx_fill_range_with_input(ctx, out, len, &part, 1, lo, hi);
}

int rng_fill_range(uint8_t* out, uint32_t len, uint8_t lo, uint8_t hi) noexcept
{
    return with_global_void([&](rng_context* g) { rng_ctx_fill_range(g, out, len, lo, hi); });
}

int rng_fill_range_with_input(uint8_t* out, uint32_t len, const byte_span* parts, uint32_t count,
                              uint8_t lo, uint8_t hi) noexcept
{
    return with_global_void(
        [&](rng_context* g) { rng_ctx_fill_range_with_input(g, out, len, parts, count, lo, hi); });
}

int rng_fill_range_with_data(uint8_t* out, uint32_t len, const void* data, uint32_t data_len,
                             uint8_t lo, uint8_t hi) noexcept
{
    // The span only points at the caller's data, which must stay valid until the call returns.
    byte_span part = {data, data_len};
    return rng_fill_range_with_input(out, len, &part, 1, lo, hi);
}

void rng_ctx_fill_alphabet(rng_context* ctx, uint8_t* out, uint32_t len, const uint8_t* alphabet,
                           uint32_t n) noexcept
{
    fill_alphabet_with(ctx, out, len, alphabet, n, rng_ctx_bytes_cb);
}

void rng_ctx_fill_alphabet_with_input(rng_context* ctx, uint8_t* out, uint32_t len,
                                      const byte_span* parts, uint32_t count,
                                      const uint8_t* alphabet, uint32_t n) noexcept
{
    rng_ctx_add_input(ctx, parts, count);
    // As with ranges, the fill after added input uses the generating source and not the buffered
    // one.
    fill_alphabet_with(ctx, out, len, alphabet, n, rng_ctx_generate_cb);
}

void rng_ctx_fill_alphabet_with_data(rng_context* ctx, uint8_t* out, uint32_t len,
                                     const void* data, uint32_t data_len,
                                     const uint8_t* alphabet, uint32_t n) noexcept
{
    byte_span part = {data, data_len};
    rng_ctx_fill_alphabet_with_input(ctx, out, len, &part, 1, alphabet, n);
}

int rng_fill_alphabet(uint8_t* out, uint32_t len, const uint8_t* alphabet, uint32_t n) noexcept
{
    return with_global_void([&](rng_context* g) { rng_ctx_fill_alphabet(g, out, len, alphabet, n); });
}

int rng_fill_alphabet_with_input(uint8_t* out, uint32_t len, const byte_span* parts,
                                 uint32_t count, const uint8_t* alphabet, uint32_t n) noexcept
{
    return with_global_void([&](rng_context* g) {
        rng_ctx_fill_alphabet_with_input(g, out, len, parts, count, alphabet, n);
    });
}

int rng_fill_alphabet_with_data(uint8_t* out, uint32_t len, const void* data, uint32_t data_len,
                                const uint8_t* alphabet, uint32_t n) noexcept
{
    byte_span part = {data, data_len};
    return rng_fill_alphabet_with_input(out, len, &part, 1, alphabet, n);
}

// ---------------------------------------------------------------------------
// Strings from a range or an alphabet
// ---------------------------------------------------------------------------

void rng_ctx_printable_string_with_input(rng_context* ctx, char* out, uint32_t size,
                                         const byte_span* parts, uint32_t count) noexcept
{
    // The range 0x21..0x7E is '!' to '~', 94 characters without the space. Of 256 byte values 68
    // are rejected, and the other 188 give two per character.
    string_with(ctx, out, size, parts, count, [ctx](uint8_t* p, uint32_t n) {
        rng_ctx_fill_range_core(ctx, p, n, 0x21, 0x7E);
    });
}

void rng_ctx_range_string_with_input(rng_context* ctx, char* out, uint32_t size,
                                     const byte_span* parts, uint32_t count, uint8_t lo,
                                     uint8_t hi) noexcept
{
    // Order the bounds first, then keep NUL out of the range.
    if (lo > hi) {
        uint8_t t = lo;
        lo = hi;
        hi = t;
    }
    // Raising lo before the swap would miss a zero passed as hi. Bounds 5 and 0 become 0..5 and
    // then 1..5.
    if (lo == 0)
        lo = 1;
    // This applies just when both bounds were 0; the string is then made of 0x01 characters.
    if (hi < lo)
        hi = lo;
    string_with(ctx, out, size, parts, count, [=](uint8_t* p, uint32_t n) {
        rng_ctx_fill_range_core(ctx, p, n, lo, hi);
    });
}

void rng_ctx_alphabet_string_with_input(rng_context* ctx, char* out, uint32_t size,
                                        const byte_span* parts, uint32_t count,
                                        const char* alphabet) noexcept
{
    string_with(ctx, out, size, parts, count, [=](uint8_t* p, uint32_t n) {
        // strlen leaves the terminator out of the alphabet, so no NUL is drawn. An empty alphabet
        // gives n = 0, and the output is then all zero bytes.
        fill_alphabet_with(ctx, p, n, reinterpret_cast<const uint8_t*>(alphabet),
                           uint32_t(strlen(alphabet)), rng_ctx_generate_cb);
    });
}

void rng_ctx_printable_string_with_data(rng_context* ctx, char* out, uint32_t size,
                                        const void* data, uint32_t data_len) noexcept
{
    byte_span part = {data, data_len};
    rng_ctx_printable_string_with_input(ctx, out, size, &part, 1);
}

void rng_ctx_range_string_with_data(rng_context* ctx, char* out, uint32_t size, const void* data,
                                    uint32_t data_len, uint8_t lo, uint8_t hi) noexcept
{
    byte_span part = {data, data_len};
    rng_ctx_range_string_with_input(ctx, out, size, &part, 1, lo, hi);
}

void rng_ctx_alphabet_string_with_data(rng_context* ctx, char* out, uint32_t size,
                                       const void* data, uint32_t data_len,
                                       const char* alphabet) noexcept
{
    byte_span part = {data, data_len};
    rng_ctx_alphabet_string_with_input(ctx, out, size, &part, 1, alphabet);
}

int rng_printable_string_with_input(char* out, uint32_t size, const byte_span* parts,
                                    uint32_t count) noexcept
{
    return with_global_void(
        [&](rng_context* g) { rng_ctx_printable_string_with_input(g, out, size, parts, count); });
}

int rng_range_string_with_input(char* out, uint32_t size, const byte_span* parts, uint32_t count,
                                uint8_t lo, uint8_t hi) noexcept
{
    return with_global_void([&](rng_context* g) {
        rng_ctx_range_string_with_input(g, out, size, parts, count, lo, hi);
    });
}

int rng_alphabet_string_with_input(char* out, uint32_t size, const byte_span* parts,
                                   uint32_t count, const char* alphabet) noexcept
{
    // The input mixing and the fill run in one callback on the same generator, so the characters
    // come from the state that took in this input.
    return with_global_void([&](rng_context* g) {
        rng_ctx_alphabet_string_with_input(g, out, size, parts, count, alphabet);
    });
}

int rng_printable_string_with_data(char* out, uint32_t size, const void* data,
                                   uint32_t data_len) noexcept
{
    byte_span part = {data, data_len};
    return rng_printable_string_with_input(out, size, &part, 1);
}

int rng_range_string_with_data(char* out, uint32_t size, const void* data, uint32_t data_len,
                               uint8_t lo, uint8_t hi) noexcept
{
    byte_span part = {data, data_len};
    return rng_range_string_with_input(out, size, &part, 1, lo, hi);
}

int rng_alphabet_string_with_data(char* out, uint32_t size, const void* data, uint32_t data_len,
                                  const char* alphabet) noexcept
{
    byte_span part = {data, data_len};
    return rng_alphabet_string_with_input(out, size, &part, 1, alphabet);
}

// ---------------------------------------------------------------------------
// Shuffles and class strings
// ---------------------------------------------------------------------------

void rng_shuffle_with(rng_context* ctx, void* base, uint32_t size, uint32_t count,
                      rng_byte_source* source) noexcept
{
    // Returning for count 0 also keeps count - 1 below from wrapping.
    if (size == 0 || count <= 1)
        return;
    uint8_t* p = static_cast<uint8_t*>(base);
    batch_reader r(ctx, source);
    uint32_t w = width_for(count);
    uint8_t tmp[64];  // swaps in pieces; holds class-string characters, so wiped
    for (uint32_t i = count - 1; i >= 1; i--) {
        // Walking down from the end, each place i takes a uniform pick from positions 0..i, itself
        // included. This gives every order the same chance; leaving out i would not.
        uint32_t j = r.below(i + 1, w);
        // Skipping j == i also keeps memcpy from being given overlapping ranges.
        if (j != i) {
            // The offsets are computed in size_t, since index times size can exceed 32 bits.
            uint8_t* a = p + size_t(i) * size;
            uint8_t* b = p + size_t(j) * size;
            for (uint32_t off = 0; off < size; off += sizeof tmp) {
                // An element of 100 bytes is swapped as a piece of 64 and one of 36.
                uint32_t n = size - off < sizeof tmp ? size - off : uint32_t(sizeof tmp);
                memcpy(tmp, a + off, n);
                memcpy(a + off, b + off, n);
                memcpy(b + off, tmp, n);
            }
        }
        // The next round draws below i, so the width can shrink as soon as i fits in fewer bytes.
        // For 300 elements draws take 2 bytes until i = 255 is done, then 1 byte.
        if (w > width_for(i))
            w = width_for(i);
    }
    mem_wipe(tmp, sizeof tmp);
}

void rng_ctx_shuffle(rng_context* ctx, void* base, uint32_t size, uint32_t count) noexcept
{
    // The public shuffles draw through the buffer, while the class strings pass the generating
    // source.
    rng_shuffle_with(ctx, base, size, count, rng_ctx_bytes_cb);
}

int rng_shuffle(void* base, uint32_t size, uint32_t count) noexcept
{
    return with_global_void([&](rng_context* g) { rng_ctx_shuffle(g, base, size, count); });
}

int rng_ctx_class_string(rng_context* ctx, char* out, uint32_t size,
                         const rng_char_class* classes, uint32_t count) noexcept
{
    // A zero size fails without setting errno, as there is no room even for the NUL.
    if (size == 0)
        return 0;
    if (count == 0) {
        errno = EINVAL;
        return 0;
    }
    uint32_t* lens = static_cast<uint32_t*>(mem_alloc_array(count, sizeof(uint32_t)));
    if (!lens)
        return 0;
    uint32_t n = size - 1;
    uint64_t total, sum_min;
    // Validation comes before the first write, so a refused request leaves out unchanged.
    if (!classes_valid(classes, count, n, lens, false, &total, &sum_min)) {
        free(lens);
        errno = EINVAL;
        return 0;
    }
    out[n] = 0;
    uint32_t at = 0;
    // First pass: each class contributes its min_count characters, placed at the front in class
    // order.
    for (uint32_t c = 0; c < count; c++) {
        const char* chars = classes[c].chars;
        if (classes[c].min_count == 0)
            continue;
        // A class of one character leaves nothing to choose, so no random bytes are spent on it.
        if (lens[c] == 1) {
            memset(out + at, chars[0], classes[c].min_count);
            at += classes[c].min_count;
            continue;
        }
        batch_reader r(ctx, rng_ctx_generate_cb);
        uint32_t w = width_for(lens[c]);
        for (uint32_t k = 0; k < classes[c].min_count; k++)
            out[at++] = chars[r.below(lens[c], w)];
    }
    if (at < n) {
        batch_reader r(ctx, rng_ctx_generate_cb);
        uint32_t w = width_for(total);
        while (at < n) {
            // The remaining places draw from all classes joined, so a class is picked in
            // proportion to its length. With lengths 3 and 8, the first class has 3 chances in 11.
            class_pick pick = locate(lens, r.below(uint32_t(total), w));
            out[at++] = classes[pick.cls].chars[pick.index];
        }
    }
    // Without the shuffle the required characters would always stand at the front, in class order.
    // The NUL at out[n] is outside the shuffled part.
    rng_shuffle_with(ctx, out, 1, n, rng_ctx_generate_cb);
    free(lens);
    return 1;
}

int rng_ctx_class_string_unique(rng_context* ctx, char* out, uint32_t size,
                                const rng_char_class* classes, uint32_t count) noexcept
{
    if (size == 0)
        return 0;
    uint32_t n = size - 1;
    // Unlike the repeating form, no classes at all is accepted here when the string is to be
    // empty.
    if (count == 0) {
        if (n != 0) {
            errno = EINVAL;
            return 0;
        }
        out[0] = 0;
        return 1;
    }
    // One block: the class lengths, then each class's remaining characters.
    uint32_t* lens = static_cast<uint32_t*>(mem_alloc_array(count, sizeof(uint32_t)));
    if (!lens)
        return 0;
    uint64_t total, sum_min;
    if (!classes_valid(classes, count, n, lens, true, &total, &sum_min)) {
        free(lens);
        errno = EINVAL;
        return 0;
    }
    // The offsets come first in the block, where malloc's alignment suits uint32_t; the characters
    // need none and follow.
    size_t work_size = size_t(total) + count * sizeof(uint32_t);
    uint8_t* work = static_cast<uint8_t*>(malloc(work_size ? work_size : 1));
    if (!work) {
        free(lens);
        return 0;
    }
    uint32_t* start = reinterpret_cast<uint32_t*>(work);
    char* chars = reinterpret_cast<char*>(work + count * sizeof(uint32_t));
    // For lengths 3 and 5 the offsets are 0 and 3. They stay fixed while lens shrinks, so the live
    // characters of class c are the first lens[c] from start[c].
    for (uint32_t c = 0, off = 0; c < count; off += lens[c++]) {
        start[c] = off;
        memcpy(chars + off, classes[c].chars, lens[c]);
    }
    // Removes character i of class c (the rest move down).
    auto take = [&](uint32_t c, uint32_t i) {
        char* cls = chars + start[c];
        char ch = cls[i];
        // Taking index 1 from "abcd" returns 'b' and leaves "acd" with length 3. For the last
        // character the move length is 0. Positions are used up, not values, so a character listed
        // twice can appear twice.
        memmove(cls + i, cls + i + 1, lens[c] - i - 1);
        lens[c]--;
        return ch;
    };

    out[n] = 0;
    uint32_t at = 0;
    batch_reader r(ctx, rng_ctx_generate_cb);
    for (uint32_t c = 0; c < count; c++) {
        // The width from the starting length stays valid because the length just falls. min_count
        // is at most that length, so the bound given to below never reaches 0.
        uint32_t w = width_for(lens[c]);
        for (uint32_t k = 0; k < classes[c].min_count; k++)
            out[at++] = take(c, r.below(lens[c], w));
    }
    // This equals the sum of the shortened lens, as the minimum pass removed exactly sum_min
    // characters.
    uint32_t left = uint32_t(total - sum_min);
    uint32_t w = width_for(left);
    while (at < n) {
        class_pick pick = locate(lens, r.below(left, w));
        out[at++] = take(pick.cls, pick.index);
        // left must fall together with the length that take reduces, or locate could walk past the
        // last class. As n <= total, left is at least 1 whenever the loop body runs.
        left--;
    }
    // Mixes the required characters in with the rest, as in the repeating form.
    rng_shuffle_with(ctx, out, 1, n, rng_ctx_generate_cb);
    // What remains in work shows which characters were not picked, so it is wiped before it is
    // freed.
    free_wiped(work, work_size);
    free(lens);
    return 1;
}

// The input is mixed in before the arguments are checked, so a call refused for its size or
// classes has still changed the generator's state.
#define RNG_CLASS_FORMS(NAME)                                                                   \
    int rng_ctx_##NAME##_with_input(rng_context* ctx, char* out, uint32_t size,                 \
                                    const byte_span* parts, uint32_t part_count,                \
                                    const rng_char_class* classes, uint32_t count) noexcept     \
    {                                                                                           \
        rng_ctx_add_input(ctx, parts, part_count);                                              \
        return rng_ctx_##NAME(ctx, out, size, classes, count);                                  \
    }                                                                                           \
    int rng_ctx_##NAME##_with_data(rng_context* ctx, char* out, uint32_t size, const void* data, \
                                   uint32_t data_len, const rng_char_class* classes,            \
                                   uint32_t count) noexcept                                     \
    {                                                                                           \
        byte_span part = {data, data_len};                                                      \
        return rng_ctx_##NAME##_with_input(ctx, out, size, &part, 1, classes, count);           \
    }                                                                                           \
    int rng_##NAME##_with_input(char* out, uint32_t size, const byte_span* parts,               \
                                uint32_t part_count, const rng_char_class* classes,             \
                                uint32_t count) noexcept                                        \
    {                                                                                           \
        return rng_with_global(0, [&](rng_context* g) {                                       \
            return rng_ctx_##NAME##_with_input(g, out, size, parts, part_count, classes, count); \
        });                                                                                     \
    }                                                                                           \
    int rng_##NAME##_with_data(char* out, uint32_t size, const void* data, uint32_t data_len,   \
                               const rng_char_class* classes, uint32_t count) noexcept          \
    {                                                                                           \
        byte_span part = {data, data_len};                                                      \
        return rng_##NAME##_with_input(out, size, &part, 1, classes, count);                    \
    }

// Each line defines four functions, such as rng_ctx_class_string_with_input,
// rng_ctx_class_string_with_data and the two global forms without ctx. The data forms wrap their
// buffer as a single part and call the input forms.
RNG_CLASS_FORMS(class_string)
RNG_CLASS_FORMS(class_string_unique)
