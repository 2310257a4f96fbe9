// The prime-curve engine's scalar entries against OpenSSL's EC_POINT_mul on
// brainpoolP256r1 and brainpoolP384r1, which OpenSSL serves by its generic
// prime-curve code: [k]G, [k]P and [u1]G + [u2]Q, both sides ending with the
// conversion to affine coordinates. OpenSSL's group and BN_CTX are made
// once and reused.
#include "bench/bench_support.h"

#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/prime/internal.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using limbs = std::vector<mp_limb>;

// Parses big-endian hex into n 32-bit words, least significant word first. It walks from the last
// digit, placing digit i in word i / 8 at bit 4 * (i % 8): "1a2" gives 2, then 0xa0, then 0x100,
// so word 0 is 0x1a2. Shorter input leaves the high words zero; input beyond 8 * n digits would
// write past the vector.
limbs words_of(const char* hex, uint32_t n)
{
    limbs r(n, 0);
    const size_t len = std::strlen(hex);
    for (size_t i = 0; i < len; i++) {
        const char c = hex[len - 1 - i];
        // Setting bit 0x20 folds upper case to lower, so 'B' and 'b' both give 11. Other
        // characters are not rejected.
        const uint32_t v = (uint32_t)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        r[i / 8] |= v << (4 * (i % 8));
    }
    return r;
}

// n is the size in 32-bit words of the field and of the order alike: 8 for 256 bits, 12 for 384.
// The numbers are big-endian hex without a prefix, as words_of expects.
struct curve_case {
    const char* name;
    int nid;
    uint32_t n;
    const char *p, *a, *b, *gx, *gy, *order;
};

const curve_case cases[] = {
    {"brainpoolP256r1", NID_brainpoolP256r1, 8,
     "a9fb57dba1eea9bc3e660a909d838d726e3bf623d52620282013481d1f6e5377",
     "7d5a0975fc2c3057eef67530417affe7fb8055c126dc5c6ce94a4b44f330b5d9",
     "26dc5c6ce94a4b44f330b5d9bbd77cbf958416295cf7e1ce6bccdc18ff8c07b6",
     "8bd2aeb9cb7e57cb2c4b482ffc81b7afb9de27e1e3bd23c23a4453bd9ace3262",
     "547ef835c3dac4fd97f8461a14611dc9c27745132ded8e545c1d54c72f046997",
     "a9fb57dba1eea9bc3e660a909d838d718c397aa3b561a6f7901e0e82974856a7"},
    {"brainpoolP384r1", NID_brainpoolP384r1, 12,
     "8cb91e82a3386d280f5d6f7e50e641df152f7109ed5456b412b1da197fb71123acd3a729901d1a71874700133107ec53",
     "7bc382c63d8c150c3c72080ace05afa0c2bea28e4fb22787139165efba91f90f8aa5814a503ad4eb04a8c7dd22ce2826",
     "04a8c7dd22ce28268b39b55416f0447c2fb77de107dcd2a62e880ea53eeb62d57cb4390295dbc9943ab78696fa504c11",
     "1d1c64f068cf45ffa2a63a81b7c13f6b8847a3e77ef14fe3db7fcafe0cbd10e8e826e03436d646aaef87b2e247d4af1e",
     "8abe1d7520f9c2a45cb1eb8e95cfd55262b70b29feec5864e19c054ff99129280e4646217791811142820341263c5315",
     "8cb91e82a3386d280f5d6f7e50e641df152f7109ed5456b31f166e6cac0425a7cf3ab6af6b7fc3103b883202e9046565"},
};

