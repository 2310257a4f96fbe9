// Key generation: checks the request, picks the size, curve or group,
// passes the caller's additional input to the algorithm's generator and
// wraps the result in a private handle.
#include "crypto/pkey/ec/internal.h"
#include "crypto/pkey/ec_internal.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/raw/internal.h"
#include "crypto/pkey/rsa/internal.h"

#include <errno.h>

namespace {

constexpr int32_t RSA_GEN_MAX_BITS = 8192;
constexpr uint32_t DEFAULT_EXPONENT = 65537;
constexpr uint16_t PSS_DEFAULT_SALT = 20;
constexpr uint8_t PSS_TRAILER = 0xBC;
constexpr uint32_t DH_GROUP_COUNT = 12;

// The parameter pairs of DSA (L, N) and EC (pkey_curve, curve OID id).
struct u32_pair {
    uint32_t first;
    uint32_t second;
};

bool dsa_sizes_allowed(const u32_pair& p) noexcept
{
    return (p.first == 1024 && p.second == 160) || (p.first == 2048 && p.second == 224) ||
           (p.first == 2048 && p.second == 256) || (p.first == 3072 && p.second == 256);
}

pkey* ec_generate_on(const ec_curve_record* curve, const byte_span* parts, uint32_t count) noexcept
{
    return pkey_ec_private_wrap(ec_generate(curve, parts, count, PKEY_FULL_ROOM));
}

pkey* ec_request(const void* parameters, const byte_span* parts, uint32_t count) noexcept
{
    if (!parameters)
        return pkey_fail(EINVAL);
    const auto* p = static_cast<const u32_pair*>(parameters);
    if ((p->first == 0) == (p->second == 0))
        return pkey_fail(EINVAL);
    const uint32_t id = p->second != 0 ? p->second : pkey_curve_oid(p->first);
    const ec_curve_record* curve = id ? ec_curve_by_id(id) : nullptr;
    if (!curve)
        return pkey_fail(EINVAL);
    return ec_generate_on(curve, parts, count);
}

pkey* raw_request(uint32_t type, const byte_span* parts, uint32_t count,
                  bool system_entropy) noexcept
{
    const pkey_raw_generate_args gen{parts, count, system_entropy};
    return pkey_raw_create(type, nullptr, nullptr, &gen);
}

}  // namespace

pkey* pkey_rsa_generate(const pkey_rsa_gen_params* params, const pss_params* pss,
                        const byte_span* parts, uint32_t count) noexcept
{
    if (params->bits < 1 || params->bits > RSA_GEN_MAX_BITS)
        return pkey_fail(EINVAL);
    const uint32_t e = params->exponent ? params->exponent : DEFAULT_EXPONENT;
    rsa_key* key = rsa_generate(static_cast<uint32_t>(params->bits), e, params->primes, parts, count,
                                PKEY_FULL_ROOM);
    return pkey_rsa_private_wrap(key, pss, false);
}

pkey* pkey_generate(pkey_type type, const void* parameters, const byte_span* parts,
                    uint32_t count) noexcept
{
    if (!parts || count == 0)
        return pkey_fail(EINVAL);
    switch (type) {
    case PKEY_RSA:
    case PKEY_RSA_PSS: {
        if (!parameters)
            return pkey_fail(EINVAL);
        const auto* p = static_cast<const pkey_rsa_gen_params*>(parameters);
        if (type == PKEY_RSA)
            return pkey_rsa_generate(p, nullptr, parts, count);
        const pss_params pss =
            p->has_pss ? pss_params{p->hash_id, p->mgf1_hash_id, p->salt_length, p->trailer, 1}
                       : pss_params{HASH_SHA1, HASH_SHA1, PSS_DEFAULT_SALT, PSS_TRAILER, 0};
        return pkey_rsa_generate(p, &pss, parts, count);
    }
    case PKEY_DSA: {
        const auto* size = static_cast<const u32_pair*>(parameters);
        if (!size || !dsa_sizes_allowed(*size))
            return pkey_fail(EINVAL);
        const pkey_dsa_gen_params dsa{size->first, size->second};
        return pkey_dsa_generate(&dsa, parts, count);
    }
    case PKEY_DH: {
        // The named-group index travels in the pointer itself.
        const uintptr_t group = reinterpret_cast<uintptr_t>(parameters);
        if (group < 1 || group > DH_GROUP_COUNT)
            return pkey_fail(EINVAL);
        return pkey_dh_generate(static_cast<uint32_t>(group), parts, count);
    }
    case PKEY_EC:
        return ec_request(parameters, parts, count);
    case PKEY_ED25519:
    case PKEY_ED448:
    case PKEY_X25519:
    case PKEY_X448:
        return raw_request(type, parts, count, parameters != nullptr);
    default:
        return pkey_fail(EINVAL);
    }
}

pkey* pkey_generate_like(const pkey* key, const byte_span* parts, uint32_t count) noexcept
{
    if (!parts || count == 0)
        return pkey_fail(EINVAL);
    switch (key->type) {
    case PKEY_RSA:
    case PKEY_RSA_PSS: {
        const auto* rsa = static_cast<const rsa_key*>(key->object);
        if (rsa->e_bits > 32)
            return pkey_fail(EINVAL);
        const pkey_rsa_gen_params p{static_cast<int32_t>(rsa->n.bits), rsa->e[0], 1, 0, 0, 0, 0, 0};
        return pkey_rsa_generate(&p, key->type == PKEY_RSA_PSS ? &pkey_full_of(key)->pss : nullptr,
                                 parts, count);
    }
    case PKEY_DSA:
        return pkey_dsa_generate_like(key, parts, count);
    case PKEY_DH:
        return pkey_dh_generate_like(key, parts, count);
    case PKEY_EC:
        return ec_generate_on(static_cast<const ec_public_key*>(key->object)->curve, parts, count);
    case PKEY_ED25519:
    case PKEY_ED448:
    case PKEY_X25519:
    case PKEY_X448:
        return raw_request(key->type, parts, count, false);
    default:
        return pkey_fail(EINVAL);
    }
}

pkey* pkey_generate_from_params(const pkey_params* params, const byte_span* parts,
                                uint32_t count) noexcept
{
    if (!params || !parts || count == 0)
        return pkey_fail(EINVAL);
    switch (params->kind) {
    case PKEY_DSA:
        return params->dsa ? pkey_dsa_generate_from_params(params->dsa, parts, count)
                           : pkey_fail(EINVAL);
    case PKEY_DH:
        return params->dh ? pkey_dh_generate_from_params(params->dh, parts, count)
                          : pkey_fail(EINVAL);
    case PKEY_EC: {
        const ec_curve_record* curve = params->curve ? ec_curve_by_id(params->curve) : nullptr;
        return curve ? ec_generate_on(curve, parts, count) : pkey_fail(EINVAL);
    }
    default:
        return pkey_fail(EINVAL);
    }
}
