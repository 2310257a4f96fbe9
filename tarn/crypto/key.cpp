/*
 * Wraps the key layer's reference-counted pkey handles in key_public and key_private, which load,
 * generate, describe, serialize, sign and verify. The base class holds the handle, the type and
 * size read from it once, and a flag that decides whether the private or public retain and release
 * calls apply. Type and curve numbers pass to and from the key layer unchanged, while hash numbers
 * go through a table. Failures there arrive as null with errno set and mostly become exceptions,
 * so errno has to be read before another call can change it. Returned buffers are copied into
 * strings and released here.
 */
#include "tarn/crypto/key.h"

#include "crypto/hash/hash.h"
#include "crypto/pkey/pkey.h"
#include "crypto/runtime/codec.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tarn::crypto {

namespace {

// may_sign answers both can_sign() and can_verify(), and may_derive answers can_derive(). Changing
// a flag changes only what these queries report; sign() and verify() do not consult it.
struct key_type_row {
    pkey_type type;
    const char* name;
    bool may_sign;
    bool may_derive;
};

// One row per key type of the key layer, in the order of its enumerators.
constexpr key_type_row key_types[] = {
    {PKEY_NONE, "Unknown", false, false},
    {PKEY_RSA, "RSA", true, false},
    {PKEY_DSA, "DSA", true, false},
    {PKEY_DH, "Diffie-Hellman", false, true},
    {PKEY_EC, "Elliptic-Curve", true, true},
    {PKEY_ED25519, "Ed25519", true, false},
    {PKEY_RSA_PSS, "RSA-PSS", true, false},
    {PKEY_ED448, "Ed448", true, false},
    {PKEY_X25519, "X25519", false, true},
    {PKEY_X448, "X448", false, true},
};

// The key layer's "no hash" (Ed448 signs without one), and key_hash_id's
// answer for a number outside the key hashes.
constexpr int32_t NO_HASH = -1;
constexpr int NOT_A_KEY_HASH = -2;

// Pairs the object layer's hash number with the id that the key layer's sign, verify and CSR calls
// take.
struct key_hash_row {
    key_hash hash;
    int32_t id;  // in the hash registry
};

// key_hash_id() indexes this table directly, so a new hash needs its row at the position equal to
// its enumerator. The static assertions below stop the build otherwise.
constexpr key_hash_row key_hashes[] = {
    {KEY_HASH_NONE, NO_HASH},
    {KEY_HASH_MD5, HASH_MD5},
    {KEY_HASH_RIPEMD160, HASH_RIPEMD160},
    {KEY_HASH_SHA1, HASH_SHA1},
    {KEY_HASH_SHA224, HASH_SHA224},
    {KEY_HASH_SHA256, HASH_SHA256},
    {KEY_HASH_SHA384, HASH_SHA384},
    {KEY_HASH_SHA512, HASH_SHA512},
    {KEY_HASH_SHA3_224, HASH_SHA3_224},
    {KEY_HASH_SHA3_256, HASH_SHA3_256},
    {KEY_HASH_SHA3_384, HASH_SHA3_384},
    {KEY_HASH_SHA3_512, HASH_SHA3_512},
    {KEY_HASH_TIGER, HASH_TIGER},
    {KEY_HASH_WHIRLPOOL, HASH_WHIRLPOOL},
    {KEY_HASH_BLAKE2B_128, HASH_BLAKE2B_128},
    {KEY_HASH_BLAKE2B_160, HASH_BLAKE2B_160},
    {KEY_HASH_BLAKE2B_384, HASH_BLAKE2B_384},
    {KEY_HASH_BLAKE2B_512, HASH_BLAKE2B_512},
    {KEY_HASH_BLAKE2S_128, HASH_BLAKE2S_128},
    {KEY_HASH_BLAKE2S_160, HASH_BLAKE2S_160},
    {KEY_HASH_BLAKE2S_224, HASH_BLAKE2S_224},
    {KEY_HASH_BLAKE2S_256, HASH_BLAKE2S_256},
};

// An object-layer number and the key layer's for the same thing.
constexpr bool same(int ours, uint32_t theirs) noexcept
{
    // The sign test comes first because a negative int converts to a large unsigned value: -1
    // would become 4294967295 and could equal an unrelated number.
    return ours >= 0 && static_cast<uint32_t>(ours) == theirs;
}

// Both tables are indexed by their enumerators.
constexpr bool tables_in_order() noexcept
{
    // Compares each row's enumerator with its position, so a swapped or inserted row fails at
    // compile time instead of silently giving one key the name and abilities of another.
    for (size_t i = 0; i < std::size(key_types); i++)
        if (key_types[i].type != i)
            return false;
    for (size_t i = 0; i < std::size(key_hashes); i++)
        if (key_hashes[i].hash != static_cast<int>(i))
            return false;
    return true;
}

static_assert(tables_in_order());
// The order check only sees rows that exist, so a row missing at the end would pass it. Comparing
// the size with the last enumerator plus one closes that gap.
static_assert(std::size(key_hashes) == KEY_HASH_BLAKE2S_256 + 1, "a row for every key hash");
// The constructor stores the key layer's type number as it is, and generate() casts the other way.
// With no translation in between, the two enumerations must agree number for number.
static_assert(same(KEY_TYPE_UNKNOWN, PKEY_NONE) && same(KEY_TYPE_RSA, PKEY_RSA) &&
              same(KEY_TYPE_DSA, PKEY_DSA) && same(KEY_TYPE_DH, PKEY_DH) &&
              same(KEY_TYPE_EC, PKEY_EC) && same(KEY_TYPE_ED25519, PKEY_ED25519) &&
              same(KEY_TYPE_RSA_PSS, PKEY_RSA_PSS) && same(KEY_TYPE_ED448, PKEY_ED448) &&
              same(KEY_TYPE_X25519, PKEY_X25519) && same(KEY_TYPE_X448, PKEY_X448));
// curve() hands these numbers out unchanged, and the ES256, ES384 and ES512 signer in jwt.cpp uses
// the distance from KEY_CURVE_P256 as an index.
static_assert(same(KEY_CURVE_P256, PKEY_CURVE_PRIME256V1) &&
              same(KEY_CURVE_P384, PKEY_CURVE_SECP384R1) &&
              same(KEY_CURVE_P521, PKEY_CURVE_SECP521R1));

// The row of a type number; any number without one reads as unknown.
const key_type_row& type_row(int type) noexcept
{
    // Both bounds are tested before indexing. A type of 42, for example, falls back to row 0 and
    // reads as "Unknown", with neither signing nor derivation.
    return key_types[type >= 0 && static_cast<size_t>(type) < std::size(key_types)
                         ? type
                         : KEY_TYPE_UNKNOWN];
}

// Must be called straight after the failing call, since the exception carries whatever errno holds
// at that moment.
[[noreturn]] void throw_errno(const char* message)
{
    throw std::system_error(errno, std::generic_category(), message);
}

// The key layer's load failures: an empty file, no memory, anything else.
[[noreturn]] void throw_load(const char* unrecognized, const char* other)
{
    // PKEY_EEMPTY is reported with the "not recognized" text and without an error code. ENOMEM
    // becomes bad_alloc, so callers can handle memory exhaustion in the usual way; other values
    // keep their errno in a system_error.
    if (errno == PKEY_EEMPTY)
        throw std::runtime_error(unrecognized);
    if (errno == ENOMEM)
        throw std::bad_alloc();
    throw_errno(other);
}

// Consumes buf: the bytes are copied first, then the buffer is released and must not be used
// again. The pointer is dereferenced at once, so callers test for null beforehand. The secret flag
// selects buf_free over plain free.
tarn::string take_buffer(byte_buffer* buf, bool secret)
{
    tarn::string out(reinterpret_cast<const char*>(buf->data), buf->length);
    if (secret)
        buf_free(buf);
    else
        free(buf);
    return out;
}

tarn::string take_text(char* text, uint32_t length, bool secret)
{
    // The explicit length is used, so the copy does not depend on a terminator. For secret text
    // the wipe has to come before free, because afterwards the memory no longer belongs to this
    // code.
    tarn::string out(text, length);
    if (secret)
        mem_wipe(text, length);
    free(text);
    return out;
}

// Turns one component's bytes into text. The base64 branch subtracts ENCODING_BASE64 from e to
// pick an alphabet, so e must already be in range; components() checks that before calling.
tarn::string encode(const uint8_t* data, size_t length, key_public::components_encoding e)
{
    static const uint32_t base64_alphabets[4] = {CODEC_BASE64_STD, CODEC_BASE64_URL,
                                                 CODEC_BASE64_DOT_DASH,
                                                 CODEC_BASE64_UNDERSCORE_COLON};
    // Empty input gives empty text in all encodings and never reaches the encoders.
    if (length == 0)
        return tarn::string();
    std::vector<char> out;
    size_t n = 0;
    switch (e) {
    case key_public::ENCODING_RAW:
        return tarn::string(reinterpret_cast<const char*>(data), length);
    case key_public::ENCODING_DECIMAL:
        // The buffer has one byte more than the encoded size, but the result is cut to n, the
        // count the encoder returns, so spare room never shows up in the string.
        out.resize(codec_decimal_encoded_size(length) + 1);
        n = codec_decimal_encode(data, length, 0, out.data());
        break;
    case key_public::ENCODING_HEX_LOWER:
    case key_public::ENCODING_HEX_UPPER:
        // Hex takes exactly two characters per byte, so 3 bytes need 6 and no spare room is
        // reserved.
        out.resize(2 * length);
        n = codec_hex_encode(data, length,
                             e == key_public::ENCODING_HEX_LOWER ? CODEC_HEX_LOWER
                                                                 : CODEC_HEX_UPPER_ONLY,
                             out.data());
        break;
    default:
        out.resize(codec_base64_encoded_size(length) + 1);
        n = codec_base64_encode(data, length, base64_alphabets[e - key_public::ENCODING_BASE64],
                                out.data());
        break;
    }
    return tarn::string(out.data(), n);
}

// Maps a null hash name to empty text, so components() never builds or assigns a string from a
// null pointer.
const char* name_or_empty(const char* s) { return s ? s : ""; }

}  // namespace

