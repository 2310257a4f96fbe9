// A signature's random nonce does not stay in the global generator: k,
// recomputed from the key and the signature as s^-1 (h + r x) mod q, is
// nowhere in the generator's state once the signature is made.
#include "crypto/ec/registry/registry.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/rng/internal.h"
#include "tests/pkey/pkey_util.h"

#include <algorithm>
#include <string.h>
#include <vector>

using namespace pkey_test;

namespace {

using nonce_limbs = std::vector<mp_limb>;

// The group order q (its significant words), a private key x < q.
struct signer {
    nonce_limbs q;
    nonce_limbs x;
    uint32_t qlen;  // bytes of q, and of r and s in the raw signature
};

signer signer_of(const pkey* key)
{
    const mp_limb *q, *x;
    uint32_t bits;
    if (key->type == PKEY_EC) {
        const auto* ec = static_cast<const ec_private_key*>(key->object);
        const ec_context* ctx = ec_context_of(ec->curve);
        q = ctx->order.modulus;
        bits = ctx->order.bits;
        x = ec->scalar;
    } else {
        const auto* dsa = static_cast<const dsa_key*>(key->object);
        q = dsa->params.q.modulus;
        bits = dsa->params.q.bits;
        x = dsa->x;
    }
    const uint32_t w = (bits + 31) / 32;
    return {nonce_limbs(q, q + w), nonce_limbs(x, x + w), (bits + 7) / 8};
}

// a mod q for a of any length (mp_mod selects into its output: zeroed).
nonce_limbs reduce(const nonce_limbs& a, const nonce_limbs& q)
{
    nonce_limbs r(q.size(), 0);
    mp_mod(r.data(), a.data(), uint32_t(a.size()), q.data(), uint32_t(q.size()));
    return r;
}

nonce_limbs mul_mod(const nonce_limbs& a, const nonce_limbs& b, const nonce_limbs& q)
{
    nonce_limbs t(a.size() + b.size());
    mp_mul_schoolbook(t.data(), a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size()));
    return reduce(t, q);
}

// k = s^-1 (h + r x) mod q, little-endian at the length of q. The digest is
// no longer than q, so it is the integer h as it stands.
std::vector<uint8_t> nonce_of(const signer& g, const bytes& digest, const uint8_t* rs)
{
    const uint32_t w = uint32_t(g.q.size());
    nonce_limbs r(w), s(w), h(w), sinv(w);
    EXPECT_TRUE(mp_from_bytes_be(r.data(), w, rs, g.qlen));
    EXPECT_TRUE(mp_from_bytes_be(s.data(), w, rs + g.qlen, g.qlen));
    EXPECT_TRUE(mp_from_bytes_be(h.data(), w, digest.data(), digest.size()));
    h = reduce(h, g.q);
    EXPECT_TRUE(mp_mod_inverse_vartime(sinv.data(), s.data(), g.q.data(), w));
    nonce_limbs u = mul_mod(r, g.x, g.q);
    mp_mod_add(u.data(), u.data(), h.data(), g.q.data(), w);
    nonce_limbs k = mul_mod(sinv, u, g.q);
    std::vector<uint8_t> le(g.qlen);
    EXPECT_TRUE(mp_to_bytes_le(le.data(), le.size(), k.data(), w));
    return le;
}

// The offsets in the generator's state of every 16-byte run of k, in
// either byte order.
std::vector<size_t> found_in_generator(std::vector<uint8_t> k)
{
    const auto* state = reinterpret_cast<const uint8_t*>(&rng_global);
    std::vector<size_t> at;
    for (int order = 0; order < 2; order++) {
        for (size_t i = 0; i + 16 <= k.size(); i++) {
            const auto* end = state + sizeof rng_global;
            for (auto* p = state; (p = std::search(p, end, &k[i], &k[i] + 16)) != end; p++)
                at.push_back(size_t(p - state));
        }
        std::reverse(k.begin(), k.end());
    }
    return at;
}

// A supplied nonce (0x0102...0f10, far below every q here), to show the
// recomputation right.
void supplied_nonce(mp_limb* k, uint32_t words) noexcept
{
    memset(k, 0, words * sizeof(mp_limb));
    for (uint32_t i = 0; i < 4; i++)
        k[i] = 0x0D0E0F10u - 0x04040404u * i;
}

}  // namespace

TEST(SigningNonce, NotLeftInTheGenerator)
{
    struct ec_request {
        uint32_t curve, oid;
    };
    struct dsa_request {
        uint32_t l, n;
    };
    const ec_request p256{PKEY_CURVE_PRIME256V1, 0}, p521{PKEY_CURVE_SECP521R1, 0};
    const dsa_request dsa2048{2048, 256};
    struct {
        const char* what;
        pkey_type type;
        const void* params;
        int32_t hash;
    } rows[] = {
        {"P-256", PKEY_EC, &p256, HASH_SHA256},
        {"P-521", PKEY_EC, &p521, HASH_SHA512},
        {"DSA 2048/256", PKEY_DSA, &dsa2048, HASH_SHA256},
    };
    static const char message[] = "header.claims";
    const byte_span part = {"nonce test", 10};
    for (const auto& row : rows) {
        private_key key(pkey_generate(row.type, row.params, &part, 1));
        ASSERT_TRUE(key) << row.what;
        const signer g = signer_of(key.get());
        bytes digest(size_t(hash_digest_size(row.hash)));
        hash_digest(row.hash, digest.data(), message, sizeof message - 1);
        {
            ecdsa_nonce_hook = supplied_nonce;
            dsa_nonce_hook = supplied_nonce;
            byte_buffer* sig =
                pkey_sign(key.get(), row.hash, message, sizeof message - 1, PKEY_SIGN_RAW_RS);
            ecdsa_nonce_hook = nullptr;
            dsa_nonce_hook = nullptr;
            ASSERT_TRUE(sig) << row.what;
            std::vector<uint8_t> want(g.qlen, 0);
            for (uint8_t i = 0; i < 16; i++)
                want[i] = uint8_t(16 - i);
            EXPECT_EQ(nonce_of(g, digest, sig->data), want) << row.what;
            buf_free(sig);
        }
        // Several signatures: each draws its nonce at a new place in the buffer.
        for (int i = 0; i < 4; i++) {
            byte_buffer* sig =
                pkey_sign(key.get(), row.hash, message, sizeof message - 1, PKEY_SIGN_RAW_RS);
            ASSERT_TRUE(sig) << row.what;
            ASSERT_EQ(sig->length, 2 * g.qlen) << row.what;
            std::vector<uint8_t> k = nonce_of(g, digest, sig->data);
            buf_free(sig);
            EXPECT_EQ(found_in_generator(k), std::vector<size_t>{})
                << row.what << ": the nonce's bytes in the generator (buffer from offset "
                << offsetof(rng_context, buffer) << ")";
        }
    }
}
