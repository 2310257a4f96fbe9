// The DER writer over der_node trees, and PEM armour around its output.
#include "crypto/asn1/internal.h"

#include "crypto/runtime/bits.h"
#include "crypto/runtime/codec.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Encodes a node tree in two passes. der_node_size measures from the leaves up and stores the
// lengths it finds in the constructed and callback nodes; der_node_write then relies on those
// lengths to put each header before its contents. The measuring pass must therefore run first on
// the same tree. der_write_tree, der_encode and pem_encode pair the two passes for a caller's
// buffer, a new buffer and armoured text, and a size of 0 means there is nothing to write.
uint8_t kind(const der_node* n) noexcept
{
    return n->flags & 0x30;
}

// Contents size including the mode's prefix octet.
uint32_t contents_size(const der_node* n) noexcept
{
    uint32_t c = n->length;
    switch (n->flags & 3) {
    case DER_MAGNITUDE:
        // A 00 octet before a top bit; an empty magnitude is zero, one 00.
        if (kind(n) == DER_PRIMITIVE &&
            (n->length == 0 || (static_cast<const uint8_t*>(n->data)[0] & 0x80)))
            c++;
        break;
    // The unused-bit octet is counted even when there are no bits, since a BIT STRING must have
    // one.
    case DER_BITS:
    case DER_NAMED_BITS:
        c++;
        break;
    default:
        break;
    }
    return c;
}

// Size of the length field alone: 127 takes one octet, 200 takes two (81 C8), 300 takes three (82
// 01 2C).
uint32_t length_octets(uint32_t c) noexcept
{
    if (c < 0x80)
        return 1;
    return 1 + (c > 0xFFFFFF ? 4 : c > 0xFFFF ? 3 : c > 0xFF ? 2 : 1);
}

// Serves all modes: 0 is both the sign octet of a magnitude and the unused-bit count of whole
// octets. Named bits count the trailing zeros of the last octet instead, so A0 gives 5.
uint8_t prefix_octet(const der_node* n) noexcept
{
    if ((n->flags & 3) != DER_NAMED_BITS || n->length == 0)
        return 0;
    return uint8_t(bits_ctz8(static_cast<const uint8_t*>(n->data)[n->length - 1]));
}

}  // namespace

uint32_t der_node_size(der_node* n) noexcept
{
    switch (kind(n)) {
    case DER_CALLBACK: {
        // A length of 0 means not measured yet. Called with a null destination, the function
        // returns the size of its whole element, header included, so no header is added here.
        if (n->length == 0) {
            auto* cb = static_cast<const der_callback*>(n->data);
            n->length = cb->fn(nullptr, cb->user);
        }
        return n->length;
    }
    case DER_ENCODED:
        return n->length;
    case DER_CONSTRUCTED:
        // The sum is kept in the node, so children changed after a first measurement are not
        // counted again unless length is reset to 0.
        if (n->length == 0) {
            uint32_t sum = 0;
            for (der_node* const* child = static_cast<der_node* const*>(n->data);
                 child != nullptr && *child != nullptr; child++)
                sum += der_node_size(*child);
            n->length = sum;
        }
        break;
    default:
        break;
    }
    uint32_t c = contents_size(n);
    return 1 + length_octets(c) + c;
}

uint32_t der_node_write(uint8_t* dest, const der_node* n) noexcept
{
    if (kind(n) == DER_ENCODED || kind(n) == DER_CALLBACK) {
        // A callback that measured 0 is not called again, which matches the nothing that
        // der_node_size counted for it.
        if (n->data == nullptr || n->length == 0)
            return 0;
        if (kind(n) == DER_ENCODED) {
            memcpy(dest, n->data, n->length);
            return n->length;
        }
        auto* cb = static_cast<const der_callback*>(n->data);
        return cb->fn(dest, cb->user);
    }
    uint8_t* p = dest;
    *p++ = n->tag;
    uint32_t c = contents_size(n);
    uint32_t lo = length_octets(c);
    if (lo == 1) {
        *p++ = uint8_t(c);
    } else {
        *p++ = uint8_t(0x80 + lo - 1);
        // Most significant octet first: for 300, lo is 3 and the loop writes 01, then 2C.
        for (uint32_t i = lo - 1; i-- > 0;)
            *p++ = uint8_t(c >> (8 * i));
    }
    // The sizes differ exactly when contents_size counted a prefix octet, so measuring and writing
    // cannot disagree about it.
    if (c != n->length)
        *p++ = prefix_octet(n);
    if (n->data != nullptr && n->length != 0) {
        if (kind(n) == DER_PRIMITIVE) {
            memcpy(p, n->data, n->length);
            p += n->length;
        } else {
            for (der_node* const* child = static_cast<der_node* const*>(n->data);
                 *child != nullptr; child++)
                p += der_node_write(p, *child);
        }
    }
    return uint32_t(p - dest);
}

uint32_t der_write_tree(uint8_t* dest, der_node* root) noexcept
{
    uint32_t size = der_node_size(root);
    if (dest != nullptr && size != 0)
        der_node_write(dest, root);
    return size;
}