// Returns -2 for a number outside the table. That has to differ from -1, which is the valid answer
// for KEY_HASH_NONE, so callers compare with NOT_A_KEY_HASH and not with "less than zero".
int key_hash_id(int hash) noexcept
{
    return hash >= 0 && static_cast<size_t>(hash) < std::size(key_hashes) ? key_hashes[hash].id
                                                                          : NOT_A_KEY_HASH;
}

// Takes over the caller's reference to handle without retaining it; the destructor gives it back.
// With a null handle the object stays of unknown type with 0 bits, and the key layer is not asked.
key_public::key_public(pkey* handle, bool is_private)
    : handle_(handle), type_(KEY_TYPE_UNKNOWN), bits_(0), is_private_(is_private)
{
    if (!handle_)
        return;
    uint32_t t = pkey_type_of(handle_);
    // A type number beyond the table is stored as unknown, so a key type this layer has no row for
    // can still be held.
    type_ = t < std::size(key_types) ? static_cast<int>(t) : KEY_TYPE_UNKNOWN;
    bits_ = pkey_bits(handle_);
}

key_public::key_public(pkey* handle) : key_public(handle, false) {}

namespace {

// Returns a new public handle whose reference goes to the key_public being built. On failure the
// throw happens before any object owns a handle, so nothing needs releasing.
pkey* public_from(pkey* private_handle)
{
    pkey* h = pkey_public_from_private(private_handle);
    if (!h)
        throw std::runtime_error(
            "tarn::crypto::key_public() could not convert private key to public key");
    return h;
}

}  // namespace

