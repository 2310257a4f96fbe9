// The DSA and ECDSA signature forms.
#include "crypto/pkey/dss_internal.h"

#include "crypto/asn1/asn1.h"
#include "crypto/pkey/pkey.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Size of the stack arrays for r and s in DER form: 72 bytes hold an order of up to 576 bits, so a
// 521-bit order with its 66 octets fits. The raw form writes to a buffer sized by the order and
// has no such limit.
constexpr uint32_t DER_ORDER_MAX = 72;

uint32_t nonce_mode(uint32_t flags) noexcept
{
    // Tested first, so it wins when both RFC 6979 bits are set.
    if (flags & PKEY_SIGN_NONCE_RFC6979_RANDOM)
        return DSS_NONCE_RFC6979_RANDOM;
    if (flags & PKEY_SIGN_NONCE_RFC6979)
        return DSS_NONCE_RFC6979;
    return DSS_NONCE_RANDOM;
}

// der_field of a magnitude without its leading zero bytes; length 0 if zero.
der_field magnitude(const uint8_t* v, uint32_t length) noexcept
{
    while (length > 0 && *v == 0) {
        v++;
        length--;
    }
    // The field points into v, so the caller's array must outlive it.
    return {v, length, DER_INTEGER};
}

// Brings a DER INTEGER's bytes to exactly o bytes in out.
bool fit(uint8_t* out, const der_field& f, uint32_t o) noexcept
{
    const uint8_t* v = f.data;
    uint32_t length = f.length;
    // A DER INTEGER takes a leading 00 when its top bit is set: with o = 32, a value starting with
    // 80 arrives as 33 bytes and is cut back to 32.
    if (length == o + 1 && v[0] == 0) {
        v++;
        length--;
    }
    // Keeps o - length below from wrapping round and the copy inside the arrays.
    if (length > o || length > DER_ORDER_MAX)
        return false;
    memset(out, 0, o - length);
    memcpy(out + (o - length), v, length);
    return true;
}

}  // namespace

byte_buffer* pkey_dss_sign(const void* key, int32_t hash, const void* data, uint32_t length,
                           uint32_t order_length, dss_sign_fn* signer, uint32_t flags) noexcept
{
    const uint32_t mode = nonce_mode(flags);
    const uint32_t o = order_length;
    if (flags & PKEY_SIGN_RAW_RS) {
        byte_buffer* buf = buf_new(2 * o);
        if (!buf) {
            errno = ENOMEM;
            return nullptr;
        }
        if (!signer(buf->data, buf->data + o, hash, data, length, mode, key)) {
            // free may change errno, so the signer's value is put back after it.
            int saved = errno;
            free(buf);
            errno = saved;
            return nullptr;
        }
        return buf;
    }
    if (o > DER_ORDER_MAX) {
        errno = E2BIG;
        return nullptr;
    }
    uint8_t r[DER_ORDER_MAX], s[DER_ORDER_MAX];
    if (!signer(r, s, hash, data, length, mode, key))
        return nullptr;
    // Both fields point into r and s on this stack, so they must be encoded before returning.
    asn1_sig_rs sig{magnitude(r, o), magnitude(s, o)};
    if (sig.r.length == 0 || sig.s.length == 0) {
        errno = EINVAL;  // never null with a stale errno
        return nullptr;
    }
    byte_buffer* out = asn1_sig_rs_to_der(&sig);
    if (!out)
        errno = ENOMEM;
    return out;
}

bool pkey_dss_verify(const void* key, int32_t hash, const void* data, uint32_t length,
                     const void* signature, uint32_t signature_length, uint32_t order_length,
                     dss_verify_fn* verifier, uint32_t flags) noexcept
{
    const uint32_t o = order_length;
    const auto* sig = static_cast<const uint8_t*>(signature);
    if (flags & PKEY_SIGN_RAW_RS) {
        if (signature_length != 2 * o)
            return false;
        return verifier(sig, sig + o, hash, data, length, key);
    }
    if (o > DER_ORDER_MAX)
        return false;
    asn1_sig_rs rs;
    if (!asn1_sig_rs_decode(&rs, sig, signature_length))
        return false;
    uint8_t r[DER_ORDER_MAX], s[DER_ORDER_MAX];
    if (!fit(r, rs.r, o) || !fit(s, rs.s, o))
        return false;
    return verifier(r, s, hash, data, length, key);
}
