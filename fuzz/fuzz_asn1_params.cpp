// links: tarn_asn1
// The domain-parameter and signature-value decoders on arbitrary bytes; what
// decodes re-encodes to the same bytes where the encoding is canonical.
#include "crypto/asn1/asn1.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Six decoders run in turn on the same input; a rejection just moves on to the next, while a
// failed round trip aborts, which libFuzzer reports as a crash. Signature, DSA and EC results must
// re-encode byte for byte, but the DH forms need only decode again from their re-encoding. Decoder
// messages come through this callback, which formats and drops them.
void sink(int, void*, const char* format, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, format);
    // Formatting makes the arguments actually get read; text past 255 characters is cut.
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
}

void check(bool ok)
{
    if (!ok)
        abort();
}

// Takes ownership of der, so an encoder's result can be passed straight in.
void check_same(byte_buffer* der, const uint8_t* data, size_t size)
{
    // Null is ruled out before length is read, and equal lengths keep memcmp inside both buffers.
    check(der != nullptr && der->length == size && memcmp(der->data, data, size) == 0);
    buf_free(der);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    asn1_sig_rs sig;
    if (asn1_sig_rs_decode_cb(&sig, data, size, sink, nullptr))
        check_same(asn1_sig_rs_to_der(&sig), data, size);
    asn1_dsa_params dsa;
    if (asn1_dsa_params_decode_cb(&dsa, data, size, sink, nullptr))
        check_same(asn1_dsa_params_to_der(&dsa), data, size);
    asn1_dh_params dh;
    if (asn1_pkcs3_dh_params_decode_cb(&dh, data, size, sink, nullptr)) {
        // A privateValueLength of 0 reads as absent and is not written back.
        byte_buffer* der = asn1_pkcs3_dh_params_to_der(&dh);
        check(der != nullptr);
        asn1_dh_params again;
        check(asn1_pkcs3_dh_params_decode(&again, der->data, der->length) &&
              again.private_value_length == dh.private_value_length);
        buf_free(der);
    }
    if (asn1_x942_dh_params_decode_cb(&dh, data, size, sink, nullptr)) {
        byte_buffer* der = asn1_x942_dh_params_to_der(&dh);
        check(der != nullptr);
        asn1_dh_params again;
        check(asn1_x942_dh_params_decode(&again, der->data, der->length));
        buf_free(der);
    }
    if (asn1_dh_params_decode_cb(&dh, data, size, sink, nullptr)) {
        // A nonzero q tag selects the X9.42 encoder, since the PKCS #3 form has no q.
        byte_buffer* der = dh.q.tag != 0 ? asn1_x942_dh_params_to_der(&dh) : asn1_pkcs3_dh_params_to_der(&dh);
        check(der != nullptr);
        asn1_dh_params again;
        check(asn1_dh_params_decode(&again, der->data, der->length));
        buf_free(der);
    }
    oid_id curve;
    if (asn1_ec_params_decode_cb(&curve, data, size, sink, nullptr))
        check_same(asn1_ec_params_to_der(curve), data, size);
    return 0;
}
