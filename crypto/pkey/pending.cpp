// Operations whose algorithms come with later modules (certification
// requests): until then they fail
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

