// The SIMD ChaCha20 kernels and tables against the portable kernel, and the
// choice of table per processor.
#include "crypto/cipher/cipher.h"
#include "crypto/cipher/internal.h"
#include "tests/cipher/chacha20_tables.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>
#include <random>
#include <string.h>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Builds a throwaway variant with no name and no function just to ask its runnable(), so kernels
// and the tail test use the same processor check as the support code.
bool runnable_with(std::initializer_list<cpu_feature> needs)
{
    return tarn_test::variant<void()>{"", nullptr, needs}.runnable();
}

// One kernel pair and its width. Both functions count in groups of that many blocks, not in
// blocks: three groups of a 4-block kernel cover 3 * 4 * 64 = 768 bytes.
struct kernel {
    const char* name;
    chacha20_xor_fn* xor_fn;
    chacha20_keystream_fn* keystream_fn;
    uint32_t blocks;
    // An initializer_list does not own its elements. Rows must be brace-initialised in place, as
    // in kernels[], so that the list lives as long as the row.
    std::initializer_list<cpu_feature> needs;
    bool runnable() const { return runnable_with(needs); }
};

// K(avx2, 8, {CPU_AVX2}) becomes the name "avx2/8", chacha20_xor8_avx2, chacha20_keystream8_avx2
// and 8 blocks. The macro is variadic because the preprocessor splits a list such as {CPU_AVX,
// CPU_XOP} at its comma.
#define K(isa, n, ...) {#isa "/" #n, chacha20_xor##n##_##isa, chacha20_keystream##n##_##isa, n, __VA_ARGS__}
// A new kernel needs a row here to be tested. The widths differ by instruction set: AVX2 begins at
// 2 blocks, and only AVX-512 goes up to 16.
const kernel kernels[] = {
    K(sse2, 1, {CPU_SSE2}), K(sse2, 2, {CPU_SSE2}), K(sse2, 4, {CPU_SSE2}),
    K(ssse3, 1, {CPU_SSSE3}), K(ssse3, 2, {CPU_SSSE3}), K(ssse3, 4, {CPU_SSSE3}),
    K(avx, 1, {CPU_AVX}), K(avx, 2, {CPU_AVX}), K(avx, 4, {CPU_AVX}),
    K(xop, 1, {CPU_AVX, CPU_XOP}), K(xop, 2, {CPU_AVX, CPU_XOP}), K(xop, 4, {CPU_AVX, CPU_XOP}),
    K(avx2, 2, {CPU_AVX2}), K(avx2, 4, {CPU_AVX2}), K(avx2, 8, {CPU_AVX2}),
    K(avx512, 1, {CPU_AVX2, CPU_AVX512F, CPU_AVX512VL}),
    K(avx512, 2, {CPU_AVX2, CPU_AVX512F, CPU_AVX512VL}),
    K(avx512, 4, {CPU_AVX2, CPU_AVX512F, CPU_AVX512VL}),
    K(avx512, 8, {CPU_AVX2, CPU_AVX512F, CPU_AVX512VL}),
    K(avx512, 16, {CPU_AVX2, CPU_AVX512F, CPU_AVX512VL}),
};
#undef K

using tarn_test::random_bytes;
using tarn_test::chacha20_simd_tables;

// A context with random words; word 12 given.
struct random_context {
    chacha20_context storage;
    // Points into this same object, so a copy would still refer to the storage of the original;
    // use the object where it was made.
    chacha20_context* ctx = &storage;
    random_context(std::mt19937& rng, uint32_t w12)
    {
        // The constant words are random too, so a kernel that builds them in instead of reading
        // the context gives a wrong result.
        for (auto& w : ctx->state)
            w = rng();
        ctx->state[12] = w12;
    }
};

}  // namespace

