// Ed448 verification, decoding and the public-key check on arbitrary public
// keys, signatures and messages: no crash, every back-end row gives the same
// answers, and a decoded point re-encodes to the encoding of [4]P, which the
// order check accepts unless it is neutral. Layout: public key (57),
// signature (114), message.
#include "crypto/ecx/curve448_internal.h"

#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 171 || size > 4096)
        return 0;
    const uint8_t* pub = data;
    const uint8_t* sig = data + 57;
    const uint8_t* msg = data + 171;
    uint32_t len = (uint32_t)(size - 171);
    // The MULX row runs where the processor has BMI2 and ADX.
    static const bool mulx = curve448_backend_choose(*cpu_info_get()) == &curve448_backend_mulx;
    const curve448_backend_table* rows[] = {&curve448_backend_generic, &curve448_backend_sse2,
                                            &curve448_backend_x64,
                                            mulx ? &curve448_backend_mulx : &curve448_backend_x64};
    const curve448_backend_table* saved = curve448_backend();
    int first_verify = -1, first_check = -1;
    uint8_t first_enc[57] = {};
    for (const curve448_backend_table* row : rows) {
        curve448_backend_slot.set(row);
        int v = ed448_verify(sig, pub, msg, len);
        int c = ed448_public_check(pub);
        ed448_decode_work dw;
        ed448_point p;
        uint8_t enc[57] = {};
        if (row->point_decode(&p, pub, &dw)) {
            ed448_work w;
            ed448_point_encode(enc, &p, row, &w);
            // [4]P lies in the subgroup of order L, or is neutral.
            static const uint8_t neutral[57] = {1};
            if (memcmp(enc, neutral, 57) != 0 && ed448_point_order_check(enc) != 1)
                abort();
        }
        if (first_verify < 0) {
            first_verify = v;
            first_check = c;
            memcpy(first_enc, enc, 57);
        } else if (v != first_verify || c != first_check || memcmp(enc, first_enc, 57) != 0) {
            abort();
        }
    }
    curve448_backend_slot.set(saved);
    return 0;
}
