// links: tarn_ecx tarn_mp
// Ed25519 verification and the public-key check on arbitrary public keys,
// signatures and messages: no crash, both evaluation paths agree, and a
// strictly decodable point re-encodes to its input. Layout: public key (32),
// signature (64), message.
#include "crypto/ecx/internal.h"

#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 96 || size > 4096)
        return 0;
    const uint8_t* pub = data;
    const uint8_t* sig = data + 32;
    const uint8_t* msg = data + 96;
    uint32_t len = (uint32_t)(size - 96);
    (void)ed25519_public_check(pub);
    hash_ops row;
    hash_get_ops(&row, HASH_SHA512);
    int a = ed25519_verify_core(&row, sig, pub, msg, len, ED25519_VERIFY_AUTO);
    int b = ed25519_verify_core(&row, sig, pub, msg, len, ED25519_VERIFY_PLAIN_ONLY);
    if (a != b)
        abort();
    const curve_backend_table* be = curve25519_backend();
    ed25519_work w;
    ed25519_point p;
    if (be->point_decode(&p, pub, true, &w)) {
        uint8_t out[32];
        ed25519_point_encode(out, &p, be, &w);
        if (memcmp(out, pub, 32) != 0)
            abort();
    }
    return 0;
}
