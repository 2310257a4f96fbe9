// DSA and ECDSA signature values: SEQUENCE { r INTEGER, s INTEGER }.
#include "crypto/asn1/internal.h"

// Converts a signature between the r and s fields of a struct and a DER SEQUENCE of two INTEGERs;
// nothing in the DER labels them, so decoder and encoder must both list r first.
bool asn1_sig_rs_decode_cb(asn1_sig_rs* out, const uint8_t* data, size_t length,
                           asn1_log_fn log, void* user) noexcept
{
    return der_decode_entry(data, length, log, user,
                            [out](der_reader* r) { der_read_integers(r, {&out->r, &out->s}); });
}

bool asn1_sig_rs_decode(asn1_sig_rs* out, const uint8_t* data, size_t length) noexcept
{
    return asn1_sig_rs_decode_cb(out, data, length, nullptr, nullptr);
}

uint32_t asn1_sig_rs_encode(uint8_t* dest, const asn1_sig_rs* sig) noexcept
{
    return der_write_integers(dest, {sig->r, sig->s});
}

// Wraps the encoder as a generic writer, leaving the output buffer to asn1_output_der.
byte_buffer* asn1_sig_rs_to_der(const asn1_sig_rs* sig) noexcept
{
    return asn1_output_der(der_writer_of<asn1_sig_rs, asn1_sig_rs_encode>, sig);
}
