// The point decoder of every curve family (each specialised curve and the
// generic prime and binary engines) on arbitrary bytes, the first byte
// picking the curve: the library's context and the generic engine's accept
// the same inputs and decode them to the same point, which is on the curve;
// the point encodes to the input's own bytes in the input's form, and its
// compressed, uncompressed and hybrid encodings are the generic engine's
// and decode back to it.
#include "fuzz/ec_fuzz_util.h"

#include <cstring>
#include <initializer_list>

using fuzz_input::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 2 + 2 * EC_MAX_BYTES)
        return 0;
    const ec_fuzz::curve& c = ec_fuzz::pick(data[0]);
    const uint8_t* bytes = data + 1;
    const uint32_t length = uint32_t(size - 1);
    const ec_context* lib = c.library;
    const ec_context* ref = c.reference;

    // Points compare through their encodings: a specialised context may
    // keep more words per coordinate than the generic one (P-521: 18, 17).
    mp_limb point[2 * EC_MAX_WORDS] = {}, expected[2 * EC_MAX_WORDS] = {};
    const bool ok = lib->methods->decode_point(point, bytes, length, lib);
    check(ok == ref->methods->decode_point(expected, bytes, length, ref));
    if (!ok)
        return 0;
    check(ec_fuzz::on_curve(c, expected));

    const uint32_t b = ec_field_bytes(lib);
    const uint32_t input_form = bytes[0] == 0x04 ? 1 : (bytes[0] & ~1u) == 0x02 ? 0 : 2;
    for (uint32_t form : {0u, 1u, 2u}) {
        uint8_t out[1 + 2 * EC_MAX_BYTES], again[1 + 2 * EC_MAX_BYTES];
        const uint32_t n = form == 0 ? 1 + b : 1 + 2 * b;
        lib->methods->encode_point(out, point, lib, form);
        ref->methods->encode_point(again, expected, ref, form);
        check(memcmp(out, again, n) == 0);
        if (form == input_form)
            check(n == length && memcmp(out, bytes, n) == 0);
        mp_limb back[2 * EC_MAX_WORDS] = {};
        check(lib->methods->decode_point(back, out, n, lib));
        check(memcmp(back, point, 2 * lib->field_words * sizeof(mp_limb)) == 0);
    }
    return 0;
}
