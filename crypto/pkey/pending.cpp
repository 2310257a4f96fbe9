// Operations whose algorithms come with later modules: until then they fail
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
