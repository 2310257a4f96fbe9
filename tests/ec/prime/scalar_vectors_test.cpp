// Known answers through the scalar entries: the RFC 6979 samples, the
// Wycheproof ECDH point files and the Wycheproof ECDSA P1363 files (the
// signature decision is written here over the engine's entries).
#include "crypto/hash/hash.h"
#include "tests/ec/ec_util.h"
#include "tests/ec/rfc6979_cases.h"
#include "tests/support/sanitizer.h"
#include "tests/support/wycheproof.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using ec_test::curve_fixture;
using ec_test::curve_named;
using ec_test::limbs;
using ec_test::words_of;
using mp_test::hex;
using tarn_test::bytes;

// A named curve with its base-point table and scratch.
struct scalar_curve {
    // The other members are sized from the fixture, so it has to stay the first one declared:
    // members are initialised in declaration order.
    curve_fixture f;
    // Word counts: n for one field element, m for a scalar or the group order. The two are kept
    // apart because an order need not fill as many words as its field.
    uint32_t n, m;
    // One scratch buffer serves each multiplication and affine conversion on this curve, so calls
    // on the same object must not overlap.
    limbs table, scratch;
    explicit scalar_curve(const char* name)
        : f(curve_named(name)), n(f.n), m(f.curve.order_words),
          table(ecp_fixed_table_words(&f.curve)), scratch(ecp_scratch_words(&f.curve))
    {
        // The table builder needs a work area of its own, with its own size, and only until the
        // constructor returns.
        limbs ts(ecp_fixed_table_scratch_words(&f.curve));
        ecp_fixed_table_build(table.data(), f.g().data(), &f.curve, ts.data());
    }
    // Bits rounded up to whole bytes: 521 bits give (521 + 7) / 8 = 66, and 256 give 32.
    uint32_t field_bytes() const { return (f.curve.mont.bits + 7) / 8; }
    // Converts a Jacobian point (3n words) to x followed by y, n words each. An empty vector means
    // the conversion reported failure, so callers test for that before reading coordinates.
    limbs affine(const limbs& jac)
    {
        limbs out(2 * n);
        if (!ecp_point_to_affine(out.data(), jac.data(), &f.curve, scratch.data()))
            return {};
        return out;
    }
};

// Big-endian bytes to `words` words; false when the value does not fit.
bool words_from_bytes(limbs& out, const bytes& be, uint32_t words)
{
    // Sizing and clearing happen here, so the caller's vector may arrive empty and short input
    // leaves zero high words.
    out.assign(words, 0);
    for (size_t i = 0; i < be.size(); i++) {
        // Bit position of byte i counted from the low end: in a five-byte input byte 0 sits at bit
        // 32, which is word 1 with shift 0.
        const size_t bit = 8 * (be.size() - 1 - i);
        // Zero bytes are passed over before the range test, so an input padded with leading zeros
        // fits whenever its value does.
        if (be[i] == 0)
            continue;
        // The limit is the word count and not a modulus. Bytes come highest first, so a refusal
        // happens before any word is written and leaves the output all zero.
        if (bit / 32 >= words)
            return false;
        // The cast comes before the shift: a byte of 0x80 or more shifted by 24 would not fit a
        // signed int.
        out[bit / 32] |= (mp_limb)be[i] << (bit % 32);
    }
    return true;
}

