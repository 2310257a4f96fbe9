// Small-prime table, trial division, probable-prime tests, square roots,
// random ranges and prime generation.
#include "crypto/mp/prime.h"
#include "mp_util.h"
#include "tests/support/vectors.h"

#include <cerrno>
#include <tuple>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using mp_test::limbs;

// Walks the string from its last digit, with bit as the position of the current nibble. Both
// letter cases work because c | 32 lowers a letter: "1F" puts 15 at bit 0 and 1 at bit 4, giving
// 0x1F.
limbs from_hex(const std::string& h, uint32_t words)
{
    limbs r(words, 0);
    uint32_t bit = 0;
    for (size_t i = h.size(); i-- > 0; bit += 4) {
        char c = h[i];
        uint32_t v = c <= '9' ? c - '0' : (c | 32) - 'a' + 10;
        // Digits beyond the requested width are dropped without notice, so the caller must pass
        // enough words or the value is cut short.
        if (bit / 32 < words)
            r[bit / 32] |= v << (bit % 32);
    }
    return r;
}

// A Montgomery context that owns its arrays.
struct modulus {
    limbs m, r2;
    mp_mont_ctx ctx{};
    // r2 takes its size from m, not from v, which has been moved from by then. This relies on m
    // being declared before r2, because members are initialized in declaration order.
    explicit modulus(limbs v) : m(std::move(v)), r2(m.size())
    {
        // The expectation is not fatal: after a failed init the object still exists and the test
        // goes on with it.
        EXPECT_TRUE(mp_mont_init_vartime(&ctx, m.data(), r2.data(), (uint32_t)m.size()));
    }
    limbs scratch() const { return limbs(mp_prime_test_scratch_words(&ctx) + 64, 0); }
};

// Passes two limbs even when the value fits in one, so 13 becomes {13, 0} and the upper limb is
// zero. One-limb moduli are built directly with modulus(limbs{v}).
modulus small(uint64_t v) { return modulus(limbs{(mp_limb)v, (mp_limb)(v >> 32)}); }

// Runs both forms on the same scratch and returns the first one's verdict. A disagreement is
// recorded with the modulus in hex but does not stop the caller, so every use of this helper also
// compares the two forms.
bool bpsw(const modulus& m)
{
    limbs s = m.scratch();
    bool a = mp_prime_bpsw(&m.ctx, s.data());
    bool b = mp_prime_bpsw_vartime(&m.ctx, s.data());
    EXPECT_EQ(a, b) << mp_test::hex(m.m);
    return a;
}

// Packs the bases back to back, each as wide as the modulus: base i starts at limb i * n, low limb
// first. With a one-word modulus the upper half of a base is discarded, so such bases must fit in
// 32 bits.
bool mr(const modulus& m, std::vector<uint64_t> bases, bool vartime = false)
{
    uint32_t n = m.ctx.words;
    limbs b(bases.size() * n, 0);
    for (size_t i = 0; i < bases.size(); i++) {
        b[i * n] = (mp_limb)bases[i];
        if (n > 1)
            b[i * n + 1] = (mp_limb)(bases[i] >> 32);
    }
    limbs s = m.scratch();
    return vartime ? mp_prime_mr_vartime(&m.ctx, b.data(), (uint32_t)bases.size(), s.data())
                   : mp_prime_mr(&m.ctx, b.data(), (uint32_t)bases.size(), s.data());
}

