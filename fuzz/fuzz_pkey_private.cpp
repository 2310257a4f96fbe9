// The private-key loader on arbitrary bytes (PEM or DER of any key form),
// without the consistency checks or signing, which cost thirty times the
// parse (fuzz_pkey_private_sign runs both on what loads): it returns a handle
// or null, never crashes or leaks, and a loaded key written as PKCS #8 loads
// back with the same type and public key.
#include "crypto/pkey/pkey.h"
#include "fuzz/fuzz_input.h"

#include <cstdint>
#include <cstdlib>

using fuzz_input::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    pkey* key = pkey_private_from_memory(data, uint32_t(size), false);
    if (key) {
        byte_buffer* der = pkey_private_to_der(key);
        if (der) {
            pkey* again = pkey_private_decode_der(der->data, der->length, false, nullptr, nullptr);
            check(again && pkey_type_of(again) == pkey_type_of(key));
            check(pkey_public_equal(again, key));
            pkey_private_release(again);
            buf_free(der);
        }
        pkey_private_release(key);
    }
    return 0;
}
