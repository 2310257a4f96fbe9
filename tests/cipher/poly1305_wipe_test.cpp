// Poly1305 leaves none of its key on the stack: the stack below the caller is
// cleared, one MAC runs there, and the dead frames are searched for r and its
// powers, s and the accumulator, in every form the kernels keep them: 26-bit
// limbs side by side (the scalar arrays), the same limb of two powers in
// adjacent 64-bit lanes (the vectors: broadcasts and lane powers, plain and
// times 5), 44-bit limbs (IFMA, plain and times 20) and 64-bit words (the
// portable loop and the final reduction). The values come from the model
// below, arithmetic modulo 2^130 - 5 by doubling and adding, which shares
// nothing with the kernels; a kernel's limbs equal the model's whenever its
// partly reduced numbers are below 2^130 - 5 with every limb in range, which
// holds for the fixed key (the planted copies show the search finds each
// form).
#include "crypto/cipher/cipher.h"
#include "crypto/cipher/internal.h"
#include "tests/cipher/poly1305_tables.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"
#include "tests/support/sanitizer.h"
#include "tests/support/stack_search.h"
#include "tests/support/vector_registers.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

using u128 = unsigned __int128;

// A number below 2^130 - 5: lo + hi 2^128.
struct mod_p {
    u128 lo;
    uint64_t hi;
};

constexpr u128 p_lo = ~u128(0) - 4;  // 2^130 - 5 = 3 2^128 + (2^128 - 5)
constexpr uint64_t p_hi = 3;

bool at_least_p(const mod_p& a)
{
    return a.hi > p_hi || (a.hi == p_hi && a.lo >= p_lo);
}

mod_p add(const mod_p& a, const mod_p& b)
{
    mod_p s{a.lo + b.lo, a.hi + b.hi};
    s.hi += s.lo < a.lo;
    if (at_least_p(s)) {
        s.hi -= p_hi + (s.lo < p_lo);
        s.lo -= p_lo;
    }
    return s;
}

mod_p mul(const mod_p& a, const mod_p& b)
{
    mod_p r{0, 0};
    for (int bit = 129; bit >= 0; bit--) {
        r = add(r, r);
        const bool set = bit >= 128 ? (b.hi >> (bit - 128)) & 1 : (b.lo >> bit) & 1;
        if (set)
            r = add(r, a);
    }
    return r;
}

u128 load_le128(const uint8_t* b)
{
    u128 v = 0;
    for (int i = 15; i >= 0; i--)
        v = v << 8 | b[i];
    return v;
}

// Bits [at, at + n) of a, n at most 64.
uint64_t bits(const mod_p& a, unsigned at, unsigned n)
{
    u128 lo = at >= 128 ? 0 : a.lo >> at;
    if (at < 128 && at > 0)
        lo |= u128(a.hi) << (128 - at);
    else if (at >= 128)
        lo = a.hi >> (at - 128);
    return uint64_t(lo) & (n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1);
}

void limbs26(const mod_p& a, uint64_t l[5])
{
    for (unsigned i = 0; i < 5; i++)
        l[i] = bits(a, 26 * i, 26);
}

void limbs44(const mod_p& a, uint64_t l[3])
{
    l[0] = bits(a, 0, 44);
    l[1] = bits(a, 44, 44);
    l[2] = bits(a, 88, 42);
}

// A 16-byte piece of something secret, and what it is.
struct piece {
    uint8_t bytes[16];
    std::string what;
};

void add_piece(std::vector<piece>& out, const void* p, std::string what)
{
    piece n;
    memcpy(n.bytes, p, 16);
    n.what = std::move(what);
    out.push_back(std::move(n));
}

void add_lane_pair(std::vector<piece>& out, uint64_t a, uint64_t b, std::string what)
{
    const uint64_t v[2] = {a, b};
    add_piece(out, v, std::move(what));
}

