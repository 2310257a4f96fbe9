#include "tarn/crypto/key.h"

#include "crypto/hash/hash.h"
#include "crypto/pkey/pkey.h"
#include "crypto/runtime/codec.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tarn::crypto {

namespace {

struct key_type_row {
    const char* name;
    bool may_sign;
    bool may_derive;
};

const key_type_row key_types[10] = {
    {"Unknown", false, false},        {"RSA", true, false},      {"DSA", true, false},
    {"Diffie-Hellman", false, true}, {"Elliptic-Curve", true, true}, {"Ed25519", true, false},
    {"RSA-PSS", true, false},         {"Ed448", true, false},    {"X25519", false, true},
    {"X448", false, true},
};

// Registry hash id of each key hash value.
const int key_hash_ids[22] = {-1, 7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                              17, 18, 20, 21, 22, 27, 28, 29, 30, 32, 33};

[[noreturn]] void throw_errno(const char* message)
{
    throw std::system_error(errno, std::generic_category(), message);
}

// The key layer's load failures: an empty file, no memory, anything else.
[[noreturn]] void throw_load(const char* unrecognized, const char* other)
{
    if (errno == PKEY_EEMPTY)
        throw std::runtime_error(unrecognized);
    if (errno == ENOMEM)
        throw std::bad_alloc();
    throw_errno(other);
}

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
    tarn::string out(text, length);
    if (secret)
        mem_wipe(text, length);
    free(text);
    return out;
}

tarn::string encode(const uint8_t* data, size_t length, key_public::components_encoding e)
{
    static const uint32_t base64_alphabets[4] = {CODEC_BASE64_STD, CODEC_BASE64_URL,
                                                 CODEC_BASE64_DOT_DASH,
                                                 CODEC_BASE64_UNDERSCORE_COLON};
    if (length == 0)
        return tarn::string();
    std::vector<char> out;
    size_t n = 0;
    switch (e) {
    case key_public::ENCODING_RAW:
        return tarn::string(reinterpret_cast<const char*>(data), length);
    case key_public::ENCODING_DECIMAL:
        out.resize(codec_decimal_encoded_size(length) + 1);
        n = codec_decimal_encode(data, length, 0, out.data());
        break;
    case key_public::ENCODING_HEX_LOWER:
    case key_public::ENCODING_HEX_UPPER:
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

const char* name_or_empty(const char* s) { return s ? s : ""; }

}  // namespace

int key_hash_id(int hash) noexcept
{
    return hash >= 0 && hash <= 21 ? key_hash_ids[hash] : -2;
}

key_public::key_public(pkey* handle, bool is_private)
    : handle_(handle), type_(KEY_TYPE_UNKNOWN), bits_(0), is_private_(is_private)
{
    if (!handle_)
        return;
    uint32_t t = pkey_type_of(handle_);
    type_ = t >= 1 && t <= 9 ? static_cast<int>(t) : KEY_TYPE_UNKNOWN;
    bits_ = pkey_bits(handle_);
}

key_public::key_public(pkey* handle) : key_public(handle, false) {}

namespace {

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
    if (is_private_)
        pkey_private_retain(handle_);
    else
        pkey_public_retain(handle_);
}

key_public& key_public::operator=(const key_public& other) noexcept
{
    if (this == &other)
        return *this;
    key_public copy(other);
    std::swap(handle_, copy.handle_);
    std::swap(type_, copy.type_);
    std::swap(bits_, copy.bits_);
    std::swap(is_private_, copy.is_private_);
    return *this;
}

key_public::~key_public()
{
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
    return key_types[type_ >= 0 && type_ <= 9 ? type_ : 0].name;
}

int key_public::curve() const
{
    if (!handle_)
        return 0;
    uint32_t c = pkey_ec_named_curve(handle_);
    return c >= 1 && c <= 12 ? static_cast<int>(c) : 0;
}

bool key_public::can_sign() const { return key_types[type_].may_sign; }

bool key_public::can_verify() const { return key_types[type_].may_sign; }

bool key_public::can_derive() const { return key_types[type_].may_derive; }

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
    int id = key_hash_id(hash);
    if (pem) {
        uint32_t length = 0;
        char* text = id == -2 ? (errno = EINVAL, nullptr)
                              : pkey_csr_to_pem(handle_, subject, subject_count, alt_names,
                                                alt_count, id, &length);
        if (!text)
            throw_errno("tarn::crypto::key_public::csr() could not generate a certificate signing request in PEM");
        return take_text(text, length, false);
    }
    byte_buffer* der = id == -2 ? (errno = EINVAL, nullptr)
                                : pkey_csr_to_der(handle_, subject, subject_count, alt_names,
                                                  alt_count, id);
    if (!der)
        throw_errno("tarn::crypto::key_public::csr() could not generate a certificate signing request in DER");
    return take_buffer(der, false);
}

int key_public::verify(int hash, const void* message, size_t length, const void* signature,
                       size_t signature_length, int flags) const
{
    int id = key_hash_id(hash);
    if (id == -2 || length > UINT32_MAX || signature_length > UINT32_MAX) {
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
    if (static_cast<unsigned>(encoding) > ENCODING_BASE64_UNDERSCORE_COLON)
        throw std::runtime_error(
            "tarn::crypto::key_public::components() encoding type is not recognized");
    const char* const failed = "tarn::crypto::key_public::components() could not retrieve key components";
    std::map<tarn::string, tarn::string> out;
    switch (type_) {
    case KEY_TYPE_RSA: {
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
    default:
        throw std::runtime_error(
            "tarn::crypto::key_public::components() key type is not supported for this function");
    }
    return out;
}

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
        pair = {parameter, parameter < 2048 ? 160u : 256u};
        params = &pair;
        break;
    case KEY_TYPE_DH:
        params = reinterpret_cast<const void*>(static_cast<uintptr_t>(parameter));
        break;
    case KEY_TYPE_EC:
        pair = {parameter, 0};
        params = &pair;
        break;
    case KEY_TYPE_ED25519:
    case KEY_TYPE_ED448:
    case KEY_TYPE_X25519:
    case KEY_TYPE_X448:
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
        return take_text(text, length, true);
    }
    byte_buffer* der = pkcs8 ? pkey_private_to_der(handle_) : pkey_private_to_der_traditional(handle_);
    if (!der)
        throw_errno("tarn::crypto::key_private::serialize() could not serialize key to DER");
    return take_buffer(der, true);
}

tarn::string key_private::sign(int hash, const void* data, size_t length, int flags) const
{
    int id = key_hash_id(hash);
    byte_buffer* sig = nullptr;
    if (id != -2 && length <= UINT32_MAX)
        sig = pkey_sign(handle_, id, data, static_cast<uint32_t>(length),
                        static_cast<uint32_t>(flags));
    if (!sig)
        throw std::runtime_error("tarn::crypto::key_private::sign() failed");
    return take_buffer(sig, false);
}

tarn::string key_private::sign(int hash, const tarn::string& data, int flags) const
{
    return sign(hash, data.data(), data.size(), flags);
}

}  // namespace tarn::crypto