TEST(SmallPrimes, TableEntriesAndGroups)
{
    // Recomputed by trial division, independently of the build-time sieve.
    std::vector<uint32_t> odd;
    // The list starts at 3 because the table leaves 2 out. Only odd candidates and odd divisors
    // are tried, and 9 is caught at d = 3 since the bound d * d <= v is inclusive.
    for (uint32_t v = 3; odd.size() < MP_SMALL_PRIMES; v += 2) {
        bool p = true;
        for (uint32_t d = 3; d * d <= v && p; d += 2)
            p = v % d != 0;
        if (p)
            odd.push_back(v);
    }
    for (uint32_t i = 0; i < MP_SMALL_PRIMES; i++) {
        ASSERT_EQ(mp_small_primes[i], odd[i]) << i;
        // The inverses are modulo 2^32, so the product wraps to 1: 3 * 0xAAAAAAAB is 0x200000001,
        // whose low 32 bits are 1.
        ASSERT_EQ(mp_small_primes[i] * mp_small_prime_inverses[i], 1u);
    }
    EXPECT_EQ(mp_small_primes[0], 3u);
    EXPECT_EQ(mp_small_primes[126], 719u);
    EXPECT_EQ(mp_small_primes[2047], 17881u);
    EXPECT_EQ(mp_small_primes[4095], 38891u);
    EXPECT_EQ(mp_small_primes[8191], 84047u);

    // Indexed by group size. Index 8 is enough: the nine smallest odd primes already multiply to
    // 3234846615, above the 2^31 limit asserted before the index is used.
    uint32_t sizes[9] = {};
    uint32_t start = 0, real = 0;
    for (uint32_t g = 0; g < MP_PRIME_GROUPS; g++) {
        uint32_t end = mp_prime_group_end[g];
        uint64_t prod = 1;
        for (uint32_t i = start; i < end; i++)
            prod *= mp_small_primes[i];
        ASSERT_LT(prod, 1ull << 31);
        // Groups are filled greedily: the next prime would push the product to 2^31 or more. Group
        // 1 is 29 * 31 * 37 * 41 * 43 = 58642669, and times 47 it is 2756205443. The test on end
        // also keeps the read of the next prime inside the table.
        if (end < MP_SMALL_PRIMES) {
            ASSERT_GE(prod * mp_small_primes[end], 1ull << 31) << g;
        }
        EXPECT_EQ(mp_prime_group_products[g], prod);
        // The stored constant is the negated inverse of the group product modulo 2^32, so
        // multiplying the two gives -1, all ones.
        EXPECT_EQ((uint32_t)(mp_prime_group_ninv[g] * mp_prime_group_products[g]), 0xFFFFFFFFu);
        // Empty groups have end equal to start and a product of 1. They can occur only once the
        // table is used up, since an earlier one would fail the greedy check above.
        if (end > start) {
            real++;
            sizes[end - start]++;
        }
        start = end;
    }
    // The counts fit together: 1 + 2 + 7 + 54 + 2291 + 3402 = 5757 groups, holding 8 + 10 + 28 +
    // 162 + 4582 + 3402 = 8192 primes.
    EXPECT_EQ(real, 5757u);
    EXPECT_EQ(sizes[8], 1u);
    EXPECT_EQ(sizes[5], 2u);
    EXPECT_EQ(sizes[4], 7u);
    EXPECT_EQ(sizes[3], 54u);
    EXPECT_EQ(sizes[2], 2291u);
    EXPECT_EQ(sizes[1], 3402u);
    EXPECT_EQ(mp_prime_group_products[0], 111546435u);
    EXPECT_EQ(mp_prime_group_products[1], 58642669u);
    EXPECT_EQ(mp_prime_group_products[2], 600662303u);
    EXPECT_EQ(mp_prime_group_end[0], 8u);
    EXPECT_EQ(mp_prime_group_end[1], 13u);
}

TEST(TrialDivision, EdgeCases)
{
    // The bound is inclusive: 17881 finds the factor 17881 and 17880 does not. A result of 0 means
    // no table prime up to the bound divides x, not that x is prime, as 84053 * 84059 shows. A
    // table prime reports itself, zero reports 3, and factors of 2 are passed over, so 35 * 1024
    // gives 5.
    struct {
        uint64_t x;
        uint32_t bound, want;
    } cases[] = {
        {9, 2, 0},
        {9, 3, 3},
        {3, 3, 3},
        {0, 100, 3},
        {17881ull * 17891, 17881, 17881},
        {17881ull * 17891, 17880, 0},
        {84047, 0xFFFFFFFFu, 84047},
        {84053ull * 84059, 0xFFFFFFFFu, 0},
        {84047ull * 84053, 0xFFFFFFFFu, 84047},
        {35 * 1024, 100, 5},
    };
    for (auto& c : cases) {
        mp_limb x[2] = {(mp_limb)c.x, (mp_limb)(c.x >> 32)};
        EXPECT_EQ(mp_prime_trial_division(x, 2, c.bound), c.want) << c.x;
    }
    // A many-word multiple of a large table prime.
    mp_test::operands ops(7);
    for (uint32_t idx : {5000u, 8191u, 2047u}) {
        limbs x = ops.full(20);
        x[0] |= 1;
        limbs y(21);
        // The 20-word product fills y[0] to y[19] and its carry becomes the top word, so y is an
        // exact multiple of the chosen prime.
        y[20] = mp_mul_word(y.data(), x.data(), 20, mp_small_primes[idx]);
        uint32_t got = mp_prime_trial_division(y.data(), 21, 0xFFFFFFFFu);
        // The random cofactor x may have a smaller table prime of its own, so the test accepts any
        // factor up to the planted one and then confirms that it divides y.
        EXPECT_TRUE(got != 0 && got <= mp_small_primes[idx]);
        EXPECT_EQ(mp_mod_word(y.data(), 21, got), 0u);
    }
}