TEST(EcVectors, Rfc6979Samples)
{
    // The samples use the RFC's curve names and the engine has its own, so each sample's name is
    // translated first.
    const struct {
        const char* rfc;
        const char* engine;
    } names[] = {{"P-192", "secp192r1"}, {"P-224", "secp224r1"}, {"P-256", "P-256"},
                 {"P-384", "P-384"}, {"P-521", "P-521"}};
    for (const auto& s : rfc6979::samples) {
        const char* engine_name = nullptr;
        for (const auto& nm : names)
            if (std::string(nm.rfc) == s.curve)
                engine_name = nm.engine;
        // A sample on a curve absent from the map stops the test here, before a null name reaches
        // the fixture.
        ASSERT_NE(engine_name, nullptr);
        scalar_curve c(engine_name);
        const limbs x = words_of(s.x, c.m);
        // Three Jacobian coordinates of n words each; the buffer is reused by the multiplications
        // below.
        limbs jac(3 * c.n);
        ecp_mul_fixed(jac.data(), x.data(), c.table.data(), &c.f.curve, c.scratch.data());
        limbs u = c.affine(jac);
        ASSERT_FALSE(u.empty());
        EXPECT_EQ(hex(u.data(), c.n), s.ux) << s.curve;
        EXPECT_EQ(hex(u.data() + c.n, c.n), s.uy) << s.curve;
        // The same point as [x]G by the variable-base routine.
        ecp_mul_var(jac.data(), x.data(), c.f.g().data(), nullptr, &c.f.curve, c.scratch.data());
        // Jacobian coordinates of one point are not unique, so the two routines are compared after
        // conversion. A failed conversion gives an empty vector, which cannot equal u.
        EXPECT_EQ(c.affine(jac), u) << s.curve;
        for (const auto& nonce : s.nonces) {
            const limbs k = words_of(nonce.k, c.m);
            ecp_mul_fixed(jac.data(), k.data(), c.table.data(), &c.f.curve, c.scratch.data());
            limbs kg = c.affine(jac);
            ASSERT_FALSE(kg.empty());
            limbs r(c.m);
            // The signature's r is x([k]G) reduced modulo the order. The x coordinate is a field
            // element of n words and may be at or above the order, so it cannot be compared
            // directly.
            mp_mod(r.data(), kg.data(), c.n, c.f.order.data(), c.m);
            EXPECT_EQ(hex(r), nonce.r) << s.curve << " " << nonce.label;
        }
    }
}

// ECDH over the point encodings: uncompressed and compressed points are
// decoded through the on-curve check and decompression, then [d]P.
TEST(EcVectors, WycheproofEcdhPoints)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    const struct {
        const char* file;
        const char* curve;
    } files[] = {{"ecdh_secp256r1_ecpoint_test.json", "P-256"},
                 {"ecdh_secp384r1_ecpoint_test.json", "P-384"},
                 {"ecdh_secp521r1_ecpoint_test.json", "P-521"}};
    int cases = 0;
    for (const auto& file : files) {
        scalar_curve c(file.curve);
        const uint32_t L = c.field_bytes();
        tarn_test::json doc = tarn_test::read_json(dir + "/" + file.file);
        for (const auto& group : doc["testGroups"]) {
            for (const auto& tc : group["tests"]) {
                tarn_test::expect_fields(tc, {"public", "private", "shared"});
                const std::string result = tc["result"].get<std::string>();
                const int id = tc["tcId"].get<int>();
                const bytes pub = tarn_test::unhex(tc["public"].get<std::string>());
                limbs point(2 * c.n), x, y;
                // Stays false for lengths and leading bytes that neither branch takes, so such
                // encodings count as refused.
                bool decoded = false;
                // The length is tested before the first byte is read, so an empty encoding never
                // gets indexed. For P-256 this means 1 + 2 * 32 = 65 bytes.
                if (pub.size() == 1 + 2 * (size_t)L && pub[0] == 4) {
                    // Fitting into n words is a looser test than being below p: P-521 has 66-byte
                    // coordinates, 528 bits, in 17 words of 32.
                    decoded = words_from_bytes(x, bytes(pub.begin() + 1, pub.begin() + 1 + L), c.n) &&
                              words_from_bytes(y, bytes(pub.begin() + 1 + L, pub.end()), c.n);
                    if (decoded) {
                        std::copy(x.begin(), x.end(), point.begin());
                        std::copy(y.begin(), y.end(), point.begin() + c.n);
                        decoded = ecp_point_on_curve(point.data(), &c.f.curve);
                    }
                } else if (pub.size() == 1 + (size_t)L && (pub[0] == 2 || pub[0] == 3)) {
                    // The leading byte goes along with x because it selects the root: 2 for the
                    // even y, 3 for the odd one.
                    decoded = words_from_bytes(x, bytes(pub.begin() + 1, pub.end()), c.n) &&
                              ecp_point_decompress(point.data(), x.data(), pub[0], &c.f.curve);
                }
                // Counted before the outcome is known, so refused points add to the total and also
                // move the one-in-eight selection.
                cases++;
                // A refusal is right only for a case marked invalid; one marked valid or
                // acceptable fails here.
                if (!decoded) {
                    EXPECT_EQ(result, "invalid") << file.file << " tcId " << id;
                    continue;
                }
                // Under the sanitizers (an unoptimised build) one case in eight
                // goes on to the multiplication.
                if (tarn_test::asan_build && cases % 8 != 0 && result != "invalid")
                    continue;
                limbs d, k(c.m);
                // One word more than the order leaves room for private values that are longer than
                // the order.
                ASSERT_TRUE(words_from_bytes(d, tarn_test::unhex(tc["private"].get<std::string>()),
                                             c.m + 1));
                // The reduction brings the scalar down to the m words the multiplication takes. It
                // leaves [d]P unchanged, since these curves have prime order n and [n]P is
                // infinity.
                mp_mod(k.data(), d.data(), c.m + 1, c.f.order.data(), c.m);
                limbs jac(3 * c.n);
                ecp_mul_var(jac.data(), k.data(), point.data(), nullptr, &c.f.curve, c.scratch.data());
                limbs shared = c.affine(jac);
                // Reaching this point means the encoding was accepted, which an invalid case must
                // not be, whatever the multiplication gave.
                if (result == "invalid") {
                    ADD_FAILURE() << file.file << " tcId " << id << " decoded an invalid point";
                    continue;
                }
                ASSERT_FALSE(shared.empty()) << file.file << " tcId " << id;
                limbs want;
                ASSERT_TRUE(words_from_bytes(want, tarn_test::unhex(tc["shared"].get<std::string>()), c.n));
                // The shared secret is the x coordinate alone, the first n words. Both vectors
                // have n words, so the comparison covers the leading zeros too.
                EXPECT_EQ(limbs(shared.begin(), shared.begin() + c.n), want) << file.file << " tcId " << id;
            }
        }
    }
    // Without a lower limit, files with missing or empty groups would pass with nothing tested.
    EXPECT_GT(cases, 300);
}

