// Operations whose algorithms come with later modules (key encoders,
// requests, components): until then they fail
// with ENOTSUP and never pretend to succeed.
#include "crypto/pkey/ec_internal.h"
#include "crypto/pkey/internal.h"

#include <errno.h>

namespace {

template <typename T>
T* not_supported() noexcept
{
    errno = ENOTSUP;
    return nullptr;
}

}  // namespace

byte_buffer* pkey_private_to_der(const pkey*) noexcept { return not_supported<byte_buffer>(); }
byte_buffer* pkey_private_to_der_traditional(const pkey*) noexcept
{
    return not_supported<byte_buffer>();
}
char* pkey_private_to_pem(const pkey*, uint32_t*) noexcept { return not_supported<char>(); }
char* pkey_private_to_pem_traditional(const pkey*, uint32_t*) noexcept
{
    return not_supported<char>();
}
byte_buffer* pkey_public_to_der(const pkey*) noexcept { return not_supported<byte_buffer>(); }
char* pkey_public_to_pem(const pkey*, uint32_t*) noexcept { return not_supported<char>(); }

byte_buffer* pkey_csr_to_der(const pkey*, const x500_name_attribute*, uint16_t,
                             const x509_general_name*, uint16_t, int32_t) noexcept
{
    return not_supported<byte_buffer>();
}
char* pkey_csr_to_pem(const pkey*, const x500_name_attribute*, uint16_t, const x509_general_name*,
                      uint16_t, int32_t, uint32_t*) noexcept
{
    return not_supported<char>();
}

pkey* pkey_public_from_private(const pkey* key) noexcept
{
    if (key->type == PKEY_EC)
        return pkey_ec_public_from_private(key);
    return not_supported<pkey>();
}
rsa_public_components* pkey_rsa_public_components(const pkey*) noexcept
{
    return not_supported<rsa_public_components>();
}
rsa_pss_public_components* pkey_rsa_pss_public_components(const pkey*) noexcept
{
    return not_supported<rsa_pss_public_components>();
}
dsa_public_components* pkey_dsa_public_components(const pkey*) noexcept
{
    return not_supported<dsa_public_components>();
}