key_public::key_public(const key_private& key) : key_public(public_from(key.handle_), false) {}

key_public::key_public(const key_public& other) noexcept
    : handle_(other.handle_), type_(other.type_), bits_(other.bits_), is_private_(other.is_private_)
{
    if (!handle_)
        return;
    // The copy shares the handle and adds a reference of its own. It must be the same kind,
    // private or public, that the destructor will release.
    if (is_private_)
        pkey_private_retain(handle_);
    else
        pkey_public_retain(handle_);
}

key_public& key_public::operator=(const key_public& other) noexcept
{
    if (this == &other)
        return *this;
    // The copy holds its own reference before the old handle is let go. After the swaps, the
    // destructor of copy releases the former handle, using the former is_private_; that is why the
    // flag must move together with the handle.
    key_public copy(other);
    std::swap(handle_, copy.handle_);
    std::swap(type_, copy.type_);
    std::swap(bits_, copy.bits_);
    std::swap(is_private_, copy.is_private_);
    return *this;
}

key_public::~key_public()
{
    // Runs for a null handle too, so both release functions have to accept null.
    if (is_private_)
        pkey_private_release(handle_);
    else
        pkey_public_release(handle_);
}

key_public key_public::from_file(const char* path, bool check)
{
    pkey* h = pkey_public_from_file(path, check);
    if (!h)
        throw_load("tarn::crypto::key_public() key type was not recognized",
                   "tarn::crypto::key_public::from_file() could not open specified file");
    return key_public(h);
}