// Our curve, its table, scratch and fixed inputs.
struct ours {
    // Must stay the first member: members are initialised in declaration order, and the
    // initialisers below read n.
    uint32_t n;
    limbs p, a, b, order, buffer, g, table, scratch, k, u2, q, blind, out, aff;
    prime_curve_descriptor curve{};
    explicit ours(const curve_case& c)
        : n(c.n), p(words_of(c.p, n)), a(words_of(c.a, n)), b(words_of(c.b, n)),
          order(words_of(c.order, n)), buffer(3 * n)
    {
        if (!ecp_curve_setup(&curve, p.data(), a.data(), b.data(), n, order.data(), n, buffer.data()))
            std::abort();
        // The base point is one array of 2 * n words, x followed by y; q and aff have the same
        // layout.
        g = words_of(c.gx, n);
        limbs gy = words_of(c.gy, n);
        g.insert(g.end(), gy.begin(), gy.end());
        table.resize(ecp_fixed_table_words(&curve));
        limbs ts(ecp_fixed_table_scratch_words(&curve));
        ecp_fixed_table_build(table.data(), g.data(), &curve, ts.data());
        scratch.resize(ecp_scratch_words(&curve));
        // A full-length scalar, as the order's top word is left alone. Both orders have a lowest
        // word far above 12345, so the subtraction needs no borrow.
        k = order;
        k[0] -= 12345;
        k[n / 2] ^= 0x5A5A5A5Au;
        // Halving the top word keeps u2 below the order whatever the change in word 1 does: for
        // the 256-bit curve 0xa9fb57db becomes 0x54fdabed.
        u2 = order;
        u2[1] ^= 0x33333333u;
        u2[n - 1] >>= 1;
        // p - 2, a fixed non-zero value below p. Both primes end in a word larger than 2, so
        // nothing is borrowed.
        blind = p;
        blind[0] -= 2;
        out.resize(3 * n);
        aff.resize(2 * n);
        q.resize(2 * n);
        // Q is [u2]G, which guarantees a point on the curve. This needs the table and scratch set
        // up above, and out serves as temporary space until the affine result is in q.
        ecp_mul_fixed(out.data(), u2.data(), table.data(), &curve, scratch.data());
        if (!ecp_point_to_affine(q.data(), out.data(), &curve, scratch.data()))
            std::abort();
    }
};

// OpenSSL's group and the same inputs as BIGNUMs and points; failed names
// the call that failed in the set-up.
struct theirs {
    EC_GROUP* group;
    BN_CTX* ctx;
    BIGNUM *k, *u2, *x, *y;
    EC_POINT *q = nullptr, *r = nullptr;
    const char* failed = nullptr;
    // Creates everything first and checks afterwards. A failure does not stop the program: the
    // first failing call is recorded in failed, and run_theirs looks at it before using any
    // pointer.
    theirs(const curve_case& c, const ours& o)
    {
        group = EC_GROUP_new_by_curve_name(c.nid);
        ctx = BN_CTX_new();
        k = to_bn(o.k);
        u2 = to_bn(o.u2);
        x = BN_new();
        y = BN_new();
        // Splits q into its halves, the first n words for x and the rest for y.
        BIGNUM *qx = to_bn(limbs(o.q.begin(), o.q.begin() + o.n)),
               *qy = to_bn(limbs(o.q.begin() + o.n, o.q.end()));
        if (group) {
            q = EC_POINT_new(group);
            r = EC_POINT_new(group);
        }
        // The order matters: the last condition is the call that gives q its value, reached only
        // once every object it uses is known to exist. OpenSSL refuses coordinates that are not on
        // the curve, so a mismatch between the two sides' curves would show up here.
        if (!group)
            failed = "EC_GROUP_new_by_curve_name";
        else if (!ctx)
            failed = "BN_CTX_new";
        else if (!k || !u2 || !qx || !qy)
            failed = "BN_lebin2bn";
        else if (!x || !y)
            failed = "BN_new";
        else if (!q || !r)
            failed = "EC_POINT_new";
        else if (EC_POINT_set_affine_coordinates(group, q, qx, qy, ctx) != 1)
            failed = "EC_POINT_set_affine_coordinates";
        // The point holds its own copy of the coordinates by now, and BN_free accepts null, so
        // this also serves the failure paths.
        BN_free(qx);
        BN_free(qy);
    }
    // Writes the bytes by shifting, so the result does not depend on the host's byte order:
    // 0x01020304 becomes 04 03 02 01. The caller owns the returned BIGNUM, which is null on
    // failure.
    static BIGNUM* to_bn(const limbs& v)
    {
        std::vector<uint8_t> le(4 * v.size());
        for (size_t i = 0; i < v.size(); i++)
            for (int j = 0; j < 4; j++)
                le[4 * i + j] = uint8_t(v[i] >> (8 * j));
        return BN_lebin2bn(le.data(), (int)le.size(), nullptr);
    }
};