// Every kernel gives the portable blocks for 0..5 groups, at odd buffer addresses,
// in place and out of place, writes nothing past its output and leaves the
// context as it was. Word 12 starts at 0xFFFFFFFE: the third block uses
// word 12 = 0 and the stored word 13 (no carry inside a kernel).
TARN_TEST_EACH_TIER(ChaCha20Simd, KernelsMatchPortable, kernels, k)
{
    std::mt19937 rng(1);
    for (uint32_t w12 : {0u, 0xFFFFFFFEu, 0x12345678u}) {
        random_context c(rng, w12);
        chacha20_context before;
        // Compared after the XOR, in-place and keystream calls for each group count, so a kernel
        // that advances the counter is caught.
        memcpy(&before, c.ctx, sizeof before);
        for (uint32_t groups = 0; groups <= 5; groups++) {
            SCOPED_TRACE(std::string(k.name) + " groups " + std::to_string(groups));
            size_t n = size_t(groups) * k.blocks * 64;
            // The spare bytes make room for odd offsets and guards, and keep the vectors non-empty
            // when groups is 0. At most n is 5 * 16 * 64 = 5120.
            bytes in = random_bytes(rng, n + 8), want(n + 1), out(n + 8, 0xA5);
            // The portable kernel works on single blocks, so its count is groups times the width.
            chacha20_xor1_generic(c.ctx, in.data() + 1, want.data(), groups * k.blocks);

            k.xor_fn(c.ctx, in.data() + 1, out.data() + 1, groups);
            EXPECT_EQ(0, memcmp(out.data() + 1, want.data(), n));
            EXPECT_EQ(0xA5, out[0]);
            // The output begins at offset 1, so its last byte is out[n] and this is the first one
            // past it.
            EXPECT_EQ(0xA5, out[n + 1]);

            bytes inplace = in;
            k.xor_fn(c.ctx, inplace.data() + 1, inplace.data() + 1, groups);
            EXPECT_EQ(0, memcmp(inplace.data() + 1, want.data(), n));
            // In place, the byte after the run is input that was not part of the call, so it must
            // keep its value.
            EXPECT_EQ(inplace[n + 1], in[n + 1]);

            bytes ks(n + 8, 0xA5), zero(n + 1, 0), want_ks(n + 1);
            // XORing zeros yields the keystream itself, which gives the reference for the
            // keystream function.
            chacha20_xor1_generic(c.ctx, zero.data(), want_ks.data(), groups * k.blocks);
            k.keystream_fn(c.ctx, ks.data() + 3, groups);
            EXPECT_EQ(0, memcmp(ks.data() + 3, want_ks.data(), n));
            EXPECT_EQ(0xA5, ks[n + 3]);
            EXPECT_EQ(0, memcmp(&before, c.ctx, sizeof before));
        }
    }
}

// The tail kernel on every run length: whole blocks XORed, the keystream of
// the partial block handed out (or not, with a null pointer), nothing else
// written.
TEST(ChaCha20Simd, TailKernelEveryLength)
{
    // This kernel is a single function outside the kernels array, so the test checks the processor
    // itself and skips when it cannot run.
    if (!runnable_with({CPU_AVX2, CPU_AVX512F, CPU_AVX512VL}))
        GTEST_SKIP() << "avx512 tail kernel (not supported by this processor)";
    std::mt19937 rng(2);
    // Word 12 wraps after 8 blocks, in the middle of the 16 that the kernel can produce.
    random_context c(rng, 0xFFFFFFF8u);
    bytes in = random_bytes(rng, 1024), ks(1024);
    chacha20_keystream1_generic(c.ctx, ks.data(), 16);
    // Stops at 1023, since 1024 bytes are 16 whole blocks and leave no tail. For length 100, whole
    // is 1: bytes 0 to 63 are XORed, the other 36 stay unwritten, and kout receives keystream
    // bytes 64 to 127.
    for (uint32_t len = 1; len < 1024; len++) {
        uint32_t whole = len / 64;
        bytes out(1024, 0x5A);
        // One guard byte on each side of the 64-byte block, checked after the call.
        uint8_t kout[64 + 2];
        memset(kout, 0x5A, sizeof kout);
        chacha20_xor16_tail_avx512(c.ctx, in.data(), out.data(), len, kout + 1);
        bool ok = true;
        for (uint32_t i = 0; i < 1024; i++)
            ok &= out[i] == (i < whole * 64 ? uint8_t(in[i] ^ ks[i]) : 0x5A);
        // The complete keystream block is handed out even if only one byte of it is needed. With
        // no partial block, the buffer must stay untouched.
        if (len % 64)
            ok &= memcmp(kout + 1, ks.data() + 64 * whole, 64) == 0;
        else
            ok &= kout[1] == 0x5A && kout[64] == 0x5A;
        ok &= kout[0] == 0x5A && kout[65] == 0x5A;
        bytes out2(1024, 0x5A);
        chacha20_xor16_tail_avx512(c.ctx, in.data(), out2.data(), len, nullptr);
        // Leaving out the keystream buffer must not change what is written to the output.
        ok &= out2 == out;
        ASSERT_TRUE(ok) << "len " << len;
    }
}