// The value's limbs as 32-bit words in a row (two pieces), as 44-bit limbs in
// 64-bit words (two pieces), and its low 128 bits.
void add_scalar_forms(std::vector<piece>& out, const mod_p& v, const std::string& what)
{
    uint64_t l[5], m[3];
    limbs26(v, l);
    limbs44(v, m);
    for (int at = 0; at < 2; at++) {
        uint32_t w[4];
        for (int i = 0; i < 4; i++)
            w[i] = uint32_t(l[at + i]);
        add_piece(out, w, what + " (26-bit limbs " + std::to_string(at) + "..)");
        add_lane_pair(out, m[at], m[at + 1], what + " (44-bit limbs " + std::to_string(at) + "..)");
    }
    add_piece(out, &v.lo, what + " (64-bit words)");
}

constexpr int max_power = 16;  // IFMA's step over two groups of eight

mod_p clamped_r(const uint8_t key[32])
{
    const u128 clamp = (u128(0x0ffffffc0ffffffc) << 64) | 0x0ffffffc0fffffff;
    return {load_le128(key) & clamp, 0};
}

// Every form of r .. r^16, s and the accumulator after each block of msg;
// the model's tag in tag.
std::vector<piece> key_pieces(const uint8_t key[32], const uint8_t* msg, size_t len, uint8_t tag[16])
{
    std::vector<piece> out;
    const mod_p r = clamped_r(key);
    mod_p pw[max_power + 1];
    pw[1] = r;
    for (int k = 2; k <= max_power; k++)
        pw[k] = mul(pw[k - 1], r);
    uint64_t l26[max_power + 1][5], l44[max_power + 1][3];
    for (int k = 1; k <= max_power; k++) {
        add_scalar_forms(out, pw[k], "r^" + std::to_string(k));
        limbs26(pw[k], l26[k]);
        limbs44(pw[k], l44[k]);
    }
    // One limb of two powers (or of one, broadcast) in adjacent lanes.
    for (int a = 1; a <= max_power; a++)
        for (int b = 1; b <= max_power; b++) {
            const std::string pair = "r^" + std::to_string(a) + ", r^" + std::to_string(b);
            for (int i = 0; i < 5; i++) {
                const std::string limb = " limb " + std::to_string(i);
                add_lane_pair(out, l26[a][i], l26[b][i], pair + limb + " in 64-bit lanes");
                add_lane_pair(out, 5 * l26[a][i], 5 * l26[b][i], pair + limb + " times 5 in 64-bit lanes");
            }
            for (int i = 0; i < 3; i++) {
                const std::string limb = " 44-bit limb " + std::to_string(i);
                add_lane_pair(out, l44[a][i], l44[b][i], pair + limb + " in 64-bit lanes");
                add_lane_pair(out, 20 * l44[a][i], 20 * l44[b][i], pair + limb + " times 20 in 64-bit lanes");
            }
        }
    add_piece(out, key + 16, "s");
    // The accumulator after each block: (h + block) r, a full block with
    // 2^128, the last partial one with a 1 after its bytes.
    mod_p h{0, 0};
    for (size_t at = 0, n = 1; at < len; at += 16, n++) {
        uint8_t block[17] = {};
        const size_t take = len - at < 16 ? len - at : 16;
        memcpy(block, msg + at, take);
        block[take] = 1;
        const mod_p m{load_le128(block), block[16]};
        h = mul(add(h, m), r);
        add_scalar_forms(out, h, "accumulator after block " + std::to_string(n));
    }
    const u128 t = h.lo + load_le128(key + 16);
    for (int i = 0; i < 16; i++)
        tag[i] = uint8_t(t >> (8 * i));
    return out;
}

struct piece_hit {
    size_t piece;
    size_t depth;  // bytes below the searching frame
};

// The pieces by their first 8 bytes, built before the code under test runs:
// built inside the search, its callees would leave those bytes below the
// searching frame.
struct piece_lookup {
    const std::vector<piece>& pieces;
    std::unordered_multimap<uint64_t, size_t> by_first;

    explicit piece_lookup(const std::vector<piece>& all) : pieces(all)
    {
        for (size_t k = 0; k < all.size(); k++) {
            uint64_t first;
            memcpy(&first, all[k].bytes, 8);
            by_first.emplace(first, k);
        }
    }
};

