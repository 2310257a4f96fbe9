// Verification with half-size scalars: the lattice reduction, and agreement
// with the plain evaluation on random valid and invalid equations, including
// points with small-order components.
#include "tests/ecx/ecx_util.h"
#include "tests/ecx/ed25519_model.h"
#include "tests/support/sanitizer.h"

#include <atomic>
#include <random>
#include <string.h>
#include <thread>

using ecx_test::h;

namespace {

// r = a * b mod 8L by schoolbook product and bit-serial remainder (slow,
// independent of the code under test).
void mul_mod_8l(uint32_t r[8], const uint32_t a[8], const uint32_t b[8])
{
    // The modulus 8L as little-endian 32-bit words. The ninth word gives the remainder room to be
    // doubled past 2^256 before the subtraction.
    static const uint32_t m[9] = {0xe7ae9f68, 0xc09318d2, 0x17bce6b2, 0xa6f7cef5, 0, 0, 0, 0x80000000, 0};
    uint32_t p[16] = {};
    for (int i = 0; i < 8; i++) {
        uint64_t c = 0;
        for (int j = 0; j < 8; j++) {
            // This cannot overflow: (2^32-1)^2 plus two further values of at most 2^32-1 is
            // exactly 2^64-1.
            c += (uint64_t)a[i] * b[j] + p[i + j];
            p[i + j] = (uint32_t)c;
            c >>= 32;
        }
        // Plain assignment is enough, since earlier rows reached no higher than p[i + 7].
        p[i + 8] = (uint32_t)c;
    }
    uint32_t t[9] = {};
    // Long division from the top bit down. t is below 8L before each round, so doubling it and
    // adding one bit stays below 2 * 8L, and a single conditional subtraction restores the bound.
    for (int bit = 511; bit >= 0; bit--) {
        // Runs from the top word down so that each word takes its neighbour's old top bit.
        for (int i = 8; i > 0; i--)
            t[i] = (t[i] << 1) | (t[i - 1] >> 31);
        t[0] = (t[0] << 1) | ((p[bit / 32] >> (bit % 32)) & 1);
        // Stays true when all words match, so t equal to 8L is reduced to 0.
        bool ge = true;
        for (int i = 8; i >= 0; i--)
            if (t[i] != m[i]) {
                ge = t[i] > m[i];
                break;
            }
        if (ge) {
            int64_t borrow = 0;
            for (int i = 0; i < 9; i++) {
                int64_t d = (int64_t)t[i] - m[i] - borrow;
                t[i] = (uint32_t)d;
                borrow = d < 0;
            }
        }
    }
    // t is below 8L here, so t[8] is 0 and eight words hold the result. r is written only now,
    // after both inputs have been read.
    memcpy(r, t, 32);
}

// The chosen vector satisfies c0 = c1 k (mod 8L), c1 odd, both below 2^131.
TEST(Ed25519Halfsize, LatticeChoiceInvariants)
{
    std::mt19937_64 rng(11);
    int fallbacks = 0;
    for (int i = 0; i < 3000; i++) {
        uint32_t k[8];
        for (uint32_t& w : k)
            w = (uint32_t)rng();
        // Keeps k below 2^252, hence below L, as a reduced scalar is.
        k[7] &= 0x0fffffff;
        if (i == 0)
            memset(k, 0, sizeof k);
        if (i == 1)
            k[4] = k[5] = k[6] = k[7] = 0;  // below 2^128: no step
        ed25519_lattice_vec c;
        // A false return means no vector for this k. The case is counted for the report and skips
        // the checks below.
        if (!ed25519_halfsize_choose(&c, k)) {
            fallbacks++;
            continue;
        }
        // An odd c1 is invertible mod 8, so scaling the verification equation by it cannot hide a
        // small-order difference.
        ASSERT_TRUE(c.second[0] & 1);
        // c0 - c1 k = 0 (mod 8L), with c1 = -|c1| when negative.
        bool neg = c.second[7] >> 31;
        uint32_t c1[8], zero[8] = {}, one[8] = {1};
        memcpy(c1, c.second, 32);
        // Two's complement negation, word by word. For -3 the low word 0xfffffffd becomes 3 with a
        // borrow, and each higher 0xffffffff becomes 0 and passes the borrow on.
        if (neg) {
            uint64_t borrow = 0;
            for (int j = 0; j < 8; j++) {
                uint64_t d = 0 - (uint64_t)c1[j] - borrow;
                c1[j] = (uint32_t)d;
                borrow = (d >> 63) & 1;
            }
        }
        uint32_t c1k[8], c0[8];
        mul_mod_8l(c1k, c1, k);
        // Multiplying by one reduces c0 mod 8L, so that both sides are in canonical form and
        // memcmp can compare them.
        mul_mod_8l(c0, c.first, one);
        if (neg) {
            // c0 = -|c1| k  <=>  c0 + |c1| k = 0 (mod 8L)
            uint32_t sum[8];
            uint64_t carry = 0;
            for (int j = 0; j < 8; j++) {
                carry += (uint64_t)c0[j] + c1k[j];
                sum[j] = (uint32_t)carry;
                carry >>= 32;
            }
            uint32_t reduced[8];
            mul_mod_8l(reduced, sum, one);  // sum < 2 * 8L < 2^257: carry is 0 here
            // Only the low 256 bits went into the reduction, so a carry out would mean that a
            // different number had been reduced.
            ASSERT_EQ(carry, 0u);
            // Recasts the negative case as "reduced sum equals zero", so the one comparison below
            // serves both signs.
            memcpy(c1k, reduced, 32);
            memcpy(c0, zero, 32);
        }
        ASSERT_EQ(memcmp(c1k, c0, 32), 0) << "k " << tarn_test::hex(k, 32);
        // For k = 0 any odd c1 would fit with c0 = 0; this pins the answer to exactly (0, 1).
        if (i == 0) {
            uint32_t want0[8] = {}, want1[8] = {1};
            EXPECT_EQ(memcmp(c.first, want0, 32), 0);
            EXPECT_EQ(memcmp(c.second, want1, 32), 0);
        }
        if (i == 1) {
            EXPECT_EQ(memcmp(c.first, k, 32), 0);
        }
    }
    std::cout << fallbacks << " of 3000 random k use the plain evaluation\n";
}

// Row i holds one secret scalar's point in eight variants: column t is scalar * B plus small-order
// point t, and column 0 has no such part. The scalar is shared by the whole row.
struct pools {
    ed25519_point a[16][8], r[16][8];
    uint32_t a_scalar[16][8], r_scalar[16][8];
};

// P + Q through the row's evaluation: [1]P, then Q as the final point.
ed25519_point add_points(const curve_backend_table* row, const ed25519_point* p,
                         const ed25519_point* q)
{
    ed25519_work w;
    ed25519_cached tp[8], cq;
    // The single digit 1 gives P weight one, and the null digit and table arguments add no other
    // terms, so only Q joins it. The sum is read from w.acc and returned by value.
    int8_t d[1] = {1};
    row->odd_multiples(tp, p, false, &w);
    row->to_cached(&cq, q, false, &w);
    row->multi_scalar_mul(&w, 0, nullptr, nullptr, d, tp, nullptr, nullptr, &cq);
    return w.acc;
}

// Reducing 512 random bits leaves a negligible bias mod L.
void random_scalar(std::mt19937_64& rng, uint32_t k[8])
{
    uint8_t b[64];
    for (auto& x : b)
        x = (uint8_t)rng();
    ed25519_scalar_reduce64(k, b);
}

// Returns void because ASSERT_TRUE leaves the enclosing function with a plain return.
void build_pools(pools* p, const curve_backend_table* row, std::mt19937_64& rng)
{
    ed25519_work w;
    ed25519_point torsion[8];
    // The test adds column indices mod 8, so entry t of small_order has to be t times one common
    // point of order 8. Reordering that table would break the balance computation.
    for (int t = 0; t < 8; t++)
        ASSERT_TRUE(row->point_decode(&torsion[t], h(ecx_model::small_order[t]).data(), true, &w));
    for (int i = 0; i < 16; i++) {
        for (int which = 0; which < 2; which++) {
            uint32_t* s = which ? p->r_scalar[i] : p->a_scalar[i];
            random_scalar(rng, s);
            int32_t index[ed25519_comb_digits];
            uint32_t sign[ed25519_comb_digits];
            row->base_mul(&w, s, index, sign);
            // Copied out because the next base_mul reuses w.
            ed25519_point base = w.acc;
            for (int t = 0; t < 8; t++)
                (which ? p->r : p->a)[i][t] = t ? add_points(row, &base, &torsion[t]) : base;
        }
    }
}

TEST(Ed25519Halfsize, AgreesWithPlainEvaluation)
{
    const curve_backend_table* row = curve25519_backend();
    std::mt19937_64 seed_rng(12);
    static pools p;
    build_pools(&p, row, seed_rng);
    // 10^5 cases; fewer under the sanitizers, whose unoptimised build is far slower.
    constexpr int threads = 4, per_thread = tarn_test::asan_build ? 1000 : 25000;
    // Workers only count; the expectations run on the main thread after the joins.
    std::atomic<int> valid{0}, invalid{0}, mismatches{0}, torsion_valid{0};
    auto worker = [&](int id) {
        // Each thread has its own seed and scratch space, so the set of cases does not depend on
        // scheduling.
        std::mt19937_64 rng(100 + id);
        ed25519_work w;
        for (int n = 0; n < per_thread; n++) {
            int i = (int)(rng() % 16), j = (int)(rng() % 16);
            int ta = (rng() % 4 == 0) ? (int)(rng() % 8) : 0;
            uint32_t k[8];
            uint8_t b[64];
            for (auto& x : b)
                x = (uint8_t)rng();
            if (n % 97 == 0)
                memset(b + 16, 0, 48);  // k below 2^128
            if (n % 991 == 0)
                memset(b, 0, 64);  // k = 0
            ed25519_scalar_reduce64(k, b);
            // The torsion part of R that makes the equation hold: -k ta mod 8.
            int balance = (int)((8 - (k[0] * (uint32_t)ta) % 8) % 8);
            // With k = 3 mod 8 and ta = 2, k ta is 6 and balance is 2, which sum to 8 = 0 mod 8. A
            // random tr can still hit balance, so validity is decided by comparison below.
            int tr = (rng() % 3 == 0) ? (int)(rng() % 8) : balance;
            uint32_t s[8];
            // s = k a + r mod L makes the prime-order part hold; only the small-order parts can
            // still differ.
            ed25519_scalar_muladd(s, k, p.a_scalar[i], p.r_scalar[j]);
            bool want = tr == balance;
            switch (rng() % 4) {
            // The extra B lies in the prime-order part, where no small-order component can cancel
            // it.
            case 0: {  // S + 1 (mod L)
                uint32_t one[8] = {1}, unit[8] = {1};
                ed25519_scalar_muladd(s, s, unit, one);
                want = false;
                break;
            }
            case 1:
                if (rng() % 2) {
                    uint8_t rb[64];
                    for (auto& x : rb)
                        x = (uint8_t)rng();
                    ed25519_scalar_reduce64(s, rb);
                    want = false;
                }
                break;
            // Cases 2 and 3, and half of case 1, keep s: 5/8 of all equations.
            default:
                break;
            }
            bool plain = ed25519_verify_plain(&p.a[i][ta], &p.r[j][tr], s, k, row, &w);
            int half = ed25519_verify_halfsize(&p.a[i][ta], &p.r[j][tr], s, k, row, &w);
            // A negative result means the half-size path gave no verdict, so only the plain result
            // is tested against want.
            if (half < 0)
                half = plain;
            if (plain != (half == 1) || plain != want)
                mismatches++;
            (want ? valid : invalid)++;
            if (want && ta)
                torsion_valid++;
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back(worker, t);
    for (auto& t : pool)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(valid + invalid, threads * per_thread);
    // The expected valid share is 5/8 * 17/24, about 44%, and about 10% of cases are valid with ta
    // nonzero. These floors sit far below that and catch a generator that stops producing one
    // kind.
    EXPECT_GT(valid.load(), threads * per_thread / 5);
    EXPECT_GT(invalid.load(), threads * per_thread / 5);
    EXPECT_GT(torsion_valid.load(), threads * per_thread / 100);
    std::cout << valid << " valid (" << torsion_valid << " with small-order parts), " << invalid
              << " invalid\n";
}

}  // namespace