key_public key_public::from_file(const tarn::string& path, bool check)
{
    return from_file(path.c_str(), check);
}

key_public key_public::from_memory(const void* data, size_t length, bool check)
{
    // The key layer takes a 32-bit length, and a plain cast would truncate: 4294967297 bytes would
    // be read as 1. Longer input is turned away with ENOMEM, which throw_load() converts to
    // bad_alloc.
    pkey* h = length > UINT32_MAX ? (errno = ENOMEM, nullptr)
                                  : pkey_public_from_memory(data, static_cast<uint32_t>(length), check);
    if (!h)
        throw_load("tarn::crypto::key_public() key type was not recognized",
                   "tarn::crypto::key_public::from_memory() could not load key");
    return key_public(h);
}

key_public key_public::from_memory(const tarn::string& data, bool check)
{
    return from_memory(data.data(), data.size(), check);
}

const char* key_public::type_name() const
{
    return type_row(type_).name;
}

int key_public::curve() const
{
    // A null handle gives 0. Numbers above PKEY_CURVE_SM2 collapse to PKEY_CURVE_OTHER, so callers
    // only see curves that have a name here.
    if (!handle_)
        return 0;
    // The key layer names its curves up to SM2, and 0 for any other.
    const uint32_t c = pkey_ec_named_curve(handle_);
    return static_cast<int>(c <= PKEY_CURVE_SM2 ? c : PKEY_CURVE_OTHER);
}

bool key_public::can_sign() const { return type_row(type_).may_sign; }

bool key_public::can_verify() const { return type_row(type_).may_sign; }

bool key_public::can_derive() const { return type_row(type_).may_derive; }

int key_public::check() const
{
    return is_private_ ? pkey_private_check(handle_) : pkey_public_check(handle_);
}

tarn::string key_public::serialize(bool pem) const
{
    if (pem) {
        uint32_t length = 0;
        char* text = pkey_public_to_pem(handle_, &length);
        if (!text)
            throw_errno("tarn::crypto::key_public::serialize() could not serialize key to PEM");
        return take_text(text, length, false);
    }
    byte_buffer* der = pkey_public_to_der(handle_);
    if (!der)
        throw_errno("tarn::crypto::key_public::serialize() could not serialize key to DER");
    return take_buffer(der, false);
}

tarn::string key_public::csr(const x500_name_attribute* subject, uint16_t subject_count,
                             const x509_general_name* alt_names, uint16_t alt_count, int hash,
                             bool pem) const
{
    // An unknown hash skips the key layer in both output forms: errno is set to EINVAL and the
    // pointer stays null, so the usual failure branch throws. KEY_HASH_NONE is not refused here
    // and goes on as -1.
    int id = key_hash_id(hash);
    if (pem) {
        uint32_t length = 0;
        char* text = id == NOT_A_KEY_HASH ? (errno = EINVAL, nullptr)
                                          : pkey_csr_to_pem(handle_, subject, subject_count,
                                                            alt_names, alt_count, id, &length);
        if (!text)
            throw_errno("tarn::crypto::key_public::csr() could not generate a certificate signing request in PEM");
        return take_text(text, length, false);
    }
    byte_buffer* der = id == NOT_A_KEY_HASH ? (errno = EINVAL, nullptr)
                                            : pkey_csr_to_der(handle_, subject, subject_count,
                                                              alt_names, alt_count, id);
    if (!der)
        throw_errno("tarn::crypto::key_public::csr() could not generate a certificate signing request in DER");
    return take_buffer(der, false);
}

int key_public::verify(int hash, const void* message, size_t length, const void* signature,
                       size_t signature_length, int flags) const
{
    // Returns 1 only when the key layer accepts the signature. A rejected signature and unusable
    // arguments both give 0; the latter also set errno to EINVAL. Lengths are tested before the
    // 32-bit casts, which would otherwise cut them.
    int id = key_hash_id(hash);
    if (id == NOT_A_KEY_HASH || length > UINT32_MAX || signature_length > UINT32_MAX) {
        errno = EINVAL;
        return 0;
    }
    return pkey_verify(handle_, id, message, static_cast<uint32_t>(length), signature,
                       static_cast<uint32_t>(signature_length), static_cast<uint32_t>(flags))
               ? 1
               : 0;
}

