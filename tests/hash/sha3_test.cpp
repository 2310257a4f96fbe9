// Keccak-f[1600] tiers against the portable code, their choice, and SHA-3,
// SHAKE and the sponge on every tier: FIPS 202 and CAVP known answers,
// references from Python's hashlib, one shot against random splits.
#include "crypto/hash/sha3_internal.h"
#include "tests/hash/hash_util.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/each_tier.h"
#include "tests/support/sanitizer.h"
#include "tests/support/stack_search.h"
#include "tests/support/tiers.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using tarn_test::bytes;
using tarn_test::hex;
using tarn_test::unhex;
using hash_test::sha3_256_hex;

namespace {

// Each row names a tier, its kernels and the processor features its code needs, and the per-tier
// tests below run over this table. The avx512_long row lists BMI1 and BMI2 besides AVX-512F
// because that tier has a BMI2 part and moves to AVX-512 for long runs.
const tarn_test::variant<const keccak_tier> keccak_tiers[] = {
    {"generic", &keccak_tier_generic, {}},
    {"bmi2", &keccak_tier_bmi2, {CPU_BMI1, CPU_BMI2}},
    {"avx512", &keccak_tier_avx512, {CPU_AVX512F}},
    {"avx512vl", &keccak_tier_avx512vl, {CPU_AVX512F, CPU_AVX512VL}},
    {"avx512_long", &keccak_tier_avx512_long, {CPU_AVX512F, CPU_BMI1, CPU_BMI2}},
};

// Block sizes in bytes. For the fixed digests the rate is 200 minus twice the digest size, so
// SHA3-224 with 28 bytes has 200 - 56 = 144. SHA3-256 and SHAKE256 share 136, which is why six
// functions need five rates. All are multiples of 8, as the lane loop in AbsorbMatchesPortable
// requires.
constexpr uint32_t rates[] = {72, 104, 136, 144, 168};

// Byte i is 7i + 1 modulo 256, so index 36 gives 253 and index 37 wraps from 260 to 4. As 7 is odd
// the pattern repeats after 256 bytes and not sooner, so neighbouring blocks differ at these
// rates. The reference digests below were taken over this pattern and fail if the formula changes.
bytes sha3_pattern(size_t n)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = uint8_t(i * 7 + 1);
    return b;
}

// The six functions behind one shape: update, final into outlen bytes, one shot.
struct sponge_fn {
    const char* name;
    uint32_t rate;
    uint32_t size;  // 0: extendable output
    void (*update)(keccak_context*, const void*, uint32_t) noexcept;
    // The length is ignored by the fixed-size functions, so callers may pass 0 for them, but the
    // buffer must still hold size bytes.
    void (*final)(uint8_t*, uint32_t, keccak_context*);
    void (*digest)(uint8_t*, uint32_t, const void*, uint32_t);
};

