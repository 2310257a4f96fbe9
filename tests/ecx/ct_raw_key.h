// Shared by the raw-key constant-time programs: the backend tiers of each
// curve, and the part that runs through a type's descriptor with the
// private key (and the generator's output) secret: the public key, signing
// or agreement, and generation. No branch or index may depend on the secrets.
#pragma once

#include "crypto/ecx/curve448_internal.h"
#include "crypto/ecx/ecx.h"
#include "crypto/ecx/internal.h"
#include "tests/support/ct.h"

#include <string.h>

#include <vector>

namespace ecx_ct {

template <class Table>
struct backend_row {
    const char* name;
    const Table* table;
    std::vector<cpu_feature> needs;
};

inline const std::vector<backend_row<curve_backend_table>>& curve25519_rows()
{
    static const std::vector<backend_row<curve_backend_table>> rows = {
        {"generic", &curve25519_backend_generic, {}},
        {"sse2", &curve25519_backend_sse2, {CPU_SSE2}},
        {"mulx", &curve25519_backend_mulx, {CPU_BMI2, CPU_ADX, CPU_AVX2}}};
    return rows;
}

inline const std::vector<backend_row<curve448_backend_table>>& curve448_rows()
{
    static const std::vector<backend_row<curve448_backend_table>> rows = {
        {"generic", &curve448_backend_generic, {}},
        {"sse2", &curve448_backend_sse2, {CPU_SSE2}},
        {"x64", &curve448_backend_x64, {}},
        {"mulx", &curve448_backend_mulx, {CPU_BMI2, CPU_ADX}}};
    return rows;
}

// What the fixed private key gives (public key, signature or shared
// secrets) goes to rec, for comparison with the portable tier's. A generated
// key is checked by properties: its public key is the one its private key
// gives, its signature verifies, and agreement with the fixed key gives the
// same secret on both sides. Returns how many checks failed (generation
// failing among them), naming each on stderr.
inline int run_raw_key(const raw_key_descriptor& d, tarn_test::ct_outputs& rec)
{
    uint8_t priv[57], pub[57], peer[57], out[114], msg[100], fixed_pub[57], other[114];
    memset(msg, 0x3c, sizeof msg);
    for (uint32_t i = 0; i < d.public_len; i++)
        peer[i] = uint8_t(i * 29 + 3);
    auto fixed_priv = [&](uint8_t* p) {
        memset(p, 0xa7, d.private_len);
        tarn_test::ct_secret(p, d.private_len);
    };
    fixed_priv(priv);
    d.public_from_private(pub, priv);
    tarn_test::ct_public(pub, d.public_len);
    rec.add("public key", pub, d.public_len);
    memcpy(fixed_pub, pub, d.public_len);
    if (d.sign) {
        d.sign(out, priv, pub, msg, sizeof msg);
        tarn_test::ct_public(out, d.signature_len);
        rec.add("signature", out, d.signature_len);
    }
    if (d.derive) {
        d.derive(out, priv, peer);
        tarn_test::ct_public(out, d.secret_len);
        rec.add("shared secret", out, d.secret_len);
        // The secret's own public key as the peer (a key checked against itself).
        tarn_test::ct_secret(pub, d.public_len);
        d.derive(out, priv, pub);
        tarn_test::ct_public(out, d.secret_len);
        tarn_test::ct_public(pub, d.public_len);
        rec.add("shared secret with its own public key", out, d.secret_len);
    }
    if (d.generate(priv, pub, nullptr, 0, 0) != 1) {
        std::fprintf(stderr, "generation failed\n");
        return 1;
    }
    tarn_test::ct_public(pub, d.public_len);
    int bad = 0;
    uint8_t again[57];
    d.public_from_private(again, priv);
    bad += !tarn_test::ct_expect_same("generated public key", again, pub, d.public_len);
    if (d.sign) {
        d.sign(out, priv, pub, msg, sizeof msg);
        tarn_test::ct_public(out, d.signature_len);
        if (d.verify(out, pub, msg, sizeof msg) != 1) {
            std::fprintf(stderr, "the generated key's signature does not verify\n");
            bad++;
        }
    }
    if (d.derive) {
        d.derive(out, priv, fixed_pub);
        uint8_t fixed[57];
        fixed_priv(fixed);
        d.derive(other, fixed, pub);
        bad += !tarn_test::ct_expect_same("agreement of the generated and the fixed key", out,
                                          other, d.secret_len);
        tarn_test::ct_public(out, d.secret_len);
    }
    return bad;
}

// Runs run(row, rec) for the row, and for a row other than the portable one
// also for the portable row, whose outputs the row's must equal.
template <class Row, class Run>
int run_against_portable(const std::vector<Row>& rows, const Row& r, Run run)
{
    tarn_test::ct_outputs portable, got;
    int bad = 0;
    if (&r != &rows[0])
        bad += run(rows[0], portable);
    bad += run(r, got);
    if (&r != &rows[0])
        bad += got.differences(portable, r.name);
    return bad;
}

}  // namespace ecx_ct
