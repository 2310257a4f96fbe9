// Domain parameters from memory (PEM or DER) of every kind on arbitrary
// bytes: what loads writes back and loads again as equal parameters.
#include "crypto/pkey/pkey.h"

#include <stdlib.h>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    static const uint32_t kinds[] = {PKEY_DSA, PKEY_DH, PKEY_EC};
    for (uint32_t kind : kinds) {
        pkey_params* p = pkey_params_from_memory(kind, data, static_cast<uint32_t>(size), true);
        if (!p)
            continue;
        check(pkey_params_kind(p) == kind);
        byte_buffer* der = pkey_params_to_der(p);
        check(der != nullptr);
        pkey_params* again = pkey_params_decode_der(kind, der->data, der->length, false);
        check(again != nullptr && pkey_params_equal(p, again));
        uint32_t length = 0;
        char* pem = pkey_params_to_pem(p, &length);
        check(pem != nullptr && length > 0);
        free(pem);
        free(der);
        pkey_params_free(again);
        pkey_params_free(p);
    }
    return 0;
}