// The update function already has the common signature and is stored directly. Final and digest
// take no output length, so lambdas without captures, which convert to plain function pointers,
// accept that argument and drop it. FIXED(224, 144) gives the name sha3_224 and a size of 224 / 8
// = 28 bytes.
#define FIXED(n, r)                                                                          \
    sponge_fn                                                                                \
    {                                                                                        \
        "sha3_" #n, r, n / 8, sha3_##n##_update,                                             \
            [](uint8_t* o, uint32_t, keccak_context* c) { sha3_##n##_final(o, c); },         \
            [](uint8_t* o, uint32_t, const void* d, uint32_t l) { sha3_##n##_digest(o, d, l); } \
    }
// Here the lambdas pass the output length through, and the size of 0 tells the tests to choose a
// length themselves.
#define XOF(n, r)                                                                            \
    sponge_fn                                                                                \
    {                                                                                        \
        "shake" #n, r, 0, shake##n##_update,                                                 \
            [](uint8_t* o, uint32_t ol, keccak_context* c) { shake##n##_final(o, ol, c); },  \
            [](uint8_t* o, uint32_t ol, const void* d, uint32_t l) { shake##n##_digest(o, ol, d, l); } \
    }

// The order matters: CavpFiles and Fips202Examples use indexes 0 to 3, the SHAKE rows use 4 and 5,
// and the expected digests of the length sweep are in this same order. Add a new function at the
// end, or renumber those users.
const sponge_fn sponges[] = {FIXED(224, 144), FIXED(256, 136), FIXED(384, 104),
                             FIXED(512, 72),  XOF(128, 168),   XOF(256, 136)};

// For a fixed-size function the buffer comes from size and outlen has no effect, so those tests
// pass 0. For SHAKE outlen sets both the buffer and the request, and it may be 0. An empty message
// may hand digest a null pointer together with length 0.
bytes oneshot(const sponge_fn& f, const bytes& msg, uint32_t outlen)
{
    bytes out(f.size ? f.size : outlen);
    f.digest(out.data(), outlen, msg.data(), uint32_t(msg.size()));
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

TEST(KeccakDispatch, Choice)
{
    using tarn_test::fake_cpu;
    cpu_info none{};  // no CPUID: every leaf zero
    EXPECT_EQ(keccak_choose(none), &keccak_tier_generic);
    cpu_info avx512_no_os = fake_cpu({CPU_BMI1, CPU_BMI2, CPU_AVX2, CPU_AVX512F});
    // 0x7 sets bits 0 to 2 of XCR0, the x87, xmm and upper ymm state. AVX-512 also needs bits 5 to
    // 7, so the feature bit alone must not select an AVX-512 tier.
    avx512_no_os.xcr0 = 0x7;  // the OS saves the ymm registers but not the AVX-512 state
    // The same restriction on a processor whose normal choice is the AVX-512VL tier: the choice
    // has to fall back to BMI2, not all the way to the portable code.
    cpu_info zen5_no_zmm_state = tarn_test::zen5_cpu();
    zen5_no_zmm_state.xcr0 = 0x7;
    // The family 0x19 rows test neighbouring models at the range edges, 0x0F and 0x10, 0x1F and
    // 0x20, 0x2F and 0x30, 0x5F and 0x60, so a comparison that is off by one fails here. A change
    // to the ranges in keccak_choose needs matching rows.
    struct {
        cpu_info ci;
        const keccak_tier* want;
        // Printed on failure, since the processor record and the tier pointers would not tell
        // which row went wrong.
        const char* what;
    } cases[] = {
        {fake_cpu({}), &keccak_tier_generic, "nothing"},
        {fake_cpu({CPU_SSE2, CPU_AVX2}), &keccak_tier_generic, "AVX2 without BMI"},
        {fake_cpu({CPU_BMI1}), &keccak_tier_generic, "BMI1 alone"},
        {fake_cpu({CPU_BMI2}), &keccak_tier_generic, "BMI2 alone"},
        {fake_cpu({CPU_BMI1, CPU_BMI2}), &keccak_tier_bmi2, "BMI1+BMI2 Intel"},
        {fake_cpu({CPU_BMI1, CPU_BMI2, CPU_AVX2}, "GenuineIntel", 6, 0x9A), &keccak_tier_bmi2,
         "AVX2 and BMI, Intel without AVX-512"},
        {fake_cpu({CPU_BMI1, CPU_BMI2, CPU_AVX2, CPU_AVX512F, CPU_AVX512VL}, "GenuineIntel", 6, 0x8F),
         &keccak_tier_avx512, "AVX-512 Intel"},
        {fake_cpu({CPU_AVX512F}), &keccak_tier_avx512, "AVX-512F alone, Intel"},
        {avx512_no_os, &keccak_tier_bmi2, "AVX-512F bit without the OS saving the state"},
        // Zen 3 (family 0x19 models 0x00-0x0F, 0x20-0x2F, 0x40-0x5F): BMI2
        // measured faster than the portable code; the Zen 4 models between
        // and after them, and Zen 2, are not measured.
        {tarn_test::zen3_cpu(), &keccak_tier_bmi2, "Zen 3"},
        {fake_cpu({CPU_BMI1, CPU_BMI2}, "AuthenticAMD", 0x19, 0x01), &keccak_tier_bmi2, "Zen 3 EPYC 19/01"},
        {fake_cpu({CPU_BMI1, CPU_BMI2}, "AuthenticAMD", 0x19, 0x00), &keccak_tier_bmi2, "Zen 3 19/00"},
        {fake_cpu({CPU_BMI1, CPU_BMI2}, "AuthenticAMD", 0x19, 0x0F), &keccak_tier_bmi2, "Zen 3 19/0F"},
        {fake_cpu({CPU_BMI1, CPU_BMI2}, "AuthenticAMD", 0x19, 0x20), &keccak_tier_bmi2, "Zen 3 19/20"},
        {fake_cpu({CPU_BMI1, CPU_BMI2}, "AuthenticAMD", 0x19, 0x2F), &keccak_tier_bmi2, "Zen 3 19/2F"},
        {fake_cpu({CPU_BMI1, CPU_BMI2}, "AuthenticAMD", 0x19, 0x44), &keccak_tier_bmi2, "Zen 3 19/44"},
        {fake_cpu({CPU_BMI1, CPU_BMI2}, "AuthenticAMD", 0x19, 0x5F), &keccak_tier_bmi2, "Zen 3 19/5F"},
        {fake_cpu({CPU_BMI2}, "AuthenticAMD", 0x19, 0x21), &keccak_tier_generic, "Zen 3 record without BMI1"},
        {fake_cpu({CPU_BMI1}, "AuthenticAMD", 0x19, 0x21), &keccak_tier_generic, "Zen 3 record without BMI2"},
        {fake_cpu({CPU_BMI1, CPU_BMI2}, "AuthenticAMD", 0x19, 0x10), &keccak_tier_generic,
         "BMI1+BMI2, AMD 19/10 (Zen 4): not measured there"},
        {fake_cpu({CPU_BMI1, CPU_BMI2}, "AuthenticAMD", 0x19, 0x1F), &keccak_tier_generic,
         "BMI1+BMI2, AMD 19/1F: not measured there"},
        {fake_cpu({CPU_BMI1, CPU_BMI2}, "AuthenticAMD", 0x19, 0x30), &keccak_tier_generic,
         "BMI1+BMI2, AMD 19/30: not measured there"},
        {fake_cpu({CPU_BMI1, CPU_BMI2, CPU_AVX2, CPU_AVX512F, CPU_AVX512VL}, "AuthenticAMD", 0x19, 0x61),
         &keccak_tier_generic, "AVX-512F+VL, AMD 19/61 (Zen 4): not measured there"},
        {fake_cpu({CPU_BMI1, CPU_BMI2}, "AuthenticAMD", 0x19, 0x60), &keccak_tier_generic,
         "BMI1+BMI2, AMD 19/60: not measured there"},
        {fake_cpu({CPU_BMI1, CPU_BMI2, CPU_AVX2}, "AuthenticAMD", 0x17, 0x31), &keccak_tier_generic,
         "BMI1+BMI2, AMD family 0x17 (Zen 2): not measured there"},
        {fake_cpu({CPU_BMI1, CPU_BMI2, CPU_AVX2, CPU_AVX512F, CPU_AVX512VL}, "AuthenticAMD", 0x1A, 0x11),
         &keccak_tier_avx512vl, "AVX-512F+VL, AMD family 0x1A server core: one lane per register"},
        {fake_cpu({CPU_BMI1, CPU_BMI2, CPU_AVX2, CPU_AVX512F, CPU_AVX512VL}, "AuthenticAMD", 0x1A, 0x44),
         &keccak_tier_generic, "AVX-512F+VL, AMD family 0x1A client core: not measured there"},
        {fake_cpu({CPU_BMI1, CPU_BMI2, CPU_AVX2, CPU_AVX512F}, "AuthenticAMD", 0x1A, 0x02),
         &keccak_tier_bmi2, "AVX-512F without VL, AMD family 0x1A: BMI2"},
        {zen5_no_zmm_state, &keccak_tier_bmi2, "Zen 5 without the OS saving the AVX-512 state"},
        {fake_cpu({CPU_AVX2}, "AuthenticAMD", 0x1A, 0x02), &keccak_tier_generic,
         "AMD family 0x1A without BMI or AVX-512"},
        {fake_cpu({CPU_BMI1, CPU_BMI2, CPU_AVX2, CPU_AVX512F}, "HygonGenuine", 0x18, 1),
         &keccak_tier_generic, "another vendor"},
        // The kinds measured: the AVX-512VL form on Zen 5, the five-register
        // one on Intel (the Xeon guest, and Rocket Lake though unmeasured).
        {tarn_test::zen5_cpu(), &keccak_tier_avx512vl, "Zen 5"},
        {tarn_test::rocket_lake_cpu(), &keccak_tier_avx512, "Rocket Lake"},
        {tarn_test::sapphire_rapids_cpu(), &keccak_tier_avx512, "Sapphire Rapids class guest (0xA7)"},
        {tarn_test::sapphire_rapids_cpu(0x8F), &keccak_tier_avx512, "Sapphire Rapids (0x8F)"},
        // Where 512-bit work costs clock: AVX-512 for long runs only.
        {tarn_test::skylake_sp_cpu(), &keccak_tier_avx512_long, "Skylake-SP (6/0x55)"},
        {tarn_test::ice_lake_sp_cpu(), &keccak_tier_avx512_long, "Ice Lake (6/0x6A)"},
        {tarn_test::avx512_cpu("GenuineIntel", 6, 0x7E), &keccak_tier_avx512_long, "Ice Lake client (6/0x7E)"},
        {fake_cpu({CPU_AVX512F}, "GenuineIntel", 6, 0x55), &keccak_tier_avx512,
         "AVX-512F without BMI on 6/0x55 (made up): no long-run tier without its BMI2 part"},
    };
    for (auto& c : cases)
        EXPECT_EQ(keccak_choose(c.ci), c.want) << c.what;
}

// Whichever slot is called first sets both to the chosen tier.
TEST(KeccakDispatch, FirstCallSetsBothSlots)
{
    // The expected tier depends on the machine running the test, so this checks that the slots
    // agree with keccak_choose and not that a particular tier was picked.
    const keccak_tier* want = keccak_choose(*cpu_info_get());
    uint64_t lanes[25] = {};
    const uint8_t block[168] = {};
    // Pass 0 enters through the permute slot and pass 1 through the absorb slot.
    for (int first = 0; first < 2; first++) {
        // Both overrides are created inside the loop so that the second pass starts from the
        // resolvers again. Outside it, the first pass would leave both slots resolved and the
        // second would prove nothing about the absorb resolver.
        tarn_test::slot_override<keccak_permute_fn> p(keccak_permute_slot, keccak_permute_resolve);
        tarn_test::slot_override<keccak_absorb_fn> a(keccak_absorb_slot, keccak_absorb_resolve);
        if (first == 0)
            keccak_permute_slot.get()(lanes);
        else
            keccak_absorb_slot.get()(lanes, block, 1, 168);
        // Both slots are checked though one was called: the resolver that ran must also have
        // filled the other, so that permute and absorb come from the same tier.
        EXPECT_EQ(keccak_permute_slot.get(), want->permute);
        EXPECT_EQ(keccak_absorb_slot.get(), want->absorb);
    }
}

// ---------------------------------------------------------------------------
// Every tier's kernels
// ---------------------------------------------------------------------------

TARN_TEST_EACH_TIER(KeccakTiers, PermutationOfZeroState, keccak_tiers, t)
{
    // keccak_f1600 takes a context and no tier, so the tier under test is put in place for the
    // length of this scope.
    tarn_test::force_keccak forced(t.fn);
    // Keccak team's known answer for Keccak-f[1600] on the all-zero state.
    static const uint64_t expect[25] = {
        0xF1258F7940E1DDE7, 0x84D5CCF933C0478A, 0xD598261EA65AA9EE, 0xBD1547306F80494D,
        0x8B284E056253D057, 0xFF97A42D7F8E6FD4, 0x90FEE5A0A44647C4, 0x8C5BDA0CD6192E76,
        0xAD30A6F71B19059C, 0x30935AB7D08FFC64, 0xEB5AA93F2317D635, 0xA9A6E6260D712103,
        0x81A57C16DBCF555F, 0x43B831CD0347C826, 0x01F22F1A11A5569F, 0x05E5635A21D9AE61,
        0x64BEFEF28CC970F2, 0x613670957BC46611, 0xB87C5A554FD00ECB, 0x8C3EE88A1CCF32C8,
        0x940C7922AE3A2614, 0x1841F924A2C509E4, 0x16F53526E70465C2, 0x75F644E97F30A13B,
        0xEAF1FF7B5CECA249};
    keccak_context ctx;
    keccak_init(&ctx);
    // A value other than zero, so that the check at the end would notice a permutation that clears
    // or overwrites the position along with the lanes.
    ctx.position = 17;
    keccak_f1600(&ctx);
    EXPECT_EQ(memcmp(ctx.lanes, expect, sizeof expect), 0);
    EXPECT_EQ(ctx.position, 17u);
}

// The permutation of random states, applied again to its own output, equals
// the portable one's and writes nothing past the 25 lanes.
TARN_TEST_EACH_TIER(KeccakTiers, PermuteMatchesPortable, keccak_tiers, t)
{
    // A fixed seed makes the states the same on each run, so the state number in a failure message
    // is enough to reproduce it.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 50; i++) {
        uint64_t mine[26], want[25];
        for (uint64_t& w : want)
            w = rng();
        memcpy(mine, want, sizeof want);
        // A guard word right after the state. A kernel working on eight lanes per register covers
        // 24 lanes with three registers and has one left over, so a full-width store of that last
        // lane would run past the end and change this word.
        mine[25] = 0x5A5A5A5A5A5A5A5A;
        for (int k = 0; k < 3; k++) {
            t.fn->permute(mine);
            keccak_permute_generic(want);
            // Stops at the first difference, because each pass starts from the output of the one
            // before and later passes would only repeat the failure.
            ASSERT_EQ(memcmp(mine, want, sizeof want), 0) << "state " << i << " pass " << k;
        }
        EXPECT_EQ(mine[25], 0x5A5A5A5A5A5A5A5Au);
    }
}

// Whole blocks at every rate, from unaligned input: the state after the
// absorb equals the portable one's, and nothing past the lanes is written.
// Runs of 23 to 25 blocks cross the long-run tier's switch to AVX-512.
TARN_TEST_EACH_TIER(KeccakTiers, AbsorbMatchesPortable, keccak_tiers, t)
{
    std::mt19937_64 rng(13);
    // Sized for the largest case below: 25 blocks at rate 192 make 4800 bytes, and the largest
    // offset adds 8. A larger rate, count or offset in the loops needs a larger buffer.
    bytes data(25 * 192 + 8);
    for (uint8_t& b : data)
        b = uint8_t(rng());
    // The rates of the constructions, and others a kernel may take apart.
    for (uint32_t rate : {72u, 104u, 136u, 144u, 168u, 8u, 160u, 192u})
        for (size_t nblocks : {0, 1, 2, 3, 4, 23, 24, 25})
            for (size_t offset : {0, 1, 3, 8}) {
                // The random starting state exposes a kernel that stores the block over the lanes
                // instead of XORing it in, which a zero state would hide. With 0 blocks the two
                // sides must still agree.
                uint64_t mine[26], want[25];
                for (uint64_t& w : want)
                    w = rng();
                memcpy(mine, want, sizeof want);
                mine[25] = 0xA5A5A5A5A5A5A5A5;
                t.fn->absorb(mine, data.data() + offset, nblocks, rate);
                keccak_absorb_generic(want, data.data() + offset, nblocks, rate);
                EXPECT_EQ(memcmp(mine, want, sizeof want), 0)
                    << "rate " << rate << " blocks " << nblocks << " offset " << offset;
                EXPECT_EQ(mine[25], 0xA5A5A5A5A5A5A5A5u);
            }
    // The portable absorb is the XOR of each block followed by a permutation.
    for (uint32_t rate : rates) {
        // The comparisons above show only that the tiers agree with the portable absorb. Here that
        // absorb is itself checked: a goes through it, while b is built step by step from the XOR
        // and the permutation.
        uint64_t a[25] = {}, b[25] = {};
        keccak_absorb_generic(a, data.data() + 1, 2, rate);
        for (size_t blk = 0; blk < 2; blk++) {
            for (uint32_t i = 0; i < rate / 8; i++) {
                uint64_t w;
                // memcpy is used because the input starts at an odd offset and a direct 64-bit
                // read would be misaligned. For rate 72, lane 2 of block 1 is read from 1 + 72 +
                // 16 = 89.
                memcpy(&w, data.data() + 1 + blk * rate + 8 * i, 8);
                b[i] ^= w;
            }
            // The permutation follows each block, the last included, so an absorb of whole blocks
            // ends on a permuted state.
            keccak_permute_generic(b);
        }
        EXPECT_EQ(memcmp(a, b, sizeof a), 0) << "rate " << rate;
    }
}

// One round of Keccak-f[1600] as FIPS 202 writes it, lane (x, y) at
// a[x + 5y]: the rho offsets from the walk (x, y) -> (y, 2x + 3y).
void model_round(uint64_t a[25], uint64_t rc)
{
    // A rotation by 0 needs its own case, since shifting a 64-bit value right by 64 is undefined.
    // Lane (0, 0) has offset 0 and takes that path.
    auto rotl = [](uint64_t v, unsigned n) { return n ? (v << n) | (v >> (64 - n)) : v; };
    uint64_t c[5], b[25];
    // Theta starts with the parity of each column. All five are taken before any lane changes,
    // because the next loop modifies the lanes they are computed from.
    for (int x = 0; x < 5; x++)
        c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    // Each lane takes in the parity of the column to its left and that of the column to its right,
    // rotated by one. Adding 4 modulo 5 steps left without going negative.
    for (int x = 0; x < 5; x++)
        for (int y = 0; y < 5; y++)
            a[x + 5 * y] ^= c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
    // The walk starts at (1, 0) with offset 1, goes to (0, 2) with 3 and then (2, 1) with 6, the
    // triangular numbers modulo 64. At t = 10 the value 66 wraps to 2. The 24 steps reach each
    // lane except (0, 0), which keeps the 0 set here.
    unsigned offset[25] = {};
    for (int t = 0, x = 1, y = 0; t < 24; t++) {
        offset[x + 5 * y] = ((t + 1) * (t + 2) / 2) % 64;
        // Both coordinates are computed before either is stored, as the new y still needs the old
        // x.
        int nx = y, ny = (2 * x + 3 * y) % 5;
        x = nx;
        y = ny;
    }
    // Rho and pi together: lane (x, y) is rotated and moved to (y, 2x + 3y), so index 1 lands at
    // index 10 rotated by 1. The result goes to b because moving in place would overwrite lanes
    // not yet read.
    for (int x = 0; x < 5; x++)
        for (int y = 0; y < 5; y++)
            b[y + 5 * ((2 * x + 3 * y) % 5)] = rotl(a[x + 5 * y], offset[x + 5 * y]);
    // Chi reads b and writes a, so the lanes already written in a row do not feed into the others
    // of that row.
    for (int x = 0; x < 5; x++)
        for (int y = 0; y < 5; y++)
            a[x + 5 * y] = b[x + 5 * y] ^ (~b[(x + 1) % 5 + 5 * y] & b[(x + 2) % 5 + 5 * y]);
    // Iota changes lane (0, 0) alone. The constant is what makes one round differ from the next.
    a[0] ^= rc;
}

// The BMI2 tier keeps the state between rounds in its own frame and clears
// it before returning: no 16 bytes of any round's result are left in the
// dead stack, after a permutation or an absorb (a rate of its own code and
// one of the loop over the lanes).
uint64_t bmi2_lanes[25];
// The state and the input are globals because the kernels are started through a plain function
// pointer, which can carry no captures, and because this keeps the test's own copy off the stack
// being searched. There is room for two blocks at 160, the largest rate used.
const uint8_t bmi2_blocks[2 * 160] = {1, 2, 3};

// Runs f on a known state and returns what the stack search reports, where the callers expect 0.
// The arguments nblocks and rate describe to the model what f does, with 0 and 0 standing for a
// bare permutation. The rate must be a multiple of 8, and nblocks times rate must fit in
// bmi2_blocks.
int bmi2_state_left_behind(void (*f)(), size_t nblocks, uint32_t rate)
{
    // Set again on each call, since f changes these lanes in place. The values are distinct and
    // not zero, so the state cannot be mistaken for blank memory.
    for (size_t i = 0; i < 25; i++)
        bmi2_lanes[i] = 0x0123456789ABCDEFu * (i + 1);
    // Every round's result, from the model.
    std::vector<bytes> needles;
    uint64_t a[25];
    memcpy(a, bmi2_lanes, sizeof a);
    // At least one turn is needed so that a bare permutation is modelled too. Its rate of 0 then
    // skips the XOR loop and leaves just the 24 rounds.
    for (size_t blk = 0; blk < std::max<size_t>(nblocks, 1); blk++) {
        for (uint32_t i = 0; i < rate / 8; i++) {
            uint64_t w;
            memcpy(&w, bmi2_blocks + blk * rate + 8 * i, 8);
            a[i] ^= w;
        }
        for (int r = 0; r < 24; r++) {
            model_round(a, keccak_round_constants[r]);
            // Lanes are taken in adjacent pairs, twelve to a round, which makes 24 * 12 = 288
            // needles for each permutation and 576 for two blocks. Sixteen bytes are long enough
            // that a match by chance is not a concern.
            for (size_t i = 0; i + 1 < 25; i += 2) {
                bytes piece(16);
                memcpy(piece.data(), &a[i], 16);
                needles.push_back(piece);
            }
        }
    }
    // This has to come after the model and right before the kernel. The model's own calls leave
    // the same round results in dead stack, and without the clearing they would be found and
    // blamed on the kernel.
    tarn_test::clear_stack();
    tarn_test::run_below(f);
    // The model agrees with the kernel: the last needles are its result.
    EXPECT_EQ(memcmp(a, bmi2_lanes, sizeof a), 0);
    return tarn_test::stack_holds(needles);
}

TEST(KeccakBmi2, LeavesNoStateOnTheStack)
{
    // With locals moved elsewhere, a search of the real stack would say nothing about what the
    // kernel leaves behind.
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    if (!tarn_test::machine_has(CPU_BMI1) || !tarn_test::machine_has(CPU_BMI2))
        GTEST_SKIP() << "needs BMI1 and BMI2, which this processor lacks";
    // The block count and rate passed to the helper must repeat those inside the lambda. If they
    // differ, the model follows another computation and its comparison with the kernel's result
    // fails.
    EXPECT_EQ(bmi2_state_left_behind([] { keccak_permute_bmi2(bmi2_lanes); }, 0, 0), 0);
    EXPECT_EQ(bmi2_state_left_behind([] { keccak_absorb_bmi2(bmi2_lanes, bmi2_blocks, 2, 136); }, 2, 136),
              0);
    EXPECT_EQ(bmi2_state_left_behind([] { keccak_absorb_bmi2(bmi2_lanes, bmi2_blocks, 2, 160); }, 2, 160),
              0);
}

TEST(Keccak, InitClearsAllBytes)
{
    keccak_context ctx;
    // Filling the context first makes any byte that keccak_init leaves out show up, padding
    // between fields included. The tests that compare whole contexts with memcmp rely on those
    // bytes being set.
    memset(&ctx, 0xa5, sizeof ctx);
    keccak_init(&ctx);
    uint8_t zero[sizeof ctx] = {};
    EXPECT_EQ(memcmp(&ctx, zero, sizeof ctx), 0);
}

TEST(Keccak, AbsorbEdges)
{
    bytes msg = sha3_pattern(300);
    keccak_context a;
    keccak_init(&a);
    keccak_absorb_rate136(&a, msg.data(), 50);
    keccak_context b = a;
    // A null pointer is allowed here because the length is 0. Callers with an empty vector may
    // pass exactly this.
    keccak_absorb_rate136(&b, nullptr, 0);
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << "an empty absorb changes nothing";
    // Completing the block permutes at once and leaves position 0.
    keccak_absorb_rate136(&b, msg.data() + 50, 86);
    // 50 + 86 = 136 bytes fill the block exactly. The position returns to 0 at once instead of
    // staying at 136 until the next call, and the state must match that of one 136-byte absorb.
    EXPECT_EQ(b.position, 0u);
    keccak_context c;
    keccak_init(&c);
    keccak_absorb_rate136(&c, msg.data(), 136);
    EXPECT_EQ(memcmp(&b, &c, sizeof b), 0);
    // Padding at position R - 1 puts both bytes into the last byte.
    keccak_context d;
    keccak_init(&d);
    keccak_absorb_rate136(&d, msg.data(), 135);
    // The value is kept because padding is XORed into the state, so the difference is what shows
    // the padding bytes.
    uint8_t before = reinterpret_cast<uint8_t*>(d.lanes)[135];
    keccak_pad(&d, 136, 0x06);
    // The suffix 0x06 and the closing 0x80 fall on the same byte, and 0x06 ^ 0x80 = 0x86. An exact
    // difference also means keccak_pad does not permute, since that would scramble the byte.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(d.lanes)[135] ^ before, 0x86);
}

TARN_TEST_EACH_TIER(Sha3, CavpFiles, keccak_tiers, t)
{
    tarn_test::force_keccak forced(t.fn);
    const std::string dir = tarn_test::vectors_path("cavp");
    struct file {
        const char* stem;
        const sponge_fn& f;
    } files[] = {{"SHA3_224", sponges[0]}, {"SHA3_256", sponges[1]},
                 {"SHA3_384", sponges[2]}, {"SHA3_512", sponges[3]}};
    std::mt19937 rng(5);
    for (const file& fl : files)
        for (const char* kind : {"ShortMsg", "LongMsg"}) {
            std::string path = dir + "/" + fl.stem + kind + ".rsp";
            auto recs = tarn_test::read_rsp_hash(path);
            // A file that is missing or cannot be parsed could give an empty list, and the loop
            // below would then pass without testing anything.
            ASSERT_GT(recs.size(), 10u) << path;
            for (const auto& r : recs) {
                EXPECT_EQ(hex(oneshot(fl.f, r.msg, 0)), hex(r.md)) << path << ":" << r.line;
                // The same message fed in random pieces.
                keccak_context ctx;
                keccak_init(&ctx);
                for (size_t at = 0; at < r.msg.size();) {
                    // A piece is 0 to 299 bytes, cut to what is left. Empty pieces are part of the
                    // test, and the longest one spans more than two blocks at the largest of these
                    // rates, 2 * 144 = 288. An empty message skips the loop and goes straight to
                    // final.
                    size_t n = std::min<size_t>(rng() % 300, r.msg.size() - at);
                    fl.f.update(&ctx, r.msg.data() + at, uint32_t(n));
                    at += n;
                }
                bytes out(fl.f.size);
                // The 0 is the unused output length: these are fixed-size functions, and out
                // already has the right size.
                fl.f.final(out.data(), 0, &ctx);
                EXPECT_EQ(hex(out), hex(r.md)) << path << ":" << r.line << " (split)";
            }
        }
}

TARN_TEST_EACH_TIER(Sha3, Fips202Examples, keccak_tiers, t)
{
    tarn_test::force_keccak forced(t.fn);
    // FIPS 202 example values: the empty message and 200 bytes of 0xa3.
    bytes a3(200, 0xa3);
    // 200 bytes is a multiple of none of the four rates, so the second column covers full blocks
    // followed by a partial one: 144 + 56 for SHA3-224, and two blocks of 72 plus 56 for SHA3-512.
    struct row {
        int fn;
        const char* empty;
        const char* a3;
    } rows[] = {
        {0, "6b4e03423667dbb73b6e15454f0eb1abd4597f9a1b078e3f5b5a6bc7",
         "9376816aba503f72f96ce7eb65ac095deee3be4bf9bbc2a1cb7e11e0"},
        {1, "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a",
         "79f38adec5c20307a98ef76e8324afbfd46cfd81b22e3973c65fa1bd9de31787"},
        {2,
         "0c63a75b845e4f7d01107d852e4c2485c51a50aaaa94fc61995e71bbee983a2ac3713831264adb47fb6bd1e058d5f004",
         "1881de2ca7e41ef95dc4732b8f5f002b189cc1e42b74168ed1732649ce1dbcdd76197a31fd55ee989f2d7050dd473e8f"},
        {3,
         "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a615b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26",
         "e76dfad22084a8b1467fcf2ffa58361bec7628edf5f3fdc0e4805dc48caeeca81b7c13c30adf52a3659584739a2df46be589c51ca1a4a8416df6545a1ce8ba00"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(hex(oneshot(sponges[r.fn], {}, 0)), r.empty) << sponges[r.fn].name;
        EXPECT_EQ(hex(oneshot(sponges[r.fn], a3, 0)), r.a3) << sponges[r.fn].name;
    }
}

TARN_TEST_EACH_TIER(Shake, KnownAnswersAtSeveralLengths, keccak_tiers, t)
{
    tarn_test::force_keccak forced(t.fn);
    // Python's hashlib.shake_128 / shake_256 (tests/gen/hashlib_references.py).
    struct row {
        // An index into sponges: 4 is SHAKE128 and 5 is SHAKE256.
        int fn;
        bytes msg;
        const char* out;
    } rows[] = {
        {4, {}, "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26"},
        {4, {'a', 'b', 'c'},
         "5881092dd818bf5cf8a3ddb793fbcba74097d5c526a6d35f97b83351940f2cc844c50af32acd3f2cdd066568706f509b"
         "c1bdde58295dae3f891a9a0fca5783789a41f8611214ce612394df286a62d1a2252aa94db9c538956c717dc2bed4f232"
         "a0294c857c730aa16067ac1062f1201fb0d377cfb9cde4c63599b27f3462bba4a0ed296c801f9ff7f57302bb3076ee14"
         "5f97a32ae68e76ab66c48d51675bd49acc29082f5647584e6aa01b3f5af057805f973ff8ecb8b226ac32ada6f01c1fcd"
         "4818cb006aa5b4cd"},
        {4, sha3_pattern(200),
         "b0f12f48d7ac9d171f1205076e6504a54b67f684bf97217bba64830d8c5e812142a9d286608e15bd34a79d5f7e77209c"
         "2b6fd79d685ce0f9c9191e12ea3f5e8e3aa87028cc56dbdf1537f820835fc51b5c4fa3511a091c70dcf0cd3291834875"
         "e2b046bcf94d225473006645bee16e36fae9c205e5465e6d45829b66f0fea2d305a2fa366468e1a068a69ea2d6937ae1"
         "4d0adcbaef69d42b175321fea74481a3b012361c435ecf425e"},
        // 114 bytes: the Ed448 output length.
        {5, {},
         "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762fd75dc4ddd8c0f200cb05019d67b592f6"
         "fc821c49479ab48640292eacb3b7c4be141e96616fb13957692cc7edd0b45ae3dc07223c8e92937bef84bc0eab862853"
         "349ec75546f58fb7c2775c38462c5010d846"},
        {5, {'a', 'b', 'c'},
         "483366601360a8771c6863080cc4114d8db44530f8f1e1ee4f94ea37e78b5739d5a15bef186a5386c75744c0527e1faa"
         "9f8726e462a12a4feb06bd8801e751e41385141204f329979fd3047a13c5657724ada64d2470157b3cdc288620944d78"
         "dbcddbd912993f0913f164fb2ce95131a2d09a3e6d51cbfc622720d7a75c6334e8a2d7ec71a7cc29cf0ea610eeff1a58"
         "8290a53000faa79932becec0bd3cd0b33a7e5d397fed1ada9442b99903f4dcfd8559ed3950faf40fe6f3b5d710ed3b67"
         "7513771af6bfe11934817e8762d9896ba579d88d84ba7aa3cdc7055f6796f195bd9ae788f2f5bb96100d6bbaff7fbc6e"
         "ea24d4449a2477d172a5507dcc931412fc346b1bb39b878330e026b12ddf384af3334560ea1d363966caa7d8ddcbec7d"
         "a52b42215c11d5f8ee57f341"},
        {5, sha3_pattern(200),
         "2b693042fe67a83d2e039504933abd2044f4c863397be89bd1d6a60185b021947bdfa165aabbe10ec9aa174dc8f4f192"
         "37103652fdfade36214c4cdaa5ae76079edf94aa2f5767d81f5e47906eeadbf0b2942ea02841be4c059e1dbc35b4d882"
         "4ad8eeb70716bd313d258fad7b7a60a61fc4a030340b5235d00318dd4628d9dc5aa4126ae5d7058ca2"},
    };
    for (const row& r : rows) {
        bytes want = unhex(r.out);
        // Every prefix length comes out as the prefix of the longest output.
        for (uint32_t n : {0u, 1u, 32u, 114u, 135u, 136u, 137u, 167u, 168u, 169u, 300u}) {
            // References differ in length, so a 32-byte one is checked at 0, 1 and 32 alone. The
            // lengths around 136 and 168 matter most, because one byte past the rate needs another
            // permutation before more output can be taken.
            if (n > want.size())
                continue;
            // The eight extra bytes are a guard against writing past the requested length. They
            // also give digest a real buffer when n is 0.
            bytes out(n + 8, 0xee);
            sponges[r.fn].digest(out.data(), n, r.msg.data(), uint32_t(r.msg.size()));
            EXPECT_EQ(hex(out.data(), n), hex(want.data(), n)) << sponges[r.fn].name << " " << n;
            EXPECT_EQ(hex(out.data() + n, 8), "eeeeeeeeeeeeeeee") << "wrote past " << n;
        }
    }
}

TARN_TEST_EACH_TIER(Shake, Ed448CallPattern, keccak_tiers, t)
{
    tarn_test::force_keccak forced(t.fn);
    // Ed448 feeds its prefix, 57-byte values, the message and a 136-byte
    // piece, then takes 114 bytes. Reference from Python's hashlib.shake_256
    // (tests/gen/hashlib_references.py).
    const char prefix[] = "SigEd448\0";
    bytes r57 = sha3_pattern(57), a57(57), msg = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    for (int i = 0; i < 57; i++)
        a57[i] = uint8_t(i);
    bytes big = sha3_pattern(136);
    keccak_context ctx;
    keccak_init(&ctx);
    // The ten bytes are the eight letters, the zero written in the literal and the terminator the
    // compiler adds. In Ed448 the two zeros stand for no prehash and an empty context.
    shake256_update(&ctx, prefix, 10);
    shake256_update(&ctx, r57.data(), 57);
    shake256_update(&ctx, a57.data(), 57);
    shake256_update(&ctx, msg.data(), uint32_t(msg.size()));
    // The earlier pieces add up to 10 + 57 + 57 + 11 = 135, one short of a block. This piece
    // completes that block with its first byte and leaves 135 more, so the padding in final has
    // just one byte to go into.
    shake256_update(&ctx, big.data(), 136);
    uint8_t out[114];
    shake256_final(out, 114, &ctx);
    EXPECT_EQ(hex(out, 114),
              "0997ee03fef3934ad1e5a18e87ed533a3935bf182dcbb8882b0deef72de913f164ec6d0729e9412170bb9b7e37"
              "02e79c9063fad9fba56c622118d6a4846209e51ee3ab6e07749feb13d7b8a5dd099864d205a2099aa0175256206c"
              "601fe54d82f0d646a012605bfa5ca103bd0064ae06b5a6");
}

TARN_TEST_EACH_TIER(Sponge, LengthSweepAroundEveryRate, keccak_tiers, t)
{
    tarn_test::force_keccak forced(t.fn);
    // For each function, the outputs (200 bytes for SHAKE) over pattern
    // messages of 0 to 3R + 1 bytes, concatenated and hashed with SHA3-256.
    // References from Python's hashlib over the same construction
    // (tests/gen/hashlib_references.py).
    const char* expect[] = {
        "3f99a9de300535c5ce1e8aad09c62d03b42bf5d5a61041b912e3a28311989296",
        "9e8eaa4bc8da1cd4f3681b516572fea7e7b9221ba23ea41c58d6a8a16e2eba3d",
        "284f6437fec5738e27a6e2645cc268de00fea1910894ecaa26ef9ca29d63e601",
        "e22aabc351e24d7a5879e1a78d496b85bee80363d3bd461a4f8dead4785d5565",
        "b4c9d3c6e7d4e1c911bbcf2617eba83035b1dae9bcad340ff9806440252bc0ac",
        "1ca115d0c03c307a188868eb4b37bbe4b5af282661f3dd6bc9ae9e66d22882cb",
    };
    std::mt19937 rng(7);
    for (int k = 0; k < 6; k++) {
        const sponge_fn& f = sponges[k];
        // 200 bytes is more than either SHAKE rate, so each output also covers a second squeezed
        // block.
        const uint32_t outlen = f.size ? f.size : 200;
        // One buffer serves the whole sweep, with each message a prefix of it. At rate 136 the
        // longest has 409 bytes, which makes 410 messages.
        bytes all, msg = sha3_pattern(3 * f.rate + 1);
        for (uint32_t n = 0; n <= 3 * f.rate + 1; n++) {
            bytes one(outlen);
            f.digest(one.data(), outlen, msg.data(), n);
            // Random splits, empty pieces included, give the one-shot result.
            keccak_context ctx;
            keccak_init(&ctx);
            for (uint32_t at = 0; at < n;) {
                // The upper bound of rate + 19 lets one piece finish a partial block and go on
                // into the next. A draw of 0 only repeats the loop, as at does not move.
                uint32_t piece = std::min<uint32_t>(rng() % (f.rate + 20), n - at);
                f.update(&ctx, msg.data() + at, piece);
                at += piece;
            }
            bytes inc(outlen);
            f.final(inc.data(), outlen, &ctx);
            // Stops at the first bad length, where the message names it. The combined digest after
            // the loop can tell only which function is wrong.
            ASSERT_EQ(hex(inc), hex(one)) << f.name << " length " << n;
            // The reference covers the outputs joined in order of rising length, so the order of
            // the loop is part of the expected value.
            all.insert(all.end(), one.begin(), one.end());
        }
        EXPECT_EQ(sha3_256_hex(all), expect[k]) << f.name;
    }
}

TEST(Sponge, Sha3AndShakeDifferOnlyInTheFinal)
{
    bytes msg = sha3_pattern(300);
    keccak_context a, b;
    keccak_init(&a);
    sha3_256_update(&a, msg.data(), 300);
    keccak_init(&b);
    shake256_update(&b, msg.data(), 300);
    // Both functions have rate 136, and 300 bytes leave each with two absorbed blocks and 28 bytes
    // pending. Whole contexts can be compared because keccak_init sets all their bytes.
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
    uint8_t x[32], y[32];
    sha3_256_final(x, &a);
    shake256_final(y, 32, &b);
    // The states were equal before final, so the outputs differ through the suffix each one adds
    // with its padding: 0x06 for SHA-3 and 0x1f for SHAKE.
    EXPECT_NE(hex(x, 32), hex(y, 32));
}

// Random lengths up to five blocks, fed in random pieces, and SHAKE outputs
// of up to three blocks: every tier gives the portable tier's bytes.
TARN_TEST_EACH_TIER(Sponge, RandomLengthsMatchPortable, keccak_tiers, t)
{
    std::mt19937 rng(17);
    for (const sponge_fn& fn : sponges) {
        for (int i = 0; i < 40; i++) {
            const uint32_t n = rng() % (5 * fn.rate + 1);
            // The SHAKE length may come out as 0, which makes both results empty but still runs
            // the calls.
            const uint32_t outlen = fn.size ? fn.size : rng() % (3 * fn.rate + 1);
            bytes msg(n);
            for (uint8_t& b : msg)
                b = uint8_t(rng());
            bytes want;
            {
                // The inner scope ends the portable override before the one for the tier under
                // test begins, so the reference and the tested result come from different kernels.
                tarn_test::force_keccak portable(&keccak_tier_generic);
                want = oneshot(fn, msg, outlen);
            }
            tarn_test::force_keccak forced(t.fn);
            EXPECT_EQ(hex(oneshot(fn, msg, outlen)), hex(want)) << fn.name << " length " << n;
            keccak_context ctx;
            keccak_init(&ctx);
            for (uint32_t at = 0; at < n;) {
                // Pieces run from 0 to 2 * rate - 1 bytes, up to 271 at rate 136, so a single
                // update may top up a partial block, absorb a whole one and keep a remainder.
                const uint32_t piece = std::min<uint32_t>(rng() % (2 * fn.rate), n - at);
                fn.update(&ctx, msg.data() + at, piece);
                at += piece;
            }
            bytes inc(want.size());
            fn.final(inc.data(), outlen, &ctx);
            EXPECT_EQ(hex(inc), hex(want)) << fn.name << " length " << n << " (split)";
        }
    }
}

#undef FIXED
#undef XOF