// Every piece found in the dead stack below this frame (the frames
// run_below() used), at any 4-byte offset; each piece once, with its
// shallowest place. Reads dead stack: not a C++ object, so no sanitizer.
[[gnu::noinline, gnu::no_sanitize_address]] std::vector<piece_hit> piece_hits(const piece_lookup& lookup)
{
    std::vector<bool> found(lookup.pieces.size());
    std::vector<piece_hit> hits;
    hits.reserve(lookup.pieces.size());
    const volatile uint8_t* top = static_cast<const uint8_t*>(__builtin_frame_address(0)) - 256;
    const volatile uint8_t* low = top - (tarn_test::stack_span - 1024);
    for (const volatile uint8_t* p = top - 16; p >= low; p -= 4) {
        uint8_t b[16];
        for (int j = 0; j < 16; j++)
            b[j] = p[j];
        uint64_t first;
        memcpy(&first, b, 8);
        if (first == 0)
            continue;
        auto range = lookup.by_first.equal_range(first);
        for (auto it = range.first; it != range.second; ++it)
            if (!found[it->second] && memcmp(lookup.pieces[it->second].bytes + 8, b + 8, 8) == 0) {
                found[it->second] = true;
                hits.push_back({it->second, size_t(top - p)});
            }
    }
    return hits;
}

// Every piece found in the vector registers right after f, in a register's
// 16 bytes at any 4-byte offset (a limb array loaded whole), each with its
// register as the depth.
std::vector<piece_hit> register_piece_hits(void (*f)(), const piece_lookup& lookup)
{
    tarn_test::vector_registers regs;
    tarn_test::call_and_read_registers(f, regs);
    std::vector<piece_hit> hits;
    for (size_t r = 0; r < 32; r++)
        for (size_t at = 0; at + 16 <= 64; at += 4) {
            const uint8_t* b = regs.bytes + 64 * r + at;
            uint64_t first;
            memcpy(&first, b, 8);
            if (first == 0)
                continue;
            auto range = lookup.by_first.equal_range(first);
            for (auto it = range.first; it != range.second; ++it)
                if (memcmp(lookup.pieces[it->second].bytes + 8, b + 8, 8) == 0)
                    hits.push_back({it->second, r});
        }
    return hits;
}

// The MAC under test, with its inputs where run_below() can reach them.
uint8_t wipe_key[32];
uint8_t wipe_msg[13007];
size_t wipe_len;
uint8_t wipe_tag[16];

void run_mac()
{
    poly1305_state st;
    poly1305_init(&st, wipe_key);
    poly1305_update(&st, wipe_msg, uint32_t(wipe_len));
    poly1305_final(&st, wipe_tag);
}

// Lengths for each path: one or two groups a step, the AVX2 pairs of tuning
// class 2 (from 32 groups), the 512-bit kernels of tuning class 8 (from 96
// groups of eight), each with a partial last block.
constexpr size_t wipe_lengths[] = {200, 1007, 3007, 13007};

void fill_inputs()
{
    for (size_t i = 0; i < sizeof wipe_key; i++)
        wipe_key[i] = uint8_t(0x3d + 0x95 * i);
    for (size_t i = 0; i < sizeof wipe_msg; i++)
        wipe_msg[i] = uint8_t(0x17 * i + (i >> 8));
}

// Runs the MAC of each length below a cleared stack and lists what it left.
std::string left_behind()
{
    fill_inputs();
    std::string report;
    for (size_t len : wipe_lengths) {
        wipe_len = len;
        run_mac();  // once before: the first call of a routine through the PLT saves registers
        uint8_t model_tag[16];
        const std::vector<piece> pieces = key_pieces(wipe_key, wipe_msg, len, model_tag);
        const piece_lookup lookup(pieces);
        tarn_test::clear_stack();
        tarn_test::run_below(run_mac);
        for (const piece_hit& h : piece_hits(lookup))
            report += std::to_string(len) + " bytes: " + pieces[h.piece].what + " at " + std::to_string(h.depth) +
                      " bytes below\n";
        for (const piece_hit& h : register_piece_hits(run_mac, lookup))
            report += std::to_string(len) + " bytes: " + pieces[h.piece].what + " in register " +
                      std::to_string(h.depth) + "\n";
        // The model's accumulator is the kernels': the tags agree.
        if (memcmp(model_tag, wipe_tag, 16) != 0)
            report += std::to_string(len) + " bytes: the model's tag differs\n";
    }
    return report;
}

}  // namespace