// Each table through the stream functions: every length 0..2048 in one call,
// out of place and in place, from counter 0 and from a word 12 that wraps
// inside the call, and a long message in random splits, unaligned and in
// place, equal the portable table.
TARN_TEST_EACH_TIER(ChaCha20Simd, TablesMatchPortableStream, chacha20_simd_tables, t)
{
    std::mt19937 rng(3);
    const bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 12);
    const bytes msg = random_bytes(rng, 2048 + 16);
    // Word 12 at 0xFFFFFFF3 wraps after 13 blocks; word 13 carries.
    const auto start = [&](chacha20_context* ctx, bool wrap) {
        // Setting the key also resets the position, so each call starts a fresh stream. With the
        // wrap, 13 blocks are 832 bytes, so longer messages cross it inside one call.
        chacha20_256_96_set_key(ctx, key.data(), nonce.data());
        if (wrap)
            chacha20_set_counter(ctx, 0xFFFFFFF3u, 0x01020304u);
    };
    std::vector<bytes> want[2];
    bytes want_stream(2048 * 3);
    {
        // The reference results come from the scalar table. The enclosing braces end this override
        // before the table under test is forced.
        tarn_test::slot_override force(chacha20_table_slot, chacha20_scalar_table);
        for (bool wrap : {false, true}) {
            // 2049 entries, so that the index is the message length itself, 0 to 2048.
            want[wrap].resize(2049);
            for (uint32_t len = 0; len <= 2048; len++) {
                chacha20_context ctx;
                start(&ctx, wrap);
                want[wrap][len].resize(len);
                chacha20_xor(&ctx, msg.data() + 1, want[wrap][len].data(), len);
            }
        }
        chacha20_context ctx;
        // The 64-bit-nonce form has a 64-bit counter in words 12 and 13. From 0xFFFFFFF0 the low
        // word wraps after 16 blocks, 1024 bytes into the 6144, and word 13 goes from 7 to 8.
        chacha20_256_64_set_key(&ctx, key.data(), nonce.data());
        chacha20_set_counter(&ctx, 0xFFFFFFF0u, 7);
        bytes zero(want_stream.size(), 0);
        chacha20_xor(&ctx, zero.data(), want_stream.data(), uint32_t(zero.size()));
    }
    SCOPED_TRACE(t.name);
    tarn_test::slot_override force(chacha20_table_slot, t.rows);
    bytes out(2048 + 16);
    for (bool wrap : {false, true})
        for (uint32_t len = 0; len <= 2048; len++) {
            chacha20_context ctx;
            start(&ctx, wrap);
            // Input and output use different odd offsets, so a table cannot rely on either
            // alignment or on both being equal.
            chacha20_xor(&ctx, msg.data() + 1, out.data() + 3, len);
            ASSERT_EQ(want[wrap][len], bytes(out.begin() + 3, out.begin() + 3 + len))
                << "len " << len << " wrap " << wrap;
            bytes buf(msg.begin() + 1, msg.begin() + 1 + len);
            // The first call has advanced the context, so it must be started again before the
            // second.
            start(&ctx, wrap);
            chacha20_xor_inplace(&ctx, buf.data(), len);
            ASSERT_EQ(want[wrap][len], buf) << "in place, len " << len << " wrap " << wrap;
        }
    // Random splits in place, across the 32-bit counter wrap.
    for (int round = 0; round < 20; round++) {
        chacha20_context ctx;
        chacha20_256_64_set_key(&ctx, key.data(), nonce.data());
        chacha20_set_counter(&ctx, 0xFFFFFFF0u, 7);
        // The buffer starts as zeros, so encrypting it in place leaves the keystream, which is
        // what want_stream holds.
        bytes buf(want_stream.size() + 1, 0);
        size_t at = 0;
        while (at < want_stream.size()) {
            // Pieces of 0 to 1199 bytes mostly end inside a block, so the unused keystream has to
            // carry over to the next call.
            size_t n = std::min<size_t>(rng() % 1200, want_stream.size() - at);
            chacha20_xor_inplace(&ctx, buf.data() + 1 + at, uint32_t(n));
            at += n;
        }
        ASSERT_EQ(0, memcmp(buf.data() + 1, want_stream.data(), want_stream.size()));
    }
}