uint32_t der_write_integers(uint8_t* dest, std::initializer_list<der_field> values) noexcept
{
    der_node nodes[DER_MAX_INTEGERS];
    // One slot more than the nodes, for the null that ends the child list.
    der_node* parts[DER_MAX_INTEGERS + 1];
    uint32_t n = 0;
    for (const der_field& v : values) {
        // Too many values refuse the whole sequence rather than cut it short.
        if (n == DER_MAX_INTEGERS)
            return 0;
        nodes[n] = der_node_magnitude(v);
        parts[n] = &nodes[n];
        ++n;
    }
    parts[n] = nullptr;
    der_node seq = der_node_constructed(DER_SEQUENCE, parts);
    return der_write_tree(dest, &seq);
}

byte_buffer* der_encode(der_node* root) noexcept
{
    uint32_t size = der_node_size(root);
    if (size == 0) {
        errno = EINVAL;
        return nullptr;
    }
    byte_buffer* buf = buf_new(size);
    if (buf == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    der_node_write(buf->data, root);
    return buf;
}

// ---- PEM output --------------------------------------------------------------

namespace {

// Indexed by the PEM label, so the order must follow those constants; slot 0 is never used because
// pem_encode refuses labels below PEM_RSA_PRIVATE_KEY.
const char* const pem_labels[13] = {
    nullptr,
    "RSA PRIVATE KEY",
    "DSA PRIVATE KEY",
    "EC PRIVATE KEY",
    "PRIVATE KEY",
    "RSA PUBLIC KEY",
    "PUBLIC KEY",
    "CERTIFICATE REQUEST",
    "CERTIFICATE",
    "DH PARAMETERS",
    "X9.42 DH PARAMETERS",
    "DSA PARAMETERS",
    "EC PARAMETERS",
};

char* put(char* out, const char* s, size_t n) noexcept
{
    memcpy(out, s, n);
    return out + n;
}

// "-----<word> <label>-----"
char* put_boundary(char* out, const char* word, const char* label) noexcept
{
    out = put(out, "-----", 5);
    out = put(out, word, strlen(word));
    out = put(out, " ", 1);
    out = put(out, label, strlen(label));
    return put(out, "-----", 5);
}

}  // namespace

char* pem_encode(der_node* root, uint32_t label, size_t* out_length) noexcept
{
    uint32_t a = der_node_size(root);
    if (a == 0 || label < PEM_RSA_PRIVATE_KEY || label > PEM_EC_PARAMETERS) {
        errno = EINVAL;
        return nullptr;
    }
    const char* name = pem_labels[label];
    size_t begin_len = 5 + 6 + strlen(name) + 5 + 2;  // "-----BEGIN " label "-----" CR LF
    size_t end_len = 5 + 4 + strlen(name) + 5;
    // For 50 octets b is 68 characters on 2 lines, which add 4 characters of CR LF.
    size_t b = 4 * ((size_t(a) + 2) / 3);
    size_t lines = (b + 63) / 64;
    size_t n = begin_len + b + 2 * lines + end_len;
    // The first two tests catch a size_t that wrapped around; the third keeps the text with its
    // NUL within 32 bits.
    if (b <= a || n + 1 <= b || n + 1 > UINT32_MAX) {
        errno = ENOMEM;
        return nullptr;
    }
    char* text = static_cast<char*>(malloc(n + 1));
    if (text == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    // The DER sits at the tail; the text grows from the front and never
    // reaches the bytes it has not encoded yet (four characters per three).
    const uint8_t* der = reinterpret_cast<uint8_t*>(text) + (n + 1 - a);
    // The last DER octet lands on text[n], where the terminating NUL goes. That NUL may only be
    // written once everything is encoded.
    der_node_write(const_cast<uint8_t*>(der), root);
    char* out = put_boundary(text, "BEGIN", name);
    out = put(out, "\r\n", 2);
    size_t left = a;
    // 48 octets make one full line of 64 characters and, being a multiple of three, need no
    // padding.
    while (left >= 48) {
        out += codec_base64_encode(der, 48, CODEC_BASE64_STD, out);
        out = put(out, "\r\n", 2);
        der += 48;
        left -= 48;
    }
    if (left > 0) {
        out += codec_base64_encode(der, left, CODEC_BASE64_STD | CODEC_BASE64_PAD, out);
        out = put(out, "\r\n", 2);
    }
    out = put_boundary(out, "END", name);
    *out = '\0';
    // The reported length leaves out the terminating NUL.
    if (out_length != nullptr)
        *out_length = n;
    return text;
}

// ---- Output forms of a record ------------------------------------------------

byte_buffer* asn1_output_der(der_write_fn fn, const void* record) noexcept
{
    // The callback and root live on this stack frame, which is enough because der_encode is done
    // with them when it returns. It runs fn twice, to measure and then to write, so both calls
    // must give the same size.
    der_callback cb{fn, record};
    der_node root = der_node_callback(&cb);
    return der_encode(&root);
}

char* asn1_output_pem(der_write_fn fn, const void* record, uint32_t label,
                      size_t* out_length) noexcept
{
    der_callback cb{fn, record};
    der_node root = der_node_callback(&cb);
    return pem_encode(&root, label, out_length);
}

der_node der_node_oid(oid_id id) noexcept
{
    const oid_entry* e = oid_entry_by_id(id);
    // An unknown id still encodes, as an OID with empty contents, and does not make the size 0.
    // Encoders that must refuse it have to check the id themselves.
    if (e == nullptr)
        return der_node_primitive(DER_OID, nullptr, 0);
    return der_node_primitive(DER_OID, e->contents, e->length);
}