int key_public::verify(int hash, const tarn::string& message, const tarn::string& signature,
                       int flags) const
{
    return verify(hash, message.data(), message.size(), signature.data(), signature.size(), flags);
}

std::map<tarn::string, tarn::string> key_public::components(components_encoding encoding,
                                                            bool full_width) const
{
    // The cast to unsigned makes a negative encoding a very large number, so a single comparison
    // rejects both ends of the range.
    if (static_cast<unsigned>(encoding) > ENCODING_BASE64_UNDERSCORE_COLON)
        throw std::runtime_error(
            "tarn::crypto::key_public::components() encoding type is not recognized");
    const char* const failed = "tarn::crypto::key_public::components() could not retrieve key components";
    std::map<tarn::string, tarn::string> out;
    switch (type_) {
    case KEY_TYPE_RSA: {
        // The record comes from the key layer on the heap. Its pointers are read by encode(),
        // which copies, so free has to follow the last use; the other branches work the same way.
        rsa_public_components* c = pkey_rsa_public_components(handle_);
        if (!c)
            throw_errno(failed);
        out["n"] = encode(c->n, c->n_length, encoding);
        out["e"] = encode(c->e, c->e_length, encoding);
        free(c);
        break;
    }
    case KEY_TYPE_RSA_PSS: {
        rsa_pss_public_components* c = pkey_rsa_pss_public_components(handle_);
        if (!c)
            throw_errno(failed);
        out["n"] = encode(c->n, c->n_length, encoding);
        out["e"] = encode(c->e, c->e_length, encoding);
        // Names, salt length and the restricted flag are plain text whatever encoding was asked
        // for. A salt of 32 bytes gives "32", while the trailer goes through encode() as a single
        // byte.
        out["hash"] = name_or_empty(hash_name(c->hash_id));
        out["mgf"] = tarn::string("mgf1-") + name_or_empty(hash_name(c->mgf1_hash_id));
        out["salt length"] = tarn::string(std::to_string(c->salt_length));
        out["trailing byte"] = encode(&c->trailer, 1, encoding);
        out["restricted"] = c->restricted ? "true" : "false";
        free(c);
        break;
    }
    case KEY_TYPE_DSA: {
        dsa_public_components* c = pkey_dsa_public_components(handle_);
        if (!c)
            throw_errno(failed);
        out["p"] = encode(c->p, c->p_length, encoding);
        out["q"] = encode(c->q, c->q_length, encoding);
        out["g"] = encode(c->g, c->g_length, encoding);
        out["pub"] = encode(c->y, c->y_length, encoding);
        free(c);
        break;
    }
    case KEY_TYPE_EC: {
        // full_width matters only for EC keys, where it selects the full or the trimmed form of
        // the coordinates.
        ec_point_xy* c = full_width ? pkey_ec_point_xy_full(handle_)
                                    : pkey_ec_point_xy_trimmed(handle_);
        if (!c)
            throw_errno(failed);
        out["curve_oid"] = encode(c->curve_oid, c->oid_length, encoding);
        out["x"] = encode(c->x, c->x_length, encoding);
        out["y"] = encode(c->y, c->y_length, encoding);
        free(c);
        break;
    }
    case KEY_TYPE_ED25519:
    case KEY_TYPE_ED448: {
        byte_buffer* raw = type_ == KEY_TYPE_ED25519 ? pkey_ed25519_public_bytes(handle_)
                                                     : pkey_ed448_public_bytes(handle_);
        if (!raw)
            throw_errno(failed);
        out["raw"] = encode(raw->data, raw->length, encoding);
        free(raw);
        break;
    }
    // Diffie-Hellman, X25519, X448 and unknown keys end here.
    default:
        throw std::runtime_error(
            "tarn::crypto::key_public::components() key type is not supported for this function");
    }
    return out;
}

// Passing true makes the base class use the private retain, release and check calls for this
// handle.
key_private::key_private(pkey* handle) : key_public(handle, true) {}

key_private key_private::from_file(const char* path, bool check)
{
    pkey* h = pkey_private_from_file(path, check);
    if (!h)
        throw_load("tarn::crypto::key_private() key type was not recognized",
                   "tarn::crypto::key_private::from_file() could not open specified file");
    return key_private(h);
}

