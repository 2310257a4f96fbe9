// Signing with every key the private-key loader makes of arbitrary bytes
// (PEM or DER of any key form; fuzz_pkey_private runs the loader alone, many
// times faster): a handle that passed the load's checks signs and verifies
// (an unchecked one may carry domain parameters under which its signatures
// cannot verify).
#include "crypto/pkey/pkey.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    bool loaded_unchecked = false;
    for (bool check : {false, true}) {
        pkey* key = pkey_private_from_memory(data, uint32_t(size), check);
        // The checks only refuse: a key that passes them loads without them.
        if (check && key && !loaded_unchecked)
            abort();
        loaded_unchecked = key != nullptr;
        if (!key)
            continue;
        static const char message[] = "header.claims";
        byte_buffer* sig = pkey_sign(key, 11, message, sizeof message - 1, 0);
        if (sig) {
            bool ok = pkey_verify(key, 11, message, sizeof message - 1, sig->data, sig->length, 0);
            if (check && !ok)
                abort();
            free(sig);
        }
        pkey_private_release(key);
    }
    return 0;
}