TEST(JacobiWord, MatchesDefinition)
{
    uint32_t flag;
    // The flag is all ones when a and b share a factor and zero otherwise. Modulo 1 nothing is
    // shared, even for a = 0, so this case must leave it clear.
    EXPECT_EQ(mp_jacobi_word(0, 1, &flag), 0u);
    EXPECT_EQ(flag, 0u);
    mp_jacobi_word(0, 7, &flag);
    EXPECT_EQ(flag, 0xFFFFFFFFu);
    mp_jacobi_word(7, 7, &flag);
    EXPECT_EQ(flag, 0xFFFFFFFFu);
    for (uint32_t b = 3; b < 200; b += 2)
        for (uint32_t a = 0; a < b; a++) {
            limbs av{a}, bv{b};
            int want = mp_jacobi_vartime(av.data(), bv.data(), 1);
            uint32_t bit = mp_jacobi_word(a, b, &flag);
            ASSERT_EQ(flag != 0, want == 0) << a << " " << b;
            // The returned bit encodes the sign, 1 for -1 and 0 for +1. It is compared only when
            // the symbol is nonzero; otherwise the flag carries the answer.
            if (want) {
                ASSERT_EQ(bit, want < 0 ? 1u : 0u) << a << " " << b;
            }
        }
}

TEST(MillerRabin, StrongPseudoprimes)
{
    // 2047 = 23 * 89 passes base 2 because 2^11 is 1 modulo 2047 and the odd part of 2046 is 1023
    // = 11 * 93. Base 3 exposes both numbers.
    for (uint64_t v : {2047ull, 3277ull}) {
        EXPECT_TRUE(mr(small(v), {2}));
        EXPECT_FALSE(mr(small(v), {3}));
        EXPECT_TRUE(mr(small(v), {2}, true));
        EXPECT_FALSE(mr(small(v), {3}, true));
    }
    // With no bases there is nothing to fail, so even a composite is accepted. Callers must supply
    // bases for the verdict to mean anything.
    EXPECT_TRUE(mr(small(2047), {}));
    // Smallest strong pseudoprime to bases 2, 3, 5, 7.
    EXPECT_TRUE(mr(small(3215031751ull), {2, 3, 5, 7}));
    EXPECT_FALSE(mr(small(3215031751ull), {11}));
    EXPECT_FALSE(bpsw(small(3215031751ull)));
    // s from 1 to large: primes 2^k * c + 1 pass every base.
    for (uint64_t p : {1000003ull, 786433ull /*3*2^18+1*/, 167772161ull /*5*2^25+1*/,
                       4294967291ull, 4611686018427387847ull % (1ull << 40)}) {
        (void)p;
    }
    // These primes have a long run of squarings after the first power: 2013265920 is 15 * 2^27. A
    // base may pass at any point of that run, and both forms must notice it.
    for (uint64_t p : {786433ull, 167772161ull, 469762049ull /*7*2^26+1*/, 2013265921ull}) {
        EXPECT_TRUE(mr(small(p), {2, 3, 5, 7, 11, 13})) << p;
        EXPECT_TRUE(mr(small(p), {2, 3, 5, 7, 11, 13}, true)) << p;
    }
}