// The ECDSA decision over the engine: r and s in [1, n - 1], u1 = e/s and
// u2 = r/s mod n, R = [u1]G + [u2]Q, then x(R) = r or r + n (below p).
bool ecdsa_verify(scalar_curve& c, const limbs& q, const bytes& digest, const limbs& r,
                  const limbs& s)
{
    const uint32_t m = c.m, n = c.n;
    const limbs& order = c.f.order;
    const limbs zero(m, 0);
    // Zero has to go before the inversion below, since it has no inverse; values at or above the
    // order are refused and not reduced.
    for (const limbs* v : {&r, &s})
        if (mp_cmp(v->data(), m, zero.data(), m) == 0 || mp_cmp(v->data(), m, order.data(), m) >= 0)
            return false;
    // e: the leftmost bits of the digest, as many as the order has.
    const uint32_t qlen = c.f.curve.order_bits;
    // Sized by the digest and not by the order: 32 bytes give (32 + 3) / 4 = 8 words. The value
    // stays unreduced until the product is reduced.
    limbs e;
    if (!words_from_bytes(e, digest, (uint32_t)(digest.size() + 3) / 4))
        return false;
    // Only a digest longer than the order is shifted. SHA-256 against a 256-bit order needs none;
    // a 224-bit order would drop the low 256 - 224 = 32 bits.
    if (digest.size() * 8 > qlen)
        mp_shr_bits(e.data(), (uint32_t)e.size(), (uint32_t)(digest.size() * 8 - qlen));
    // The product buffer is long enough for both uses, e times w (e.size() + m words) and r times
    // w (2m words).
    limbs w(m), u1(m), u2(m), prod(2 * m + e.size());
    if (!mp_mod_inverse_vartime(w.data(), s.data(), order.data(), m))
        return false;
    mp_mul_schoolbook(prod.data(), e.data(), (uint32_t)e.size(), w.data(), m);
    mp_mod(u1.data(), prod.data(), (uint32_t)e.size() + m, order.data(), m);
    // Overwrites the first product, which u1 no longer needs; the reduction reads just the 2m
    // words written here.
    mp_mul_schoolbook(prod.data(), r.data(), m, w.data(), m);
    mp_mod(u2.data(), prod.data(), 2 * m, order.data(), m);
    limbs jac(3 * n);
    // The G half uses the prebuilt table, while Q is passed as plain affine x and y.
    ecp_muladd(jac.data(), u1.data(), c.table.data(), u2.data(), q.data(), &c.f.curve);
    limbs cand = r;
    // The check reads a field-sized candidate, so r is widened with zero words when the field has
    // more words than the order.
    cand.resize(n > m ? n : m, 0);
    if (ecp_point_check_x(jac.data(), cand.data(), &c.f.curve))
        return true;
    // x(R) may be r + n when that is still below p.
    if (mp_add(cand.data(), r.data(), order.data(), m) != 0)
        return false;
    // With p = 23 and n = 19, r = 2 gives the second candidate 21, which is tested; r = 5 gives
    // 24, which is no field element and is refused.
    if (mp_cmp(cand.data(), (uint32_t)cand.size(), c.f.p.data(), n) >= 0)
        return false;
    return ecp_point_check_x(jac.data(), cand.data(), &c.f.curve);
}

