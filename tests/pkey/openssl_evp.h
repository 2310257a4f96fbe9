// OpenSSL's libcrypto as the key-layer tests' in-process oracle: what
// `openssl dgst -sign/-verify`, `pkeyutl -sign/-verify/-derive/-encrypt/
// -decrypt`, `pkey -check/-pubout` and `pkeyparam -check` answer, asked of
// the same library on the same key files without a process each. Every
// call is checked: a failure throws and fails the test; every object is
// released by its owner.
#pragma once

#include "tests/support/oracle.h"

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/dh.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace evp_oracle {

using evp_key = tarn_test::owner<EVP_PKEY, EVP_PKEY_free>;
using md_ctx = tarn_test::owner<EVP_MD_CTX, EVP_MD_CTX_free>;
using pkey_ctx = tarn_test::owner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using decoder_ctx = tarn_test::owner<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free>;
using encoder_ctx = tarn_test::owner<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>;

// Options as `openssl dgst -sigopt` and `openssl pkeyutl -pkeyopt` take
// them ("rsa_padding_mode:pss", "rsa_pss_saltlen:32").
using options = std::vector<std::string>;

namespace detail {

// What `data` holds of `selection` (EVP_PKEY_KEYPAIR, ...), PEM or DER in
// any form openssl reads; `what` names it in a failure.
inline evp_key decode(const std::string& data, int selection, const std::string& what)
{
    EVP_PKEY* k = nullptr;
    decoder_ctx d(TARN_ORACLE_PTR(OSSL_DECODER_CTX_new_for_pkey(&k, nullptr, nullptr, nullptr,
                                                                selection, nullptr, nullptr)));
    auto in = reinterpret_cast<const unsigned char*>(data.data());
    size_t left = data.size();
    const bool decoded = OSSL_DECODER_from_data(d.get(), &in, &left) == 1;
    evp_key key(k);
    tarn_test::oracle_require(decoded && key, ("decoding " + what).c_str());
    return key;
}

inline std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    tarn_test::oracle_require(bool(in), ("opening " + path).c_str());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace detail

// decode_key: the key in `data` (PEM or DER, any form openssl reads): the
// private key, or the public key only when `pub` (SubjectPublicKeyInfo);
// `what` names it in a failure.
inline evp_key decode_key(const std::string& data, bool pub, const std::string& what)
{
    return detail::decode(data, pub ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR, "the key in " + what);
}

// read_key: decode_key of the file at path.
inline evp_key read_key(const std::string& path, bool pub = false)
{
    return decode_key(detail::file_text(path), pub, path);
}

// read_params: the domain parameters in the file at path, as `openssl
// pkeyparam` reads them.
inline evp_key read_params(const std::string& path)
{
    return detail::decode(detail::file_text(path), EVP_PKEY_KEY_PARAMETERS,
                          "the parameters in " + path);
}

// spki_der: key's SubjectPublicKeyInfo as `openssl pkey -pubout -outform
// DER` writes it; an EC point in `point_form` ("compressed", "uncompressed",
// "hybrid") as `openssl ec -conv_form` asks, unless null.
inline std::string spki_der(EVP_PKEY* key, const char* point_form = nullptr)
{
    if (point_form)
        TARN_ORACLE_OK(EVP_PKEY_set_utf8_string_param(
            key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, point_form));
    encoder_ctx e(TARN_ORACLE_PTR(OSSL_ENCODER_CTX_new_for_pkey(
        key, EVP_PKEY_PUBLIC_KEY, "DER", "SubjectPublicKeyInfo", nullptr)));
    unsigned char* out = nullptr;
    size_t len = 0;
    TARN_ORACLE_OK(OSSL_ENCODER_to_data(e.get(), &out, &len));
    const std::string der(reinterpret_cast<const char*>(out), len);
    OPENSSL_free(out);
    return der;
}

namespace detail {

inline void set_options(EVP_PKEY_CTX* pctx, const options& opts)
{
    for (const std::string& o : opts) {
        const size_t colon = o.find(':');
        tarn_test::oracle_require(colon != std::string::npos, ("option " + o).c_str());
        TARN_ORACLE_OK(
            EVP_PKEY_CTX_ctrl_str(pctx, o.substr(0, colon).c_str(), o.substr(colon + 1).c_str()));
    }
}

// A digest context initialised for signing or verifying with md (empty: the
// key's own, as for Ed25519) and the -sigopt options.
inline md_ctx digest_ctx(EVP_PKEY* key, const std::string& md, const options& opts, bool sign)
{
    md_ctx c(TARN_ORACLE_PTR(EVP_MD_CTX_new()));
    EVP_PKEY_CTX* pctx = nullptr;  // owned by c
    const char* name = md.empty() ? nullptr : md.c_str();
    if (sign)
        TARN_ORACLE_OK(EVP_DigestSignInit_ex(c.get(), &pctx, name, nullptr, nullptr, key, nullptr));
    else
        TARN_ORACLE_OK(EVP_DigestVerifyInit_ex(c.get(), &pctx, name, nullptr, nullptr, key, nullptr));
    set_options(pctx, opts);
    return c;
}

// The bytes of b, never a null pointer for empty b.
inline const unsigned char* data_of(const std::string& b)
{
    static const unsigned char dummy = 0;
    return b.empty() ? &dummy : reinterpret_cast<const unsigned char*>(b.data());
}

}  // namespace detail

// sign: the signature of msg under key, as `openssl dgst -<md> -sign`
// (`openssl pkeyutl -sign -rawin` with md empty) writes it.
inline std::string sign(EVP_PKEY* key, const std::string& md, const std::string& msg,
                        const options& opts = {})
{
    md_ctx c = detail::digest_ctx(key, md, opts, true);
    size_t len = 0;
    TARN_ORACLE_OK(EVP_DigestSign(c.get(), nullptr, &len, detail::data_of(msg), msg.size()));
    std::string sig(len, '\0');
    TARN_ORACLE_OK(EVP_DigestSign(c.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                                  detail::data_of(msg), msg.size()));
    sig.resize(len);
    return sig;
}

// verifies: whether OpenSSL accepts sig as key's signature of msg, as the
// exit status of `openssl dgst -<md> -verify` says it; a failure to set up
// the check throws.
inline bool verifies(EVP_PKEY* key, const std::string& md, const std::string& msg,
                     const std::string& sig, const options& opts = {})
{
    md_ctx c = detail::digest_ctx(key, md, opts, false);
    const bool ok = EVP_DigestVerify(c.get(), detail::data_of(sig), sig.size(),
                                     detail::data_of(msg), msg.size()) == 1;
    ERR_clear_error();
    return ok;
}

// check: "" when OpenSSL finds the key whole (its parameters, public and
// private parts and that they match), as `openssl pkey -check` asks, or
// with params_only its domain parameters, as `openssl pkeyparam -check`
// does; else OpenSSL's reason.
inline std::string check(EVP_PKEY* key, bool params_only = false)
{
    pkey_ctx c(TARN_ORACLE_PTR(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)));
    if ((params_only ? EVP_PKEY_param_check(c.get()) : EVP_PKEY_check(c.get())) == 1)
        return "";
    const char* reason = ERR_reason_error_string(ERR_peek_last_error());
    ERR_clear_error();
    return reason ? reason : "refused";
}

namespace detail {

// One EVP_PKEY_encrypt or EVP_PKEY_decrypt of `in` after init and opts.
inline std::string pkey_crypt(EVP_PKEY* key, const std::string& in, const options& opts,
                              int (*init)(EVP_PKEY_CTX*),
                              int (*op)(EVP_PKEY_CTX*, unsigned char*, size_t*,
                                        const unsigned char*, size_t))
{
    pkey_ctx c(TARN_ORACLE_PTR(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)));
    TARN_ORACLE_OK(init(c.get()));
    set_options(c.get(), opts);
    size_t len = 0;
    TARN_ORACLE_OK(op(c.get(), nullptr, &len, data_of(in), in.size()));
    std::string out(len, '\0');
    TARN_ORACLE_OK(
        op(c.get(), reinterpret_cast<unsigned char*>(out.data()), &len, data_of(in), in.size()));
    out.resize(len);
    return out;
}

}  // namespace detail