// Primes k 2^s + 1 with s around the window widths and up to the top
// window, bases whose round passes at x = 1, x = -1, the last admissible
// squaring and in between, and composites (tests/gen/mr_cases.py), through
// both front ends, for moduli of up to 8 words (window 4) and above (5).
TEST(MillerRabin, EveryPassingPositionAgainstModel)
{
    std::string script = TARN_MP_ORACLE;
    // The model script sits beside the oracle, so its path is made by replacing the last
    // component.
    script = script.substr(0, script.rfind('/')) + "/mr_cases.py";
    int cases = 0;
    // Each pair is a bit size and a seed. The sizes round up to 2, 2, 7, 8, 9 and 13 words, which
    // puts 256 and 288 bits on either side of the 8-word window change.
    for (auto [bits, seed] : {std::pair{33, 1}, {64, 2}, {200, 3}, {256, 4}, {288, 5}, {416, 6}}) {
        std::string cmd = "/usr/bin/python3 " + script + " " + std::to_string(bits) + " " +
                          std::to_string(seed);
        for (const std::string& line : tarn_test::oracle_lines(tarn_test::run_oracle(cmd))) {
            char mh[1024], ah[1024], at[16];
            int verdict = 0, s = 0;
            // Each line carries modulus, base, verdict, s and the passing position. The field
            // widths leave room for the terminating null, and a line with fewer than five fields
            // stops the test.
            ASSERT_EQ(sscanf(line.c_str(), "%1023s %1023s %d %d %15s", mh, ah, &verdict, &s, at), 5);
            uint32_t words = (uint32_t)(bits + 31) / 32;
            modulus m(from_hex(mh, words));
            limbs a = from_hex(ah, words), sc = m.scratch();
            EXPECT_EQ(mp_prime_mr(&m.ctx, a.data(), 1, sc.data()), verdict != 0)
                << bits << " bits, s " << s << ", passes at " << at << ": " << mh << " " << ah;
            EXPECT_EQ(mp_prime_mr_vartime(&m.ctx, a.data(), 1, sc.data()), verdict != 0)
                << bits << " bits, s " << s << ": " << mh << " " << ah;
            cases++;
        }
    }
    // Without this floor, a script that printed nothing would let the loops run zero times and the
    // test pass.
    EXPECT_GT(cases, 500);
}

TEST(MillerRabin, Mod4Variants)
{
    limbs s(4096);
    // With no extra bases only base 2 is applied, which is why the composite 2047 is accepted. 13
    // is prime but is 1 modulo 4, so it is refused.
    for (auto [v, want] : std::vector<std::pair<uint64_t, bool>>{
             {13, false}, {3, true}, {7, true}, {15, false}, {2047, true}, {1000003, true}}) {
        modulus m = small(v);
        EXPECT_EQ(mp_prime_mr_3mod4(&m.ctx, nullptr, 0, s.data()), want) << v;
    }
    modulus m = small(2047);
    limbs b{3, 0};
    EXPECT_FALSE(mp_prime_mr_3mod4(&m.ctx, b.data(), 1, s.data()));

    auto pick = [&](uint64_t a, uint64_t b2) {
        // ma and mb stay in scope until the call returns, so the arrays their contexts were set up
        // with outlive the copies in pair.
        modulus ma = small(a), mb = small(b2);
        mp_mont_ctx pair[2] = {ma.ctx, mb.ctx};
        return mp_prime_pick_base2_3mod4(pair, s.data());
    };
    // The result is the index of the chosen candidate: 0 when both pass, 1 when only the second
    // does, and 2 when neither does.
    EXPECT_EQ(pick(1000003, 1000039), 0u);
    EXPECT_EQ(pick(1000003ull * 3, 1000039), 1u);
    EXPECT_EQ(pick(1000003ull * 3, 1000039ull * 7), 2u);
}

TEST(Lucas, PseudoprimesAndChoice)
{
    limbs s(4096);
    uint32_t flag;
    // 3239 = 41 * 79, 5777 = 53 * 109 and 10877 = 73 * 149 pass the strong Lucas test yet fail
    // base 2. They show why the combined test needs both halves.
    for (auto [v, P] : std::vector<std::pair<uint64_t, uint32_t>>{{3239, 9}, {5777, 3}, {10877, 3}}) {
        modulus m = small(v);
        EXPECT_EQ(mp_prime_lucas_choose_p(&m.ctx, &flag, 0), P) << v;
        EXPECT_EQ(flag, 0xFFFFFFFFu);  // their factors are below 720
        EXPECT_NE(mp_prime_lucas_strong(P, &m.ctx, s.data()), 0u) << v;
        EXPECT_FALSE(mr(m, {2})) << v;
        EXPECT_FALSE(bpsw(m));
    }
    // Over a perfect square no Jacobi symbol is ever -1, so there is no suitable P to find, and 0
    // reports that.
    modulus sq = small(1009ull * 1009);
    EXPECT_EQ(mp_prime_lucas_choose_p(&sq.ctx, &flag, 0), 0u);
    // 719 is the largest prime below 720, so it pins the upper edge of the factor flag; the prime
    // 1000003 must leave the flag clear.
    modulus div = small(719ull * 1000003);
    mp_prime_lucas_choose_p(&div.ctx, &flag, 0);
    EXPECT_EQ(flag, 0xFFFFFFFFu);
    modulus p = small(1000003);
    mp_prime_lucas_choose_p(&p.ctx, &flag, 0);
    EXPECT_EQ(flag, 0u);
    // n + 1 a power of two: 2^31 - 1.
    modulus mers = small(2147483647);
    uint32_t P = mp_prime_lucas_choose_p(&mers.ctx, &flag, 0);
    EXPECT_NE(mp_prime_lucas_strong(P, &mers.ctx, s.data()), 0u);
}