TARN_TEST_EACH_TIER(Poly1305Wipe, LeavesNoKeyOnTheStack, tarn_test::poly1305_tables, t)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    tarn_test::slot_override force(poly1305_table_slot, t.rows);
    EXPECT_EQ(left_behind(), "");
}

// Through the dispatch slot as the processor (or the class the test
// command runs as) chooses.
TEST(Poly1305Wipe, LeavesNoKeyOnTheStackThroughTheSlot)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    EXPECT_EQ(left_behind(), "");
}

namespace {

std::vector<piece> planted;

[[gnu::noinline]] void plant()
{
    uint8_t area[4096];
    memset(area, 0, sizeof area);
    // At offsets of 4 and 8 (not 16): the search must find a limb array
    // wherever a frame puts it.
    for (size_t k = 0; k < planted.size(); k++)
        memcpy(area + 20 * k + 4 * (k % 2), planted[k].bytes, 16);
    asm volatile("" : : "r"(area) : "memory");
}

const uint8_t* planted_piece;
void plant_piece_in_registers() { tarn_test::plant_words_in_registers(planted_piece); }

}  // namespace

// The search finds a copy of one piece of each form, planted in a frame.
TEST(Poly1305Wipe, FindsPlantedPieces)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    fill_inputs();
    uint8_t model_tag[16];
    const std::vector<piece> pieces = key_pieces(wipe_key, wipe_msg, 100, model_tag);
    const char* const forms[] = {
        "r^5 (26-bit limbs 1..)",
        "r^16 (44-bit limbs 0..)",
        "r^1 (64-bit words)",
        "r^8, r^4 limb 2 in 64-bit lanes",
        "r^3, r^3 limb 4 times 5 in 64-bit lanes",
        "r^7, r^3 44-bit limb 1 times 20 in 64-bit lanes",
        "s",
        "accumulator after block 7 (26-bit limbs 0..)",
    };
    planted.clear();
    for (const char* f : forms) {
        size_t k = 0;
        while (k < pieces.size() && pieces[k].what != f)
            k++;
        ASSERT_LT(k, pieces.size()) << f;
        planted.push_back(pieces[k]);
    }
    const piece_lookup lookup(pieces);
    tarn_test::clear_stack();
    tarn_test::run_below(plant);
    const std::vector<piece_hit> hits = piece_hits(lookup);
    for (const char* f : forms) {
        bool seen = false;
        for (const piece_hit& h : hits)
            seen = seen || pieces[h.piece].what == f;
        EXPECT_TRUE(seen) << f;
    }
    EXPECT_EQ(hits.size(), sizeof forms / sizeof forms[0]);
    // And each planted alone in the vector registers.
    for (const piece& p : planted) {
        planted_piece = p.bytes;
        bool seen = false;
        for (const piece_hit& h : register_piece_hits(plant_piece_in_registers, lookup))
            seen = seen || pieces[h.piece].what == p.what;
        EXPECT_TRUE(seen) << p.what << " planted in the registers";
    }
}

// The model's powers of the fixed key, in 26-bit limbs, are those the limb
// helpers of the kernels compute (r^2 .. r^8 of the AVX-512 kernel, r^2 of
// the SSE2 kernel): the key takes no partly reduced form there.
TEST(Poly1305Wipe, ModelPowersMatchTheLimbHelpers)
{
    fill_inputs();
    poly1305_state st;
    poly1305_init(&st, wipe_key);
    uint32_t p[max_power + 1][5];
    poly1305_copy_limbs(st.r, p[1]);
    const mod_p r = clamped_r(wipe_key);
    mod_p model = r;
    for (int k = 1; k <= max_power; k++) {
        if (k > 1) {
            poly1305_mul(p[k], p[k - 1], p[1]);
            model = mul(model, r);
        }
        uint64_t l[5];
        limbs26(model, l);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(p[k][i], l[i]) << "r^" << k << " limb " << i;
    }
}