// Runs of 143 to 160 and 300 blocks (with a partial block) cross the
// long-run table's 144-block minimum for its 16-block kernel: every table
// gives the portable stream.
TARN_TEST_EACH_TIER(ChaCha20Simd, LongRunThreshold, chacha20_simd_tables, t)
{
    std::mt19937 rng(11);
    const bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 12);
    // Sized for the longest run below, 300 * 64 + 17 = 19217 bytes; a longer length in the list
    // needs a longer message.
    const bytes msg = random_bytes(rng, 300 * 64 + 17);
    // In bytes, the threshold is 144 * 64 = 9216, tried at one byte less, exactly and one byte
    // more.
    for (uint32_t len : {143u * 64, 144u * 64 - 1, 144u * 64, 144u * 64 + 1, 145u * 64, 160u * 64,
                         300u * 64 + 17}) {
        bytes want(len), got(len);
        chacha20_context ctx;
        {
            tarn_test::slot_override force(chacha20_table_slot, chacha20_scalar_table);
            chacha20_256_96_set_key(&ctx, key.data(), nonce.data());
            chacha20_xor(&ctx, msg.data(), want.data(), len);
        }
        tarn_test::slot_override force(chacha20_table_slot, t.rows);
        // Sets the key again under the forced table, which also returns the counter to its start
        // after the reference run.
        chacha20_256_96_set_key(&ctx, key.data(), nonce.data());
        chacha20_xor(&ctx, msg.data(), got.data(), len);
        EXPECT_EQ(want, got) << "len " << len;
    }
}

// The choice of table from made-up processor records.
TEST(ChaCha20Simd, Selection)
{
    using tarn_test::fake_cpu;
    struct selection_case {
        const char* what;
        cpu_info ci;
        const chacha20_kernel_row* want;
    };
    cpu_info avx2_no_state = fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AVX, CPU_AVX2});
    // The processor reports AVX2, but XCR0 says the system does not save the AVX registers, so the
    // choice must fall back to SSSE3.
    avx2_no_state.xcr0 = 0;
    cpu_info avx512_no_zmm_state = fake_cpu({CPU_SSE2, CPU_AVX2, CPU_AVX512F, CPU_AVX512VL});
    // 0x7 has the x87, SSE and AVX state bits set and the mask and ZMM bits clear, so AVX2 may be
    // used but AVX-512 may not.
    avx512_no_zmm_state.xcr0 = 0x7;
    // The rows cover both features and models. The same features lead to different tables on AMD
    // 0x17/0x01 and 0x17/0x31, so a change to a model rule should show up in one row without
    // moving its neighbour.
    const selection_case cases[] = {
        {"nothing", fake_cpu({}), chacha20_scalar_table},
        {"SSE2", fake_cpu({CPU_SSE2}), chacha20_sse2_table},
        {"SSSE3", fake_cpu({CPU_SSE2, CPU_SSSE3}), chacha20_ssse3_table},
        {"SSSE3 on Intel 6/0x0F", fake_cpu({CPU_SSE2, CPU_SSSE3}, "GenuineIntel", 6, 0x0F),
         chacha20_sse2_table},
        {"AVX", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AVX}), chacha20_avx_table},
        {"AVX2", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AVX, CPU_AVX2}), chacha20_avx2_table},
        {"AVX2 without the AVX state", avx2_no_state, chacha20_ssse3_table},
        {"AVX-512F without VL", fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_AVX512F}),
         chacha20_avx2_table},
        {"AVX-512F and VL", fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_AVX512F, CPU_AVX512VL}),
         chacha20_avx512_table},
        {"AVX-512 without the ZMM state", avx512_no_zmm_state, chacha20_avx2_table},
        {"Skylake-SP (6/0x55): the 16-block kernel for long runs only", tarn_test::skylake_sp_cpu(),
         chacha20_avx512_long_table},
        {"Ice Lake (6/0x6A)", tarn_test::ice_lake_sp_cpu(), chacha20_avx512_long_table},
        {"Tiger Lake (6/0x8D)", tarn_test::avx512_cpu("GenuineIntel", 6, 0x8D), chacha20_avx512_long_table},
        {"Sapphire Rapids (6/0x8F)", tarn_test::sapphire_rapids_cpu(0x8F), chacha20_avx512_table},
        {"AMD 0x17/0x01 with AVX2",
         fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AVX, CPU_AVX2}, "AuthenticAMD", 0x17, 0x01),
         chacha20_avx2_avx_table},
        {"AMD 0x17/0x31 with AVX2",
         fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AVX, CPU_AVX2}, "AuthenticAMD", 0x17, 0x31),
         chacha20_avx2_table},
        {"XOP without AVX2", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AVX, CPU_XOP}, "AuthenticAMD", 0x15, 2),
         chacha20_xop_table},
        {"AMD 0x15 with XOP and AVX2",
         fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AVX, CPU_AVX2, CPU_XOP}, "AuthenticAMD", 0x15, 2),
         chacha20_avx2_avx_table},
    };
    // The choice depends on the record passed in, so the rows do not need a matching processor.
    // The result is compared by table address, and EXPECT lets each wrong row be reported with its
    // label.
    for (const selection_case& c : cases)
        EXPECT_EQ(c.want, chacha20_choose(c.ci)) << c.what;
}