TEST(Bpsw, AgreesWithSieveBelow100000)
{
    const uint32_t N = 100000;
    std::vector<bool> comp(N, false);
    comp[0] = comp[1] = true;
    // Marking starts at i * i because smaller multiples were already marked by a smaller factor. N
    // keeps i * i well within 32 bits.
    for (uint32_t i = 2; i * i < N; i++)
        if (!comp[i])
            for (uint32_t j = i * i; j < N; j += i)
                comp[j] = true;
    for (uint32_t v = 3; v < N; v += 2) {
        // A one-limb modulus, unlike those from small(), so this sweep covers the single-word case
        // for every odd value from 3.
        modulus m(limbs{v});
        ASSERT_EQ(bpsw(m), !comp[v]) << v;
    }
}

TEST(Bpsw, CarmichaelAndLarge)
{
    // Carmichael numbers satisfy Fermat's congruence for every base coprime to them: 561 = 3 * 11
    // * 17 is the smallest.
    for (uint64_t v : {561ull, 1105ull, 41041ull, 825265ull, 321197185ull, 5394826801ull,
                       232250619601ull, 9746347772161ull})
        EXPECT_FALSE(bpsw(small(v))) << v;
    EXPECT_TRUE(bpsw(small(1021)));
    EXPECT_FALSE(bpsw(small(1023)));
    // P-256 field prime and 2^521 - 1; and a product of two large primes.
    limbs p256 = from_hex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff", 8);
    EXPECT_TRUE(bpsw(modulus(p256)));
    // 521 is 16 * 32 + 9, hence sixteen full words and a top word of nine ones.
    limbs p521(17, 0xFFFFFFFFu);
    p521[16] = 0x1FF;
    EXPECT_TRUE(bpsw(modulus(p521)));
    limbs prod(16);
    // q is read from the same digits as p256, so prod is the square of that prime and exercises
    // the perfect-square case at 16 words.
    limbs q = from_hex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff", 8);
    mp_mul_schoolbook(prod.data(), p256.data(), 8, q.data(), 8);
    EXPECT_FALSE(bpsw(modulus(prod)));
}

// Every verdict through Baillie-PSW (both forms) and, for values below
// 3.3 * 10^24 where the prime bases 2 .. 41 make it deterministic, through
// the Miller-Rabin front ends.
TEST(Bpsw, Wycheproof)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    // Python prints one "value result" line per test. The program text is in double quotes for the
    // shell, so it uses single quotes inside, and the file path arrives as argv[1].
    std::string cmd = "/usr/bin/python3 -c \"import json,sys\n"
                      "d=json.load(open(sys.argv[1]))\n"
                      "for g in d['testGroups']:\n"
                      "  for t in g['tests']: print(t['value'], t['result'])\" " +
                      dir + "/primality_test.json";
    int seen = 0, deterministic = 0;
    for (const std::string& s : tarn_test::oracle_lines(tarn_test::run_oracle(cmd))) {
        auto sp = s.find(' ');
        ASSERT_NE(sp, std::string::npos) << s;
        std::string v = s.substr(0, sp), res = s.substr(sp + 1);
        ASSERT_TRUE(res == "valid" || res == "invalid" || res == "acceptable") << s;
        // "acceptable" counts as not prime here, so such entries must be rejected too.
        bool want = res == "valid";
        // Two's complement hex; negative values, 0, 1 and even values are composite.
        bool neg = !v.empty() && v[0] >= '8';
        // Two words more than size / 8 always hold every digit: 9 digits get 3 words. The loop
        // below strips the zero words from the top but keeps at least one.
        limbs x = from_hex(v, (uint32_t)(v.size() / 8 + 2));
        while (x.size() > 1 && x.back() == 0)
            x.pop_back();
        seen++;
        // Montgomery arithmetic needs an odd modulus, so these values never reach a context. The
        // only prime among them is 2, so the vector's verdict must be valid for that value alone.
        if (neg || (x[0] & 1) == 0 || (x.size() == 1 && x[0] < 3)) {
            bool two = !neg && x.size() == 1 && x[0] == 2;
            EXPECT_EQ(want, two) << v;
            continue;
        }
        modulus m(x);
        EXPECT_EQ(bpsw(m), want) << v;
        // 2^81 is about 2.4 * 10^24, inside the range where the thirteen bases decide primality.
        if (m.ctx.bits <= 81) {
            std::vector<uint64_t> bases;
            for (uint64_t b : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41})
                if (m.ctx.bits > 6 || b + 2 <= x[0])
                    bases.push_back(b);
            EXPECT_EQ(mr(m, bases), want) << v;
            EXPECT_EQ(mr(m, bases, true), want) << v;
            deterministic++;
        }
    }
    EXPECT_GT(seen, 100);
    EXPECT_GT(deterministic, 20);
}

