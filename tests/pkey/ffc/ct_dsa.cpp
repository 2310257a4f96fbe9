// DSA and Diffie-Hellman under valgrind with x and k secret: DSA signing in
// every nonce mode, y = g^x on import, the private checks' g^x = y
// comparison, the DH public value of generation (g^x with g = 2 and with a
// general g), the shared secret, and the comparison of both families' keys.
// Only the values a branch makes public (validity and outcome masks) are
// declassified, through the layer's hook. Signatures must verify, y = g^x
// match the key's, and both sides of the agreement give the same secret.
#include "crypto/pkey/ffc/internal.h"
#include "crypto/runtime/ct.h"
#include "tests/support/ct.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void declassify(const void* p, size_t n) noexcept { tarn_test::ct_public(p, n); }

mp_limb secret_k[FFC_MAX_WORDS];
void secret_nonce(mp_limb* k, uint32_t words) noexcept
{
    memcpy(k, secret_k, words * sizeof(mp_limb));
}

// The keys' shared comparison with x secret: equal to itself, unequal to a
// copy one bit apart; only the outcome is made public.
int check_compare(const char* family, const ffc_numbers& n)
{
    std::vector<mp_limb> other(n.x, n.x + n.x_words);
    other[0] ^= 1;
    ffc_numbers m = n;
    m.x = other.data();
    bool same = ffc_numbers_equal(n, n);
    bool differs = !ffc_numbers_equal(n, m);
    tarn_test::ct_public(&same, sizeof same);
    tarn_test::ct_public(&differs, sizeof differs);
    if (same && differs)
        return 0;
    std::printf("%s comparison: equal %d, one bit apart equal %d\n", family, same, !differs);
    return 1;
}

int check_dsa(const dsa_params* params)
{
    dsa_params_components* pc = dsa_params_export_new(params);
    if (!pc)
        return 1;
    const uint32_t qlen = pc->q_length;
    uint8_t x[32];
    memcpy(x, pc->q, qlen);
    x[0] >>= 1;  // below q
    x[qlen - 1] ^= 0x5A;
    dsa_private_components c{pc->p,        pc->q,        pc->g,   pc->p_length, pc->q_length,
                             pc->g_length, nullptr,      0,       x,            qlen};
    // Import strips leading zero octets, so x's byte length is public: the
    // first octet (nonzero) stays defined.
    tarn_test::ct_secret(x + 1, qlen - 1);
    dsa_key* key = dsa_private_from_bytes(&c, false, 0);
    if (!key) {
        std::printf("DSA import failed\n");
        return 1;
    }
    const uint32_t w = key->params.p.words;
    tarn_test::ct_public(key->y, 4 * w);
    int failures = 0;
    uint8_t digest[32], r[32], s[32];
    memset(digest, 0xA7, sizeof digest);
    for (uint32_t mode : {DSS_NONCE_RFC6979, DSS_NONCE_RFC6979_RANDOM, DSS_NONCE_RANDOM}) {
        if (mode == DSS_NONCE_RANDOM) {
            memset(secret_k, 0, sizeof secret_k);
            secret_k[0] = 0x12345679;
            secret_k[(key->params.q.bits - 1) / 32] |= 0x1;
            tarn_test::ct_secret(secret_k, sizeof secret_k);
            dsa_nonce_hook = secret_nonce;
        }
        bool ok = dsa_sign_digest(r, s, 11, digest, 32, mode, key);
        dsa_nonce_hook = nullptr;
        tarn_test::ct_public(&ok, sizeof ok);
        tarn_test::ct_public(r, qlen);
        tarn_test::ct_public(s, qlen);
        if (!ok || !dsa_verify_digest(r, s, 11, digest, 32, key)) {
            std::printf("DSA mode %u: no valid signature\n", mode);
            failures++;
        }
    }
    bool valid = dsa_private_check_values(&key->params, key->y, key->x);
    tarn_test::ct_public(&valid, sizeof valid);
    if (!valid) {
        std::printf("DSA private check failed\n");
        failures++;
    }
    failures += check_compare("DSA", ffc_numbers_of(key, true));
    pkey_record_free(key, 0, true);
    free(pc);
    return failures;
}

int check_dh(const dh_params* params)
{
    dh_key* a = dh_generate(params, nullptr, 0, 0);
    dh_key* b = dh_generate(params, nullptr, 0, 0);
    if (!a || !b)
        return 1;
    const uint32_t w = params->p.words;
    // The public value again, from a secret x.
    tarn_test::ct_secret(a->x, 4 * w);
    std::vector<mp_limb> y(w), scratch(dh_exp_scratch_words(params));
    dh_exp_base(y.data(), a->x, &a->params, a->x_bits, scratch.data());
    tarn_test::ct_public(y.data(), 4 * w);
    int failures = memcmp(y.data(), a->y, 4 * w) != 0;
    std::vector<uint8_t> peer((params->p.bits + 7) / 8), out(peer.size());
    (void)mp_to_bytes_be(peer.data(), peer.size(), b->y, w);
    bool ok = dh_shared_secret(out.data(), a, peer.data(), uint32_t(peer.size()));
    tarn_test::ct_public(&ok, sizeof ok);
    tarn_test::ct_public(out.data(), out.size());
    if (!ok) {
        std::printf("DH: no shared secret\n");
        failures++;
    }
    // The other side, with public values: the same secret.
    std::vector<uint8_t> peer_a(peer.size()), other(peer.size());
    (void)mp_to_bytes_be(peer_a.data(), peer_a.size(), a->y, w);
    ok = dh_shared_secret(other.data(), b, peer_a.data(), uint32_t(peer_a.size()));
    tarn_test::ct_public(&ok, sizeof ok);
    tarn_test::ct_public(other.data(), other.size());
    if (!ok || other != out) {
        std::printf("DH: the two sides' secrets differ\n");
        failures++;
    }
    bool valid = dh_private_check(a);
    tarn_test::ct_public(&valid, sizeof valid);
    if (!valid) {
        std::printf("DH private check failed\n");
        failures++;
    }
    failures += check_compare("DH", ffc_numbers_of(a, true));
    pkey_record_free(a, 0, true);
    pkey_record_free(b, 0, true);
    return failures;
}

}  // namespace

int main()
{
    ct_declassify_hook = declassify;
    int failures = 0;
    dsa_params* params = dsa_params_generate(1024, 160);
    if (!params)
        return 1;
    failures += check_dsa(params);
    // g = 2 (a named group) and a general g (parameters with a subgroup).
    failures += check_dh(dh_group_by_index(1));
    dh_params* sub = dh_params_generate(1024, 160);
    if (!sub)
        return 1;
    failures += check_dh(sub);
    dh_params_free(sub);
    free(params);
    std::printf("%s\n", failures ? "FAILED" : "ok");
    return failures ? 1 : 0;
}
