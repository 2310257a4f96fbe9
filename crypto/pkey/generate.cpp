// Key generation: the checks every type shares, then the type's row, which
// picks the size, curve or group and wraps the result in a private handle.
#include "crypto/pkey/internal.h"

#include <errno.h>

namespace {

// Kept out of line so that the frames of the row's generator lie below pkey_generate's own, within
// reach of its wipe.
[[gnu::noinline]] pkey* generate_body(pkey_type type, const void* parameters,
                                      const byte_span* parts, uint32_t count) noexcept
{
    if (!parts || count == 0)
        return pkey_fail(EINVAL);
    const pkey_method* m = pkey_method_of(type);
    // A type without a row and a row without a generator end alike: null with EINVAL.
    if (!m || !m->generate)
        return pkey_fail(EINVAL);
    return m->generate(type, parameters, parts, count);
}

[[gnu::noinline]] pkey* generate_like_body(const pkey* key, const byte_span* parts,
                                           uint32_t count) noexcept
{
    // A null row is handled here, but key itself must not be null: it is read without a test.
    if (!parts || count == 0 || !key->method || !key->method->generate_like)
        return pkey_fail(EINVAL);
    return key->method->generate_like(key, parts, count);
}

[[gnu::noinline]] pkey* generate_from_params_body(const pkey_params* params,
                                                  const byte_span* parts, uint32_t count) noexcept
{
    if (!params || !parts || count == 0)
        return pkey_fail(EINVAL);
    // The kind stored in params picks the row, so params has to be tested for null before this
    // lookup.
    const pkey_method* m = pkey_method_of(params->kind);
    if (!m || !m->generate_from_params)
        return pkey_fail(EINVAL);
    return m->generate_from_params(params, parts, count);
}

}  // namespace

pkey* pkey_generate(pkey_type type, const void* parameters, const byte_span* parts,
                    uint32_t count) noexcept
{
    pkey* key = generate_body(type, parameters, parts, count);
    // The bound comes from the result: a new key gives its own row's figure, while a failure
    // leaves key null and so clears the largest bound of every row.
    pkey_clear_below(pkey_private_stack_of(key));
    return key;
}

pkey* pkey_generate_like(const pkey* key, const byte_span* parts, uint32_t count) noexcept
{
    pkey* made = generate_like_body(key, parts, count);
    // Sized from the source key rather than from made, so a failed generation still clears by the
    // row that did the work.
    pkey_clear_below(pkey_private_stack_of(key));
    return made;
}

pkey* pkey_generate_from_params(const pkey_params* params, const byte_span* parts,
                                uint32_t count) noexcept
{
    pkey* key = generate_from_params_body(params, parts, count);
    pkey_clear_below(pkey_private_stack_of(key));
    return key;
}