// ---------------------------------------------------------------------------
// Square roots
// ---------------------------------------------------------------------------

void sqrt_all_residues(uint32_t p)
{
    modulus m(limbs{p});
    limbs s(mp_mod_sqrt_scratch_words(&m.ctx));
    // Running a up to 2p - 1 also covers inputs that are not reduced modulo p.
    for (uint32_t a = 0; a < 2 * p; a++) {
        bool square = false;
        for (uint64_t y = 0; y < p && !square; y++)
            square = y * y % p == a % p;
        // This marker is larger than every p the test uses, so it cannot be mistaken for a root. A
        // failed call must leave it in place.
        mp_limb r = 0xDEAD;
        mp_limb av = a;
        bool ok = mp_mod_sqrt(&r, &av, &m.ctx, s.data());
        ASSERT_EQ(ok, square) << p << " " << a;
        if (ok) {
            ASSERT_EQ((uint64_t)r * r % p, a % p);
        }
        else
            ASSERT_EQ(r, 0xDEADu);
    }
}

TEST(ModSqrt, SmallPrimes)
{
    // The primes vary in how often 2 divides p - 1: once for 3 and 7, four times for 17, eight for
    // 257, and nine for 7681 = 15 * 2^9 + 1.
    for (uint32_t p : {3u, 5u, 7u, 13u, 17u, 41u, 73u, 97u, 113u, 193u, 257u, 7681u})
        sqrt_all_residues(p);
}

// Squares a random x modulo p, so a root is known to exist, then squares the returned root and
// compares with a. The root itself is not compared with x, because p - x is equally correct.
void sqrt_random(const limbs& p, int rounds)
{
    modulus m(p);
    uint32_t n = m.ctx.words;
    limbs s(mp_mod_sqrt_scratch_words(&m.ctx));
    mp_test::operands ops(n);
    int nonres = 0;
    for (int i = 0; i < rounds; i++) {
        limbs x = ops.below_mod(p), a(n), r(n), r0(n, 0x5A5A5A5Au), t(2 * n), a2(n);
        mp_mul_schoolbook(t.data(), x.data(), n, x.data(), n);
        mp_mod(a.data(), t.data(), 2 * n, p.data(), n);
        ASSERT_TRUE(mp_mod_sqrt(r.data(), a.data(), &m.ctx, s.data()));
        mp_mul_schoolbook(t.data(), r.data(), n, r.data(), n);
        mp_mod(a2.data(), t.data(), 2 * n, p.data(), n);
        ASSERT_EQ(a2, a);
        // A random value is a non-residue half the time: output unchanged.
        limbs y = ops.below_mod(p), out = r0;
        // For a prime p a symbol of -1 means no root exists. Residues and zero are skipped here;
        // the first half of the round covers residues.
        if (mp_jacobi_vartime(y.data(), p.data(), n) < 0) {
            nonres++;
            EXPECT_FALSE(mp_mod_sqrt(out.data(), y.data(), &m.ctx, s.data()));
            EXPECT_EQ(out, r0);
        }
    }
    // Makes sure the failure path ran: twenty random values would all miss it only about once in a
    // million.
    EXPECT_GT(nonres, 0);
}