key_private key_private::from_file(const tarn::string& path, bool check)
{
    return from_file(path.c_str(), check);
}

key_private key_private::from_memory(const void* data, size_t length, bool check)
{
    pkey* h = length > UINT32_MAX
                  ? (errno = ENOMEM, nullptr)
                  : pkey_private_from_memory(data, static_cast<uint32_t>(length), check);
    if (!h)
        throw_load("tarn::crypto::key_private() key type was not recognized",
                   "tarn::crypto::key_private::from_memory() could not load key");
    return key_private(h);
}

key_private key_private::from_memory(const tarn::secure_string& data, bool check)
{
    return from_memory(data.data(), data.size(), check);
}

key_private key_private::generate(int type, uint32_t parameter, const byte_span* parts,
                                  uint32_t count)
{
    // These locals sit outside the switch because params may point at them, and they must stay
    // alive until pkey_generate() returns.
    pkey_rsa_gen_params rsa{};
    struct {
        uint32_t first;
        uint32_t second;
    } pair{};
    const void* params = nullptr;
    switch (type) {
    case KEY_TYPE_RSA:
    case KEY_TYPE_RSA_PSS:
        rsa.bits = static_cast<int32_t>(parameter);
        rsa.exponent = 0;  // 65537
        rsa.primes = 1;    // chosen by size
        params = &rsa;
        break;
    case KEY_TYPE_DSA:
        // DSA takes two numbers: the given size and a second one derived from it by
        // pkey_dsa_default_n().
        pair = {parameter, pkey_dsa_default_n(parameter)};
        params = &pair;
        break;
    case KEY_TYPE_DH:
        // Here the number itself travels in the pointer's value. It is not an address and must not
        // be dereferenced.
        params = reinterpret_cast<const void*>(static_cast<uintptr_t>(parameter));
        break;
    case KEY_TYPE_EC:
        // EC uses the same two-number layout as DSA, with the parameter first and 0 second.
        pair = {parameter, 0};
        params = &pair;
        break;
    case KEY_TYPE_ED25519:
    case KEY_TYPE_ED448:
    case KEY_TYPE_X25519:
    case KEY_TYPE_X448:
        // These types have no parameters: params stays null and the parameter argument is ignored.
        break;
    default:
        throw std::runtime_error("tarn::crypto::key_private() key type was not recognized");
    }
    pkey* h = pkey_generate(static_cast<pkey_type>(type), params, parts, count);
    if (!h)
        throw_errno("tarn::crypto::key_private::generate() could not generate key");
    return key_private(h);
}

tarn::string key_private::serialize(bool pkcs8, bool pem) const
{
    if (pem) {
        uint32_t length = 0;
        char* text = pkcs8 ? pkey_private_to_pem(handle_, &length)
                           : pkey_private_to_pem_traditional(handle_, &length);
        if (!text)
            throw_errno("tarn::crypto::key_private::serialize() could not serialize key to PEM");
        // Passing true here, and to take_buffer() below, selects the secret way of releasing the
        // serialized private key.
        return take_text(text, length, true);
    }
    byte_buffer* der = pkcs8 ? pkey_private_to_der(handle_) : pkey_private_to_der_traditional(handle_);
    if (!der)
        throw_errno("tarn::crypto::key_private::serialize() could not serialize key to DER");
    return take_buffer(der, true);
}

tarn::string key_private::sign(int hash, const void* data, size_t length, int flags) const
{
    // An unknown hash or a length above 32 bits leaves sig null and ends in the same exception as
    // a failed signature. That exception carries no errno, unlike most failures in these classes.
    int id = key_hash_id(hash);
    byte_buffer* sig = nullptr;
    if (id != NOT_A_KEY_HASH && length <= UINT32_MAX)
        sig = pkey_sign(handle_, id, data, static_cast<uint32_t>(length),
                        static_cast<uint32_t>(flags));
    if (!sig)
        throw std::runtime_error("tarn::crypto::key_private::sign() failed");
    // A signature is public, so its buffer takes the plain release.
    return take_buffer(sig, false);
}

tarn::string key_private::sign(int hash, const tarn::string& data, int flags) const
{
    return sign(hash, data.data(), data.size(), flags);
}

}  // namespace tarn::crypto
