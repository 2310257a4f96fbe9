// The fixed curves against public vectors: RFC 6979 keys and nonces, and
// Wycheproof ECDSA through [u1]G + [u2]Q with the test's own verification
// (P-256, P-384). CAVP key pairs, Wycheproof ECDH points and random
// multiples against EC_POINT_mul are in the fixed-curve suite
// (tests/ec/fixed).
#include "tests/ec/fixed_curve_util.h"
#include "tests/ec/rfc6979_cases.h"
#include "tests/support/oracle.h"
#include "tests/support/vectors.h"
#include "tests/support/wycheproof.h"

#include <openssl/evp.h>

#include <fstream>
#include <random>

namespace {

using namespace fixed_test;
using tarn_test::bytes;

// Maps a name to its place in curves(), so it depends on that order: 0 is p256, 1 is p384, and any
// other name, p224 in this file, gives entry 2.
const curve& by_name(const std::string& name)
{
    return curves()[name == "p256" ? 0 : name == "p384" ? 1 : 2];
}

limbs from_hex(const std::string& h, uint32_t W)
{
    // An odd number of digits gets a leading zero so that the text splits into whole octets: "abc"
    // is read as 0a bc.
    bytes b = tarn_test::unhex(h.size() % 2 ? "0" + h : h);
    limbs r(W, 0);
    EXPECT_TRUE(mp_from_bytes_be(r.data(), W, b.data(), b.size()));
    return r;
}

// Every selected member, one after another.
template <class F>
void each_member(const curve& c, F&& f)
{
    for (const auto& m : c.members) {
        // A member that does not run here is passed over without a failure, so f may be called for
        // fewer members than the curve lists.
        if (!m.runs)
            continue;
        // The curve's calls go through its slot, so forcing m.ops there is what makes f exercise
        // this member. The override lasts for one turn of the loop.
        tarn_test::slot_override<const fixed_curve_ops> force(*c.slot, m.ops);
        f(m);
    }
}

// RFC 6979 A.2.4 (P-224), A.2.5 (P-256) and A.2.6 (P-384): the key pairs
// through [k]G, and x([k]G) mod n = r for every listed nonce.
TEST(FixedCurveKat, Rfc6979KeyPairsAndNonces)
{
    const std::pair<const char*, const char*> names[] = {{"P-224", "p224"}, {"P-256", "p256"}, {"P-384", "p384"}};
    size_t checked = 0;
    for (const auto& entry : names) {
        const char* label = entry.first;
        const char* name = entry.second;
        const rfc6979::sample* rec = nullptr;
        for (const rfc6979::sample& s : rfc6979::samples)
            if (std::string(s.curve) == label)
                rec = &s;
        ASSERT_NE(rec, nullptr) << label;
        const curve& c = by_name(name);
        each_member(c, [&](const member& m) {
            limbs out(3 * c.W), a(2 * c.W), scratch(c.scratch_words());
            c.mul_fixed(out.data(), from_hex(rec->x, c.W).data(), scratch.data());
            // ASSERT inside the lambda leaves only the lambda, so a failure here ends this
            // member's checks and the next member still runs.
            ASSERT_TRUE(c.to_affine(a.data(), out.data(), scratch.data()));
            EXPECT_EQ(hex(a.data(), c.W), hex(from_hex(rec->ux, c.W))) << label << " " << m.name;
            EXPECT_EQ(hex(a.data() + c.W, c.W), hex(from_hex(rec->uy, c.W))) << label << " " << m.name;
            for (const rfc6979::nonce& nc : rec->nonces) {
                c.mul_fixed(out.data(), from_hex(nc.k, c.W).data(), scratch.data());
                ASSERT_TRUE(c.to_affine(a.data(), out.data(), scratch.data()));
                limbs x(a.begin(), a.begin() + c.W);
                // x is below p but may be n or more, while the listed r is x mod n, so it is
                // reduced before the comparison.
                mp_mod(x.data(), x.data(), c.W, c.desc->order, c.W);
                EXPECT_EQ(hex(x), hex(from_hex(nc.r, c.W))) << label << " " << m.name << " " << nc.label;
                checked++;
            }
        });
    }
    // Nonces are counted once per member. The floor makes the test fail if the lists come up short
    // or no member ran.
    EXPECT_GE(checked, 30u);
}

// r, s in [1, n - 1]; u1 = e/s, u2 = r/s; x([u1]G + [u2]Q) = r mod n, tried
// as r, r + n, ... below p.
bool ecdsa_verify(const curve& c, const limbs& q, const bytes& digest, const bytes& sig)
{
    const uint32_t W = c.W;
    // The signature is r then s as fixed-width big-endian values of 4W octets each, so 64 octets
    // for W = 8.
    if (sig.size() != 8 * W)
        return false;
    const limbs n = c.n(), p = c.p();
    limbs r(W), s(W), e(W), w(W), u1(W), u2(W), prod(2 * W);
    mp_from_bytes_be(r.data(), W, sig.data(), 4 * W);
    mp_from_bytes_be(s.data(), W, sig.data() + 4 * W, 4 * W);
    const limbs zero(W, 0);
    // Both values must lie in [1, n - 1]. This comes before the inversion, as s = 0 has no
    // inverse.
    if (mp_cmp(r.data(), W, zero.data(), W) == 0 || mp_cmp(r.data(), W, n.data(), W) >= 0 ||
        mp_cmp(s.data(), W, zero.data(), W) == 0 || mp_cmp(s.data(), W, n.data(), W) >= 0)
        return false;
    mp_from_bytes_be(e.data(), W, digest.data(), digest.size());
    // The digest is as wide as the order for both curves used here (32 octets for 8 words, 48 for
    // 12), so no bits are shifted off, but its value can still be n or more.
    mp_mod(e.data(), e.data(), W, n.data(), W);
    if (!mp_mod_inverse_vartime(w.data(), s.data(), n.data(), W))
        return false;
    // A product of two W-word values needs 2W words; it is reduced mod n back to W before it is
    // used as a scalar.
    mp_mul_schoolbook(prod.data(), e.data(), W, w.data(), W);
    mp_mod(u1.data(), prod.data(), 2 * W, n.data(), W);
    mp_mul_schoolbook(prod.data(), r.data(), W, w.data(), W);
    mp_mod(u2.data(), prod.data(), 2 * W, n.data(), W);
    limbs out(3 * W);
    c.muladd(out.data(), u1.data(), u2.data(), q.data());
    limbs cand = r;
    // r only fixes x modulo n, and x may be any value below p. As p is slightly larger than n on
    // these curves, an x in [n, p) shows up as r = x - n and is found on the second turn, as r +
    // n.
    while (mp_cmp(cand.data(), W, p.data(), W) < 0) {
        if (c.check_x(out.data(), cand.data()))
            return true;
        limbs next(W);
        // A carry means the sum passed 2^(32W) and so is above p. Without the break the wrapped
        // value would look small and be tried as a candidate.
        if (mp_add(next.data(), cand.data(), n.data(), W))
            break;
        cand = next;
    }
    return false;
}

TEST(FixedCurveKat, WycheproofEcdsaP1363)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    for (const std::string name : {"p256", "p384"}) {
        const curve& c = by_name(name);
        const std::string file = dir + (name == "p256" ? "/ecdsa_secp256r1_sha256_p1363_test.json"
                                                       : "/ecdsa_secp384r1_sha384_p1363_test.json");
        const EVP_MD* md = name == "p256" ? EVP_sha256() : EVP_sha384();
        tarn_test::json doc = tarn_test::read_json(file);
        int checked = 0;
        for (const auto& group : doc["testGroups"]) {
            limbs q(2 * c.W);
            const auto& key = group["publicKey"];
            q = from_hex(key["wx"].get<std::string>(), c.W);
            limbs qy = from_hex(key["wy"].get<std::string>(), c.W);
            q.insert(q.end(), qy.begin(), qy.end());
            ASSERT_TRUE(c.on_curve(q.data()));
            for (const auto& tc : group["tests"]) {
                tarn_test::expect_fields(tc, {"msg", "sig"});
                const bytes sig = tarn_test::unhex(tc["sig"].get<std::string>());
                // Signatures of another length are left out here and do not count towards checked;
                // the length rule is the verifier's own first test.
                if (sig.size() != 8 * c.W)
                    continue;
                const bytes msg = tarn_test::unhex(tc["msg"].get<std::string>());
                bytes digest(EVP_MD_get_size(md));
                unsigned int len = 0;
                ASSERT_EQ(EVP_Digest(tarn_test::oracle_in(msg), msg.size(), digest.data(), &len, md,
                                     nullptr),
                          1);
                ASSERT_EQ(len, digest.size());
                // Any result other than "invalid" is expected to verify.
                const bool want = tc["result"] != "invalid";
                each_member(c, [&](const member& m) {
                    // The same signature goes through each running member, since muladd and
                    // check_x are reached through the forced slot.
                    EXPECT_EQ(ecdsa_verify(c, q, digest, sig), want)
                        << name << " " << m.name << " tcId " << tc["tcId"] << " " << tc["comment"];
                });
                checked++;
            }
        }
        EXPECT_GT(checked, 100) << name;
    }
}

}  // namespace