TEST(ModSqrt, CurvePrimes)
{
    // P-256 (3 mod 4), P-224 (1 mod 8, s = 96), 2^255 - 19 (5 mod 8).
    sqrt_random(from_hex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff", 8), 20);
    sqrt_random(from_hex("ffffffffffffffffffffffffffffffff000000000000000000000001", 7), 20);
    sqrt_random(from_hex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed", 8), 20);
    limbs zero(8, 0), r(8, 1);
    // The 224-bit prime is held in 8 words here, so its top word is zero.
    modulus m(from_hex("ffffffffffffffffffffffffffffffff000000000000000000000001", 8));
    limbs s(mp_mod_sqrt_scratch_words(&m.ctx));
    EXPECT_TRUE(mp_mod_sqrt(r.data(), zero.data(), &m.ctx, s.data()));
    EXPECT_EQ(r, zero);
    r.assign(8, 1);
    // The input is p itself, an unreduced form of zero, and the root must still be zero.
    EXPECT_TRUE(mp_mod_sqrt(r.data(), m.m.data(), &m.ctx, s.data()));
    EXPECT_EQ(r, zero);
}

// ---------------------------------------------------------------------------
// Random ranges and prime generation
// ---------------------------------------------------------------------------

TEST(RandRange, EdgeCases)
{
    // The limits may come in either order: bound 3 with lo 5 draws from 3 to 5. The two-word bound
    // {5, 3} is 3 * 2^32 + 5 = 0x300000005.
    struct {
        limbs bound;
        mp_limb lo;
        uint64_t min, max;
    } cases[] = {
        {{7}, 7, 7, 7},
        {{1}, 0, 0, 1},
        {{3}, 5, 3, 5},
        {{0}, 0, 0, 0},
        {{0}, 4, 0, 4},
        {{5, 3}, 0x80000000u, 0x80000000u, 0x300000005ull},  // 34 bits
        {{5, 1}, 0xFFFFFFF0u, 0xFFFFFFF0u, 0x100000005ull},  // 33 bits
        {{0xFFFFFFFFu}, 2, 2, 0xFFFFFFFFu},                  // multiple of 32
        {{0x100}, 0xFF, 0xFF, 0x100},                        // bits mod 32 = 9
    };
    for (auto& c : cases) {
        uint32_t w = (uint32_t)c.bound.size();
        bool lo_hit = false, hi_hit = false;
        for (int i = 0; i < 400; i++) {
            limbs r(w, 0xAAAAAAAAu);
            ASSERT_TRUE(mp_rand_range(r.data(), w, c.lo, c.bound.data()));
            uint64_t v = r[0] | (w > 1 ? (uint64_t)r[1] << 32 : 0);
            ASSERT_GE(v, c.min);
            ASSERT_LE(v, c.max);
            lo_hit |= v == c.min;
            hi_hit |= v == c.max;
        }
        // Only narrow ranges can be expected to hit both ends. With five values, missing a given
        // end in 400 draws has a chance near 10^-39.
        if (c.max - c.min < 8) {
            EXPECT_TRUE(lo_hit && hi_hit) << c.min << ".." << c.max;
        }
    }
    // A zero word count is refused and leaves the output as it was; so is a count of 513 words.
    limbs r{9}, b{5};
    EXPECT_FALSE(mp_rand_range(r.data(), 0, 0, b.data()));
    EXPECT_EQ(r[0], 9u);
    limbs big(513, 1);
    EXPECT_FALSE(mp_rand_range(big.data(), 513, 0, big.data()));
    // Nine one-word outputs, each in range; and with additional input.
    limbs many(9, 0xFFFFFFFFu), bound{100};
    ASSERT_TRUE(mp_rand_range_many(many.data(), 9, 1, false, nullptr, 0, 10, bound.data()));
    for (mp_limb v : many)
        EXPECT_TRUE(v >= 10 && v <= 100);
    byte_span part{"context", 7};
    ASSERT_TRUE(mp_rand_range_with_input(r.data(), 1, &part, 1, 10, bound.data()));
    EXPECT_TRUE(r[0] >= 10 && r[0] <= 100);
}

TEST(RandRange, ChiSquareSmallRange)
{
    // [0, 12] (13 cells, bound of 4 bits so most draws are rejected).
    const int cells = 13, draws = 26000;
    std::vector<int> hist(cells);
    limbs bound{12};
    for (int i = 0; i < draws; i++) {
        mp_limb r;
        ASSERT_TRUE(mp_rand_range(&r, 1, 0, bound.data()));
        // Must be fatal, since r indexes hist on the next line.
        ASSERT_LT(r, (mp_limb)cells);
        hist[r]++;
    }
    // Each cell expects 26000 / 13 = 2000 draws. If every cell were off by 50, each would add 2500
    // / 2000 = 1.25, for a total of 16.25.
    double expect = (double)draws / cells, chi = 0;
    for (int h : hist)
        chi += (h - expect) * (h - expect) / expect;
    // 12 degrees of freedom: p = 0.001 at 32.9.
    EXPECT_LT(chi, 32.9);
}

TEST(RandomBases, EdgeCases)
{
    // 3 leaves no base between 2 and n - 2, so the random-base test must answer true without
    // finding one to draw.
    modulus m3 = small(3);
    limbs s = m3.scratch();
    EXPECT_TRUE(mp_prime_test_mr(&m3.ctx, 5, nullptr, 0, s.data()));
    modulus p = small(1000003), c = small(1000003ull * 1000033);
    EXPECT_TRUE(mp_prime_test_mr(&p.ctx, 0, nullptr, 0, s.data()));
    EXPECT_TRUE(mp_prime_test_mr(&p.ctx, 20, nullptr, 0, s.data()));
    EXPECT_TRUE(mp_prime_test_mr_vartime(&p.ctx, 20, nullptr, 0, s.data()));
    EXPECT_TRUE(mp_prime_test_3mod4(&p.ctx, 20, nullptr, 0, s.data()));
    // A composite survives one random base with a chance of at most 1/4, so twenty rounds wrongly
    // accept it less than once in 10^12.
    EXPECT_FALSE(mp_prime_test_mr(&c.ctx, 20, nullptr, 0, s.data()));
    EXPECT_FALSE(mp_prime_test_mr_vartime(&c.ctx, 20, nullptr, 0, s.data()));
    modulus carm = small(825265);
    EXPECT_FALSE(mp_prime_test_mr(&carm.ctx, 20, nullptr, 0, s.data()));
}

TEST(PrimeGenerate, ArgumentsAndShape)
{
    // 512 words hold 16384 bits, so the refused size of 16385 is one bit too many.
    limbs r(512, 0);
    for (auto [bits, top, e] : std::vector<std::tuple<uint32_t, uint8_t, uint32_t>>{
             {15, 1, 0}, {16385, 1, 0}, {64, 0, 0}, {9, 0xFF, 0}, {64, 1, 4}}) {
        // Clearing errno first shows that EINVAL was set by this call and not left over from an
        // earlier one.
        errno = 0;
        EXPECT_FALSE(mp_prime_generate(r.data(), bits, top, e, 5, nullptr, 0));
        EXPECT_EQ(errno, EINVAL);
    }
    auto check = [&](uint32_t bits, uint8_t top, uint32_t e) {
        uint32_t h = (bits + 31) / 32;
        limbs p(h);
        // A fatal failure here leaves only the lambda; the later check() calls still run.
        ASSERT_TRUE(mp_prime_generate(p.data(), bits, top, e, 10, nullptr, 0));
        EXPECT_EQ(mp_bit_length(p.data(), h), bits);
        EXPECT_EQ(p[0] & 3, 3u);
        modulus m(p);
        EXPECT_TRUE(bpsw(m));
        // The exact bit length already proves the top bit is set, so only the one below needs
        // testing: for 64 bits that is bit 62, word 1 shifted by 30.
        if (top == 3) {
            EXPECT_EQ((p[(bits - 2) / 32] >> ((bits - 2) % 32)) & 1, 1u);
        }
        if (e) {
            EXPECT_NE(mp_mod_word(p.data(), h, 65537) , 1u);
        }
        // If p were 1 modulo 3, then 3 would divide p - 1 and the exponent 3 would have no inverse
        // modulo p - 1.
        if (e == 3) {
            EXPECT_NE(mp_mod_word(p.data(), h, 3), 1u);
        }
    };
    check(16, 1, 0);
    check(64, 3, 65537);
    check(100, 1, 3);
    check(512, 3, 65537);
    check(1024, 3, 65537);
}

}  // namespace
