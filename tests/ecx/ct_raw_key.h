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

// Returns 0, or 1 when generation fails.
inline int run_raw_key(const raw_key_descriptor& d)
{
    uint8_t priv[57], pub[57], peer[57], out[114], msg[100];
    memset(msg, 0x3c, sizeof msg);
    for (uint32_t i = 0; i < d.public_len; i++)
        peer[i] = uint8_t(i * 29 + 3);
    auto use = [&] {
        if (d.sign) {
            d.sign(out, priv, pub, msg, sizeof msg);
            tarn_test::ct_public(out, d.signature_len);
        }
        if (d.derive) {
            d.derive(out, priv, peer);
            tarn_test::ct_public(out, d.secret_len);
        }
    };
    memset(priv, 0xa7, d.private_len);
    tarn_test::ct_secret(priv, d.private_len);
    d.public_from_private(pub, priv);
    tarn_test::ct_public(pub, d.public_len);
    use();
    if (d.derive) {
        // The secret's own public key as the peer (a key checked against itself).
        tarn_test::ct_secret(pub, d.public_len);
        d.derive(out, priv, pub);
        tarn_test::ct_public(out, d.secret_len);
        tarn_test::ct_public(pub, d.public_len);
    }
    if (d.generate(priv, pub, nullptr, 0, 0) != 1)
        return 1;
    tarn_test::ct_public(pub, d.public_len);
    use();
    return 0;
}

}  // namespace ecx_ct