// The registered benchmarks keep raw pointers to these objects. Holding them by unique_ptr keeps
// their addresses fixed while the vectors grow.
std::vector<std::unique_ptr<ours>> our_curves;
std::vector<std::unique_ptr<theirs>> their_curves;

// The value of what indexes kinds: 0 is [k]G, 1 is [k]Q with the blinding value, 2 is [k]G +
// [u2]Q.
void run_ours(benchmark::State& state, ours* o, int what)
{
    for (auto _ : state) {
        if (what == 0)
            ecp_mul_fixed(o->out.data(), o->k.data(), o->table.data(), &o->curve, o->scratch.data());
        else if (what == 1)
            ecp_mul_var(o->out.data(), o->k.data(), o->q.data(), o->blind.data(), &o->curve,
                        o->scratch.data());
        else
            ecp_muladd(o->out.data(), o->k.data(), o->table.data(), o->u2.data(), o->q.data(), &o->curve);
        // Inside the timed loop on purpose, as the OpenSSL side converts to affine in each
        // iteration too.
        bool ok = ecp_point_to_affine(o->aff.data(), o->out.data(), &o->curve, o->scratch.data());
        benchmark::DoNotOptimize(ok);
    }
}

void run_theirs(benchmark::State& state, theirs* t, int what)
{
    using tarn_bench::peer_ok;
    if (!peer_ok(state, !t->failed, t->failed))
        return;
    for (auto _ : state) {
        int ok;
        // EC_POINT_mul adds the generator times its third argument to the given point times its
        // fifth; a null leaves that term out. In the combined case k goes with G and u2 with Q, as
        // in run_ours.
        if (what == 0)
            ok = EC_POINT_mul(t->group, t->r, t->k, nullptr, nullptr, t->ctx);
        else if (what == 1)
            ok = EC_POINT_mul(t->group, t->r, nullptr, t->q, t->k, t->ctx);
        else
            ok = EC_POINT_mul(t->group, t->r, t->k, t->q, t->u2, t->ctx);
        // The || means the conversion runs only after a successful multiplication; either failure
        // ends the loop.
        if (!peer_ok(state, ok == 1, "EC_POINT_mul") ||
            !peer_ok(state, EC_POINT_get_affine_coordinates(t->group, t->r, t->x, t->y, t->ctx) == 1,
                     "EC_POINT_get_affine_coordinates"))
            break;
    }
}

const char* const kinds[] = {"kG", "kP", "muladd"};
// Upper bounds on our time over OpenSSL's, in the order of kinds. The first is the strictest, as
// our [k]G uses a precomputed table.
const double targets[] = {0.4, 1.2, 1.2};

}  // namespace

int main(int argc, char** argv)
{
    for (const curve_case& c : cases) {
        our_curves.push_back(std::make_unique<ours>(c));
        // Has to come after our curve is built, because it copies k, u2 and the computed Q from
        // it.
        their_curves.push_back(std::make_unique<theirs>(c, *our_curves.back()));
        for (int what = 0; what < 3; what++) {
            const std::string base = std::string(kinds[what]) + "/" + c.name;
            benchmark::RegisterBenchmark(("tarn/" + base).c_str(), run_ours, our_curves.back().get(), what)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("openssl/" + base).c_str(), run_theirs,
                                         their_curves.back().get(), what)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        const bool sse2 = fp_get_size_table() == fp_size_table_sse2;
        std::printf("tier field: %s, selection: %s\n", sse2 ? "sse2" : "plain",
                    ecp_select_slot.get() == ecp_select_sse2 ? "sse2" : "plain");
        for (const curve_case& c : cases)
            for (int what = 0; what < 3; what++) {
                // Must build the same name as the registration above, such as
                // tarn/kG/brainpoolP256r1, or the ratio finds no result.
                const std::string base = std::string(kinds[what]) + "/" + c.name;
                r.print_ratio("tarn/" + base, "openssl/" + base, "", targets[what]);
            }
    });
}
