// Private-key detection and every private-key decoder on arbitrary bytes;
// what decodes as PKCS #8 and is complete re-encodes, and our encoding
// decodes again to the same algorithm and version and encodes to the same
// bytes, in DER and in PEM.
#include "crypto/asn1/asn1.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Formats each message and throws the text away, so the decoder's format strings and arguments are
// really expanded. Text past 255 characters is cut by vsnprintf.
void sink(int, void*, const char* format, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
}

// Aborts on a broken property, which the fuzzer reports as a crash; unlike assert it still works
// under NDEBUG.
void check(bool ok)
{
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pkcs8_record rec;
    // Reporting through a callback must not change the verdict.
    bool any = asn1_private_key_decode_any_cb(&rec, data, size, sink, nullptr);
    check(any == asn1_private_key_decode_any(&rec, data, size));

    asn1_rsa_private_key rsa;
    if (asn1_rsa_private_key_decode(&rsa, data, size)) {
        byte_buffer* der = asn1_rsa_private_key_to_der(&rsa);
        // An accepted key has to reproduce the whole input, so trailing bytes or a second spelling
        // of the same key would abort here.
        check(der != nullptr && der->length == size && memcmp(der->data, data, size) == 0);
        buf_free(der);
    }
    asn1_dsa_private_key dsa;
    if (asn1_dsa_private_key_decode(&dsa, data, size)) {
        byte_buffer* der = asn1_dsa_private_key_to_der(&dsa);
        check(der != nullptr && der->length == size && memcmp(der->data, data, size) == 0);
        buf_free(der);
    }
    asn1_ec_private_key ec;
    // A key can decode with curve 0; it is not re-encoded. For the rest only the curve is
    // compared, so the new bytes may differ from the input.
    if (asn1_ec_private_key_decode(&ec, data, size) && ec.curve != 0) {
        byte_buffer* der = asn1_ec_private_key_to_der(&ec);
        check(der != nullptr);
        asn1_ec_private_key again;
        check(asn1_ec_private_key_decode(&again, der->data, der->length) && again.curve == ec.curve);
        buf_free(der);
    }
    // Decoding comes first because rec still holds what the detection calls left in it.
    if (pkcs8_decode(&rec, data, size) && pkcs8_is_complete(&rec)) {
        byte_buffer* der = pkcs8_to_der(&rec);
        check(der != nullptr);
        pkcs8_record again;
        check(pkcs8_decode(&again, der->data, der->length) && again.algorithm == rec.algorithm &&
              again.version == rec.version);
        // The first encoding may differ from the input, so stability is tested one step later: der
        // decodes to again, which must encode to der.
        byte_buffer* twice = pkcs8_to_der(&again);
        check(twice != nullptr && twice->length == der->length &&
              memcmp(twice->data, der->data, der->length) == 0);
        buf_free(twice);
        size_t length = 0;
        char* pem = pkcs8_to_pem(&rec, &length);
        // The reported length excludes the terminator, and the text holds no earlier NUL.
        check(pem != nullptr && strlen(pem) == length);
        byte_buffer* back = pem_decode(pem, length);
        check(back != nullptr && back->length == der->length &&
              memcmp(back->data, der->data, der->length) == 0);
        buf_free(back);
        // The PEM text is released with free, the byte buffers with buf_free.
        free(pem);
        buf_free(der);
    }
    return 0;
}
