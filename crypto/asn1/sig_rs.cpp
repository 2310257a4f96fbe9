// DSA and ECDSA signature values: SEQUENCE { r INTEGER, s INTEGER }.
#include "crypto/asn1/internal.h"

bool asn1_sig_rs_decode_cb(asn1_sig_rs* out, const uint8_t* data, size_t length,
                           asn1_log_fn log, void* user) noexcept
{
    return der_decode_entry(data, length, log, user, [out](der_reader* r) {
        der_expect(r, 0x30);
        out->r = der_expect_field(r, 0x02);
        out->s = der_expect_field(r, 0x02);
        der_leave(r);
    });
}

bool asn1_sig_rs_decode(asn1_sig_rs* out, const uint8_t* data, size_t length) noexcept
{
    return asn1_sig_rs_decode_cb(out, data, length, nullptr, nullptr);
}

uint32_t asn1_sig_rs_encode(uint8_t* dest, const asn1_sig_rs* sig) noexcept
{
    der_node r = der_node_magnitude(sig->r), s = der_node_magnitude(sig->s);
    der_node* parts[] = {&r, &s, nullptr};
    der_node seq = der_node_constructed(0x30, parts);
    return der_write_tree(dest, &seq);
}

byte_buffer* asn1_sig_rs_to_der(const asn1_sig_rs* sig) noexcept
{
    return asn1_output_der(der_writer_of<asn1_sig_rs, asn1_sig_rs_encode>, sig);
}