TEST(EcVectors, WycheproofEcdsaP1363)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    const struct {
        const char* file;
        const char* curve;
    } files[] = {{"ecdsa_secp256k1_sha256_p1363_test.json", "secp256k1"},
                 {"ecdsa_secp256r1_sha256_p1363_test.json", "P-256"}};
    for (const auto& file : files) {
        scalar_curve c(file.curve);
        const uint32_t L = (c.f.curve.order_bits + 7) / 8;
        tarn_test::json doc = tarn_test::read_json(dir + "/" + file.file);
        int decided = 0;
        for (const auto& group : doc["testGroups"]) {
            ASSERT_EQ(group["sha"].get<std::string>(), "SHA-256");
            const auto& key = group["publicKey"];
            limbs qx, qy;
            ASSERT_TRUE(words_from_bytes(qx, tarn_test::unhex(key["wx"].get<std::string>()), c.n));
            ASSERT_TRUE(words_from_bytes(qy, tarn_test::unhex(key["wy"].get<std::string>()), c.n));
            limbs q = qx;
            // The key becomes x followed by y, n words each, the layout the on-curve check and the
            // multiplication expect.
            q.insert(q.end(), qy.begin(), qy.end());
            ASSERT_TRUE(ecp_point_on_curve(q.data(), &c.f.curve)) << file.file;
            for (const auto& tc : group["tests"]) {
                tarn_test::expect_fields(tc, {"msg", "sig"});
                const std::string result = tc["result"].get<std::string>();
                const int id = tc["tcId"].get<int>();
                const bytes msg = tarn_test::unhex(tc["msg"].get<std::string>());
                const bytes sig = tarn_test::unhex(tc["sig"].get<std::string>());
                bool ok = false;
                // P1363 signatures are r and s at fixed width, L bytes each. Any other length
                // leaves ok false, which is the expected answer for invalid cases.
                if (sig.size() == 2 * (size_t)L) {
                    bytes digest(32);
                    sha256_digest(digest.data(), msg.data(), (uint32_t)msg.size());
                    limbs r, s;
                    // L bytes never exceed the m words that hold the order, so the conversion
                    // results need no test; range is decided in ecdsa_verify.
                    words_from_bytes(r, bytes(sig.begin(), sig.begin() + L), c.m);
                    words_from_bytes(s, bytes(sig.begin() + L, sig.end()), c.m);
                    ok = ecdsa_verify(c, q, digest, r, s);
                }
                // Acceptable cases still run through the verification above, but either answer is
                // allowed and they don't count as decided.
                if (result == "acceptable")
                    continue;
                decided++;
                EXPECT_EQ(ok, result == "valid") << file.file << " tcId " << id << " "
                                                 << tc["comment"].get<std::string>();
            }
        }
        EXPECT_GT(decided, 200) << file.file;
    }
}

}  // namespace