// encrypt, decrypt: what `openssl pkeyutl -encrypt` (`-decrypt`) with the
// -pkeyopt options writes for `in`.
inline std::string encrypt(EVP_PKEY* key, const std::string& in, const options& opts)
{
    return detail::pkey_crypt(key, in, opts, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt);
}
inline std::string decrypt(EVP_PKEY* key, const std::string& in, const options& opts)
{
    return detail::pkey_crypt(key, in, opts, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt);
}

// derive: the secret of key with peer's public key, as `openssl pkeyutl
// -derive` writes it; pad asks for the DH secret at the modulus' length
// (`-pkeyopt pad:1`).
inline std::string derive(EVP_PKEY* key, EVP_PKEY* peer, bool pad = false)
{
    pkey_ctx c(TARN_ORACLE_PTR(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)));
    TARN_ORACLE_OK(EVP_PKEY_derive_init(c.get()));
    if (pad)
        TARN_ORACLE_OK(EVP_PKEY_CTX_set_dh_pad(c.get(), 1));
    TARN_ORACLE_OK(EVP_PKEY_derive_set_peer(c.get(), peer));
    size_t len = 0;
    TARN_ORACLE_OK(EVP_PKEY_derive(c.get(), nullptr, &len));
    std::string secret(len, '\0');
    TARN_ORACLE_OK(EVP_PKEY_derive(c.get(), reinterpret_cast<unsigned char*>(secret.data()), &len));
    secret.resize(len);
    return secret;
}

}  // namespace evp_oracle
