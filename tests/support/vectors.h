// Readers for the public vector files kept in the repository (tests/vectors). The
// Wycheproof (JSON) readers are in wycheproof.h, so that only their users pull
// in the JSON library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_test {

using bytes = std::vector<uint8_t>;

// Hex text to bytes; throws std::invalid_argument on odd length or bad digits.
bytes unhex(std::string_view hex);
// base64url text (RFC 4648 section 5, no padding) to bytes; *ok false on a
// character outside the alphabet.
bytes base64url_decode(std::string_view text, bool* ok);
// Bytes to lowercase hex.
std::string hex(const void* data, size_t len);
inline std::string hex(const bytes& b) { return hex(b.data(), b.size()); }

// The folder `sub` of tests/vectors; throws std::runtime_error when it is
// absent, so a test that needs it fails instead of passing without it.
std::string vectors_path(std::string_view sub);

// Opens a vector file; throws std::runtime_error when it cannot be read.
std::ifstream open_vector_file(const std::string& path);

// One record of a NIST CAVP hash file (Len, Msg, MD), with the message cut
// to Len bits. The reader rejects any other field.
struct rsp_hash_record {
    size_t line;
    bytes msg;
    bytes md;
};
std::vector<rsp_hash_record> read_rsp_hash(const std::string& path);

// One record of a NIST CAVP block-cipher file (AESVS, RFC 3686 in the same
// form): the section ([ENCRYPT] or [DECRYPT]), COUNT, KEY, IV (absent for
// ECB), PLAINTEXT, CIPHERTEXT. The reader rejects any other field.
struct rsp_cipher_record {
    size_t line;
    bool encrypt;
    bytes key;
    bytes iv;
    bytes plaintext;
    bytes ciphertext;
};
std::vector<rsp_cipher_record> read_rsp_cipher(const std::string& path);

// One record of a BLAKE2 keyed KAT text file (in, key, hash).
struct blake2_kat_record {
    bytes in;
    bytes key;
    bytes hash;
};
std::vector<blake2_kat_record> read_blake2_kat(const std::string& path);

// random_bytes: n bytes, one draw of rng each.
inline bytes random_bytes(std::mt19937& rng, size_t n)
{
    bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

// random_bytes: n bytes of a generator seeded with seed.
inline bytes random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    return random_bytes(rng, n);
}

}  // namespace tarn_test
