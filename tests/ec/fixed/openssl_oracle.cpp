// EC_KEY and ECDSA_do_sign/verify take a bare digest on every group, SM2's
// included, where the EVP layer would switch SM2 keys to SM2 signatures.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "tests/ec/fixed/openssl_oracle.h"

#include "tests/support/oracle.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

namespace fixed_suite {

// Owns the OpenSSL objects for one curve. The members start null so that a constructor that throws
// part way still leaves something the destructor can free, since both free functions accept null.
// The methods pass this one bn as working space, so an oracle must not be used from two threads at
// once.
struct ec_oracle::state {
    EC_GROUP* group = nullptr;
    BN_CTX* bn = nullptr;
    uint32_t W = 0;
    ~state()
    {
        EC_GROUP_free(group);
        BN_CTX_free(bn);
    }
};

namespace {

// The owners below free their object on scope exit, which also covers a check that throws halfway
// through a method.
struct bn_owner {
    BIGNUM* b;
    bn_owner() : b(TARN_ORACLE_PTR(BN_new())) {}
    ~bn_owner() { BN_free(b); }
};
struct key_owner {
    EC_KEY* k;
    explicit key_owner(const EC_GROUP* g) : k(TARN_ORACLE_PTR(EC_KEY_new()))
    {
        TARN_ORACLE_OK(EC_KEY_set_group(k, g));
    }
    ~key_owner() { EC_KEY_free(k); }
};
struct sig_owner {
    ECDSA_SIG* s;
    // Takes over p, so the result of an OpenSSL call can be passed straight in and a null is
    // caught by the check.
    explicit sig_owner(ECDSA_SIG* p) : s(TARN_ORACLE_PTR(p)) {}
    ~sig_owner() { ECDSA_SIG_free(s); }
};
struct point_owner {
    EC_POINT* p;
    explicit point_owner(const EC_GROUP* g) : p(TARN_ORACLE_PTR(EC_POINT_new(g))) {}
    ~point_owner() { EC_POINT_free(p); }
};

// Turns n little-endian 32-bit words into the big-endian octets BN_bin2bn reads. Byte j of word i
// lands at 4n - 1 - (4i + j): with n = 2, the words {0x04030201, 0x08070605} become 08 07 06 05 04
// 03 02 01.
void to_bn(BIGNUM* out, const mp_limb* w, uint32_t n)
{
    std::vector<unsigned char> be(4 * n);
    for (uint32_t i = 0; i < n; i++)
        for (uint32_t j = 0; j < 4; j++)
            be[4 * n - 1 - (4 * i + j)] = (unsigned char)(w[i] >> (8 * j));
    TARN_ORACLE_PTR(BN_bin2bn(be.data(), (int)be.size(), out));
}

words of_bn(const BIGNUM* b, uint32_t n)
{
    std::vector<unsigned char> be(4 * n);
    // BN_bn2binpad fills with leading zeros up to the full length and returns -1 when b needs more
    // than 4n octets, so a value too wide for n words fails here instead of being cut.
    tarn_test::oracle_require(BN_bn2binpad(b, be.data(), (int)be.size()) == (int)be.size(), "BN_bn2binpad");
    words w(n, 0);
    for (uint32_t i = 0; i < n; i++)
        for (uint32_t j = 0; j < 4; j++)
            w[i] |= (mp_limb)be[4 * n - 1 - (4 * i + j)] << (8 * j);
    return w;
}

void set_point(const EC_GROUP* g, EC_POINT* p, const words& xy, uint32_t W, BN_CTX* bn)
{
    if (xy.empty()) {
        TARN_ORACLE_OK(EC_POINT_set_to_infinity(g, p));
        return;
    }
    // W splits xy into x and y below, so any other length would read the wrong words.
    tarn_test::oracle_require(xy.size() == 2 * W, "point size");
    bn_owner x, y;
    to_bn(x.b, xy.data(), W);
    to_bn(y.b, xy.data() + W, W);
    // OpenSSL refuses coordinates that do not satisfy the curve equation, so an off-curve input
    // fails the test here.
    TARN_ORACLE_OK(EC_POINT_set_affine_coordinates(g, p, x.b, y.b, bn));
}

words get_point(const EC_GROUP* g, const EC_POINT* p, uint32_t W, BN_CTX* bn)
{
    // Infinity has no affine coordinates and the getter below would fail on it, so it is answered
    // first, as the empty vector.
    if (EC_POINT_is_at_infinity(g, p))
        return {};
    bn_owner x, y;
    TARN_ORACLE_OK(EC_POINT_get_affine_coordinates(g, p, x.b, y.b, bn));
    words r = of_bn(x.b, W), ry = of_bn(y.b, W);
    r.insert(r.end(), ry.begin(), ry.end());
    return r;
}

}  // namespace

ec_oracle::ec_oracle(const char* openssl_name, uint32_t W) : s_(new state)
{
    const int nid = OBJ_sn2nid(openssl_name);
    // The name is an OpenSSL short name; an unknown one is reported by the name itself.
    tarn_test::oracle_require(nid != NID_undef, openssl_name);
    s_->group = TARN_ORACLE_PTR(EC_GROUP_new_by_curve_name(nid));
    s_->bn = TARN_ORACLE_PTR(BN_CTX_new());
    s_->W = W;
}

ec_oracle::~ec_oracle() = default;

words ec_oracle::generator() const
{
    // The generator pointer belongs to the group and must not be freed.
    return get_point(s_->group, TARN_ORACLE_PTR(EC_GROUP_get0_generator(s_->group)), s_->W, s_->bn);
}

words ec_oracle::mul_add(const words* u1, const words* u2, const words& q) const
{
    bn_owner a, b;
    point_owner r(s_->group), qp(s_->group);
    if (u1)
        to_bn(a.b, u1->data(), (uint32_t)u1->size());
    if (u2) {
        to_bn(b.b, u2->data(), (uint32_t)u2->size());
        set_point(s_->group, qp.p, q, s_->W, s_->bn);
    }
    // A null scalar drops the generator term and a null point with its scalar drops the other. q
    // is not read when u2 is null, which is why mul_g can pass an empty point.
    TARN_ORACLE_OK(EC_POINT_mul(s_->group, r.p, u1 ? a.b : nullptr, u2 ? qp.p : nullptr,
                                u2 ? b.b : nullptr, s_->bn));
    return get_point(s_->group, r.p, s_->W, s_->bn);
}

words ec_oracle::add(const words& a, const words& b) const
{
    point_owner pa(s_->group), pb(s_->group), r(s_->group);
    set_point(s_->group, pa.p, a, s_->W, s_->bn);
    set_point(s_->group, pb.p, b, s_->W, s_->bn);
    TARN_ORACLE_OK(EC_POINT_add(s_->group, r.p, pa.p, pb.p, s_->bn));
    return get_point(s_->group, r.p, s_->W, s_->bn);
}

words ec_oracle::negate(const words& a) const
{
    point_owner p(s_->group);
    set_point(s_->group, p.p, a, s_->W, s_->bn);
    TARN_ORACLE_OK(EC_POINT_invert(s_->group, p.p, s_->bn));
    return get_point(s_->group, p.p, s_->W, s_->bn);
}

words ec_oracle::ecdsa_sign(const words& d, const std::vector<uint8_t>& digest) const
{
    key_owner key(s_->group);
    bn_owner k;
    to_bn(k.b, d.data(), (uint32_t)d.size());
    TARN_ORACLE_OK(EC_KEY_set_private_key(key.k, k.b));
    // OpenSSL draws a fresh nonce for each signature, so two calls with the same input differ;
    // check the result by verifying it, not by comparing words.
    sig_owner sig(ECDSA_do_sign(digest.data(), (int)digest.size(), key.k));
    const BIGNUM *r = nullptr, *s = nullptr;
    // r and s still belong to sig, so they are copied into words before sig goes out of scope.
    ECDSA_SIG_get0(sig.s, &r, &s);
    words out = of_bn(TARN_ORACLE_PTR(r), s_->W), sw = of_bn(TARN_ORACLE_PTR(s), s_->W);
    out.insert(out.end(), sw.begin(), sw.end());
    return out;
}

bool ec_oracle::ecdsa_verify(const std::vector<uint8_t>& digest, const words& r, const words& s,
                             const words& q) const
{
    key_owner key(s_->group);
    point_owner qp(s_->group);
    set_point(s_->group, qp.p, q, s_->W, s_->bn);
    TARN_ORACLE_OK(EC_KEY_set_public_key(key.k, qp.p));
    sig_owner sig(ECDSA_SIG_new());
    // These are bare pointers because ECDSA_SIG_set0 takes both over; from then on sig frees them,
    // and a bn_owner would free them a second time.
    BIGNUM* rb = TARN_ORACLE_PTR(BN_new());
    BIGNUM* sb = TARN_ORACLE_PTR(BN_new());
    to_bn(rb, r.data(), (uint32_t)r.size());
    to_bn(sb, s.data(), (uint32_t)s.size());
    TARN_ORACLE_OK(ECDSA_SIG_set0(sig.s, rb, sb));
    // 1 valid, 0 invalid, -1 an error (which fails the test).
    const int v = ECDSA_do_verify(digest.data(), (int)digest.size(), sig.s, key.k);
    tarn_test::oracle_require(v == 0 || v == 1, "ECDSA_do_verify");
    return v == 1;
}

}  // namespace fixed_suite
