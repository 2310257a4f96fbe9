// PKCS #1 RSAPrivateKey: two-prime (version 0) or multi-prime (version 1).
#include "crypto/asn1/internal.h"

// Reads and writes RSA private keys, holding any primes beyond the first two as r, d, t triplets
// in a fixed array. The reader fills the struct from an open der_reader, and the decode functions
// wrap it for a plain byte range. The encoder rebuilds the same field order as a node tree.
// asn1_rsa_private_key_output selects raw, DER buffer or PEM output by mode, and the last two
// functions are typed fronts for modes 1 and 2.
void asn1_rsa_private_key_read(der_reader* r, asn1_rsa_private_key* out)
{
    der_expect(r, DER_SEQUENCE);
    out->version = der_expect_version(r, ASN1_RSA_PRIVATE_KEY_VERSIONS);
    // The array order is the order of the INTEGERs in the encoding and must match the nodes in
    // asn1_rsa_private_key_encode.
    der_field* fields[] = {&out->n, &out->e, &out->d, &out->p, &out->q, &out->dp, &out->dq,
                           &out->qinv};
    for (der_field* f : fields)
        *f = der_expect_field(r, DER_INTEGER);
    // A version 0 key has no list, so the count is reset here and stale entries in other are never
    // counted.
    out->other_count = 0;
    if (out->version == 1) {
        der_expect(r, DER_SEQUENCE);
        // The body runs before the end test, so a version 1 key must hold at least one triplet;
        // the encoder likewise refuses a count of 0.
        do {
            // Tested before the slot is touched: a full array with another entry still to read
            // fails instead of writing past the end.
            if (out->other_count == ASN1_RSA_MAX_OTHER_PRIMES)
                der_fail(ASN1_ERR_TOO_MANY);
            asn1_rsa_other_prime& o = out->other[out->other_count];
            der_read_integers(r, {&o.r, &o.d, &o.t});
            out->other_count++;
        } while (!der_at_end(r));
        der_leave(r);
    }
    der_leave(r);
}

bool asn1_rsa_private_key_decode_cb(asn1_rsa_private_key* out, const uint8_t* data,
                                    size_t length, asn1_log_fn log, void* user) noexcept
{
    return der_decode_entry(data, length, log, user,
                            [out](der_reader* r) { asn1_rsa_private_key_read(r, out); });
}

bool asn1_rsa_private_key_decode(asn1_rsa_private_key* out, const uint8_t* data,
                                 size_t length) noexcept
{
    return asn1_rsa_private_key_decode_cb(out, data, length, nullptr, nullptr);
}

uint32_t asn1_rsa_private_key_encode(uint8_t* dest, const asn1_rsa_private_key* key) noexcept
{
    // Version 1 needs between 1 and ASN1_RSA_MAX_OTHER_PRIMES entries. For version 0 other_count
    // is ignored, even when it is not zero.
    if (key->version > 1 ||
        (key->version == 1 && (key->other_count == 0 || key->other_count > ASN1_RSA_MAX_OTHER_PRIMES)))
        return 0;
    uint8_t version = uint8_t(key->version);
    der_node nodes[9] = {
        der_node_primitive(DER_INTEGER, &version, 1), der_node_magnitude(key->n),
        der_node_magnitude(key->e),            der_node_magnitude(key->d),
        der_node_magnitude(key->p),            der_node_magnitude(key->q),
        der_node_magnitude(key->dp),           der_node_magnitude(key->dq),
        der_node_magnitude(key->qinv),
    };
    // Sized for the maximum and declared outside the loop, because other_seq reaches these nodes
    // by pointer when the tree is written.
    der_node other_values[ASN1_RSA_MAX_OTHER_PRIMES][3];
    der_node* other_parts[ASN1_RSA_MAX_OTHER_PRIMES][4];
    der_node others[ASN1_RSA_MAX_OTHER_PRIMES];
    der_node* other_list[ASN1_RSA_MAX_OTHER_PRIMES + 1];
    unsigned count = key->version == 1 ? key->other_count : 0;
    for (unsigned i = 0; i < count; i++) {
        const asn1_rsa_other_prime& o = key->other[i];
        other_values[i][0] = der_node_magnitude(o.r);
        other_values[i][1] = der_node_magnitude(o.d);
        other_values[i][2] = der_node_magnitude(o.t);
        for (unsigned j = 0; j < 3; j++)
            other_parts[i][j] = &other_values[i][j];
        other_parts[i][3] = nullptr;
        others[i] = der_node_constructed(DER_SEQUENCE, other_parts[i]);
        other_list[i] = &others[i];
    }
    other_list[count] = nullptr;
    der_node other_seq = der_node_constructed(DER_SEQUENCE, other_list);
    der_node* parts[11];
    for (unsigned i = 0; i < 9; i++)
        parts[i] = &nodes[i];
    // With no extra primes the null here ends the list after nine INTEGERs, so version 0 gets no
    // empty SEQUENCE. Otherwise the list takes all 11 slots: nine INTEGERs, the SEQUENCE and the
    // terminator.
    parts[9] = count != 0 ? &other_seq : nullptr;
    parts[10] = nullptr;
    der_node seq = der_node_constructed(DER_SEQUENCE, parts);
    return der_write_tree(dest, &seq);
}

// The two void pointers change type with mode, and the compiler cannot check them. Mode 0 takes
// the destination bytes and a uint32_t size, mode 1 ignores out and stores a byte_buffer pointer,
// and mode 2 takes a size_t length and stores a char pointer.
bool asn1_rsa_private_key_output(int mode, const asn1_rsa_private_key* key, void* out,
                                 void* out_value) noexcept
{
    constexpr der_write_fn writer = der_writer_of<asn1_rsa_private_key, asn1_rsa_private_key_encode>;
    switch (mode) {
    case 0: {
        uint32_t size = asn1_rsa_private_key_encode(static_cast<uint8_t*>(out), key);
        *static_cast<uint32_t*>(out_value) = size;
        // The encoder's own checks return 0 without setting errno, so it is set here.
        if (size == 0)
            errno = EINVAL;
        return size != 0;
    }
    case 1: {
        byte_buffer* buf = asn1_output_der(writer, key);
        *static_cast<byte_buffer**>(out_value) = buf;
        return buf != nullptr;
    }
    case 2: {
        char* text = asn1_output_pem(writer, key, PEM_RSA_PRIVATE_KEY, static_cast<size_t*>(out));
        *static_cast<char**>(out_value) = text;
        return text != nullptr;
    }
    // An unknown mode leaves out_value untouched, so callers should initialise it.
    default:
        errno = EINVAL;
        return false;
    }
}

byte_buffer* asn1_rsa_private_key_to_der(const asn1_rsa_private_key* key) noexcept
{
    byte_buffer* buf = nullptr;
    // The result can be ignored, since buf is null exactly when the call fails.
    asn1_rsa_private_key_output(1, key, nullptr, &buf);
    return buf;
}

char* asn1_rsa_private_key_to_pem(const asn1_rsa_private_key* key, size_t* out_length) noexcept
{
    char* text = nullptr;
    asn1_rsa_private_key_output(2, key, out_length, &text);
    return text;
}
