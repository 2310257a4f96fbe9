// The hash and MAC registry: id-indexed tables, name lookup and heap objects.
#include "crypto/hash/blake2.h"
#include "crypto/hash/blake2_kdf.h"
#include "crypto/hash/internal.h"
#include "crypto/hash/sha3.h"
#include "crypto/hash/tiger.h"
#include "crypto/hash/whirlpool.h"
#include "crypto/runtime/crc.h"

#include <errno.h>
#include <stdlib.h>
#include <tuple>

const uint8_t md_padding[128] = {0x80};

namespace {

// Adapters from the modules' typed functions to the rows' void* contexts.
template <class F>
struct params;
template <class R, class... A>
struct params<R (*)(A...) noexcept> {
    template <size_t i>
    using at = std::tuple_element_t<i, std::tuple<A...>>;
};
template <auto F, size_t i>
using param = typename params<decltype(F)>::template at<i>;

template <auto F>
void init_row(void* ctx) noexcept { F(static_cast<param<F, 0>>(ctx)); }
template <auto F>
void update_row(void* ctx, const void* data, uint32_t len) noexcept
{
    F(static_cast<param<F, 0>>(ctx), data, len);
}
template <auto F>
void final_row(uint8_t* out, void* ctx) noexcept { F(out, static_cast<param<F, 1>>(ctx)); }
template <auto F>
void key_row(void* ctx, const void* key, uint32_t keylen) noexcept
{
    F(static_cast<param<F, 0>>(ctx), key, keylen);
}

#define HASH_ROW(p, update) {init_row<p##_init>, update_row<update>, final_row<p##_final>, p##_digest}
#define HMAC_ROW(p) {key_row<p##_hmac_init>, update_row<p##_hmac_update>, final_row<p##_hmac_final>, p##_hmac}
#define SHA3_ROW(n) {init_row<keccak_init>, update_row<sha3_##n##_update>, final_row<sha3_##n##_final>, sha3_##n##_digest}
#define BLAKE2_ROW(f, n) {init_row<f##n##_init>, update_row<f##_update>, final_row<f##n##_final>, f##n##_digest}
#define BLAKE2_MAC_ROW(f, n) {key_row<f##n##_mac_init>, update_row<f##_update>, final_row<f##n##_final>, f##n##_mac}

struct alias {
    const char* name;
    int32_t id;
};

const alias hash_aliases[] = {
    {"crc16", 0}, {"crc16ibm", 0}, {"crc16ansi", 0}, {"crc16c", 1}, {"crc16ccitt", 1},
    {"crc16dect", 2}, {"crc32", 3}, {"crc32c", 4}, {"crc32k", 5}, {"crc64", 6},
    {"crc64ecma", 6}, {"md5", 7}, {"ripemd", 8}, {"ripemd160", 8}, {"rmd160", 8},
    {"sha1", 9}, {"sha224", 10}, {"sha2-224", 10}, {"sha256", 11}, {"sha2-256", 11},
    {"sha384", 12}, {"sha2-384", 12}, {"sha512", 13}, {"sha2-512", 13},
    {"keccak224", 14}, {"sha3-224", 14}, {"keccak256", 15}, {"sha3-256", 15},
    {"keccak384", 16}, {"sha3-384", 16}, {"keccak512", 17}, {"sha3-512", 17},
    {"tiger", 18}, {"tiger2", 19}, {"whirlpool", 20},
    {"blake2b128", 21}, {"blake2b160", 22}, {"blake2b192", 23}, {"blake2b224", 24},
    {"blake2b256", 25}, {"blake2b320", 26}, {"blake2b384", 27}, {"blake2b512", 28},
    {"blake2b", 28}, {"blake2128", 21}, {"blake2160", 22}, {"blake2192", 23},
    {"blake2224", 24}, {"blake2256", 25}, {"blake2320", 26}, {"blake2384", 27},
    {"blake2512", 28}, {"blake2", 28}, {"blake2s128", 29}, {"blake2s160", 30},
    {"blake2s192", 31}, {"blake2s224", 32}, {"blake2s256", 33}, {"blake2s", 33},
};
static_assert(sizeof hash_aliases / sizeof hash_aliases[0] == 59);

const alias mac_aliases[] = {
    {"hmacmd5", 0}, {"hmacripemd", 1}, {"hmacripemd160", 1}, {"hmacsha1", 2},
    {"hmacsha224", 3}, {"hmacsha256", 4}, {"hmacsha384", 5}, {"hmacsha512", 6},
    {"hmackeccak224", 7}, {"hmackeccak256", 8}, {"hmackeccak384", 9}, {"hmackeccak512", 10},
    {"hmactiger", 11}, {"hmactiger2", 12}, {"hmacwhirlpool", 13},
    {"hmacblake2b128", 14}, {"hmacblake2b160", 15}, {"hmacblake2b192", 16},
    {"hmacblake2b224", 17}, {"hmacblake2b256", 18}, {"hmacblake2b320", 19},
    {"hmacblake2b384", 20}, {"hmacblake2b512", 21}, {"hmacblake2b", 21},
    {"hmacblake2128", 14}, {"hmacblake2160", 15}, {"hmacblake2192", 16},
    {"hmacblake2224", 17}, {"hmacblake2256", 18}, {"hmacblake2320", 19},
    {"hmacblake2384", 20}, {"hmacblake2512", 21}, {"hmacblake2", 21},
    {"hmacblake2s128", 22}, {"hmacblake2s160", 23}, {"hmacblake2s192", 24},
    {"hmacblake2s224", 25}, {"hmacblake2s256", 26}, {"hmacblake2s", 26},
    {"blake2bmac128", 27}, {"blake2bmac160", 28}, {"blake2bmac192", 29},
    {"blake2bmac224", 30}, {"blake2bmac256", 31}, {"blake2bmac320", 32},
    {"blake2bmac384", 33}, {"blake2bmac512", 34}, {"blake2bmac", 34},
    {"blake2mac128", 27}, {"blake2mac160", 28}, {"blake2mac192", 29},
    {"blake2mac224", 30}, {"blake2mac256", 31}, {"blake2mac320", 32},
    {"blake2mac384", 33}, {"blake2mac512", 34}, {"blake2mac", 34},
    {"blake2smac128", 35}, {"blake2smac160", 36}, {"blake2smac192", 37},
    {"blake2smac224", 38}, {"blake2smac256", 39}, {"blake2smac", 39},
};
static_assert(sizeof mac_aliases / sizeof mac_aliases[0] == 63);

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Keeps letters and digits lower-cased (and, for hash names, the hyphen of
// "sha2-"/"sha3-"); -1 when nothing is kept, more than 15 characters would be
// kept, or no alias matches.
int32_t lookup(const char* name, bool keep_sha_hyphen, const alias* table, size_t count) noexcept
{
    if (!name)
        return -1;
    char kept[16];
    size_t n = 0;
    for (const char* p = name; *p; ++p) {
        if (n == 15)
            return -1;
        char c = *p;
        if (is_alnum(c))
            kept[n++] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        else if (c == '-' && keep_sha_hyphen && n == 4 && kept[0] == 's' && kept[1] == 'h' &&
                 kept[2] == 'a' && is_digit(kept[3]))
            kept[n++] = c;
    }
    if (n == 0)
        return -1;
    kept[n] = 0;
    for (size_t i = 0; i < count; ++i)
        if (strcmp(kept, table[i].name) == 0)
            return table[i].id;
    return -1;
}

}  // namespace

const hash_ops hash_ops_table[HASH_ID_COUNT] = {
    {crc16_init, crc16_update, crc16_final, crc16_digest},
    {crc16ccitt_init, crc16ccitt_update, crc16ccitt_final, crc16ccitt_digest},
    {crc16dect_init, crc16dect_update, crc16dect_final, crc16dect_digest},
    {crc32_init, crc32_update, crc32_final, crc32_digest},
    {crc32c_init, crc32c_update, crc32c_final, crc32c_digest},
    {crc32k_init, crc32k_update, crc32k_final, crc32k_digest},
    {crc64_init, crc64_update, crc64_final, crc64_digest},
    HASH_ROW(md5, md5_update),
    HASH_ROW(ripemd160, ripemd160_update),
    HASH_ROW(sha1, sha1_update),
    HASH_ROW(sha224, sha256_update),
    HASH_ROW(sha256, sha256_update),
    HASH_ROW(sha384, sha512_update),
    HASH_ROW(sha512, sha512_update),
    SHA3_ROW(224), SHA3_ROW(256), SHA3_ROW(384), SHA3_ROW(512),
    {init_row<tiger2_init>, update_row<tiger2_update>, final_row<tiger_final>, tiger_digest},
    {init_row<tiger2_init>, update_row<tiger2_update>, final_row<tiger2_final>, tiger2_digest},
    HASH_ROW(whirlpool, whirlpool_update),
    BLAKE2_ROW(blake2b, 128), BLAKE2_ROW(blake2b, 160), BLAKE2_ROW(blake2b, 192),
    BLAKE2_ROW(blake2b, 224), BLAKE2_ROW(blake2b, 256), BLAKE2_ROW(blake2b, 320),
    BLAKE2_ROW(blake2b, 384), BLAKE2_ROW(blake2b, 512),
    BLAKE2_ROW(blake2s, 128), BLAKE2_ROW(blake2s, 160), BLAKE2_ROW(blake2s, 192),
    BLAKE2_ROW(blake2s, 224), BLAKE2_ROW(blake2s, 256),
};

const int32_t hash_context_sizes[HASH_ID_COUNT] = {
    2, 2, 2, 4, 4, 4, 8, 96, 96, 96, 128, 128, 224, 224, 224, 224, 224,
    224, 96, 96, 160, 256, 256, 256, 256, 256, 256, 256, 256, 128, 128, 128, 128, 128,
};

const int32_t hash_digest_sizes[HASH_ID_COUNT] = {
    2, 2, 2, 4, 4, 4, 8, 16, 20, 20, 28, 32, 48, 64, 28, 32, 48,
    64, 24, 24, 64, 16, 20, 24, 28, 32, 40, 48, 64, 16, 20, 24, 28, 32,
};

const char* const hash_names[HASH_ID_COUNT] = {
    "CRC-16", "CRC-16-CCITT", "CRC-16-DECT", "CRC-32", "CRC-32C", "CRC-32K", "CRC-64-ECMA",
    "MD5", "RIPEMD-160", "SHA-1", "SHA-224", "SHA-256", "SHA-384", "SHA-512",
    "SHA3-224", "SHA3-256", "SHA3-384", "SHA3-512", "Tiger", "Tiger2", "Whirlpool",
    "BLAKE2b-128", "BLAKE2b-160", "BLAKE2b-192", "BLAKE2b-224", "BLAKE2b-256",
    "BLAKE2b-320", "BLAKE2b-384", "BLAKE2b",
    "BLAKE2s-128", "BLAKE2s-160", "BLAKE2s-192", "BLAKE2s-224", "BLAKE2s",
};

hash_mgf1_fn* const hash_mgf1_table[HASH_ID_COUNT] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    md5_mgf1, ripemd160_mgf1, sha1_mgf1, sha224_mgf1, sha256_mgf1, sha384_mgf1, sha512_mgf1,
    sha3_224_mgf1, sha3_256_mgf1, sha3_384_mgf1, sha3_512_mgf1, tiger_mgf1, tiger2_mgf1,
    whirlpool_mgf1,
    blake2b128_mgf1, blake2b160_mgf1, blake2b192_mgf1, blake2b224_mgf1, blake2b256_mgf1,
    blake2b320_mgf1, blake2b384_mgf1, blake2b512_mgf1,
    blake2s128_mgf1, blake2s160_mgf1, blake2s192_mgf1, blake2s224_mgf1, blake2s256_mgf1,
};

const mac_ops mac_ops_table[MAC_ID_COUNT] = {
    HMAC_ROW(md5), HMAC_ROW(ripemd160), HMAC_ROW(sha1), HMAC_ROW(sha224),
    HMAC_ROW(sha256), HMAC_ROW(sha384), HMAC_ROW(sha512),
    HMAC_ROW(sha3_224), HMAC_ROW(sha3_256), HMAC_ROW(sha3_384), HMAC_ROW(sha3_512),
    HMAC_ROW(tiger), HMAC_ROW(tiger2), HMAC_ROW(whirlpool),
    HMAC_ROW(blake2b128), HMAC_ROW(blake2b160), HMAC_ROW(blake2b192), HMAC_ROW(blake2b224),
    HMAC_ROW(blake2b256), HMAC_ROW(blake2b320), HMAC_ROW(blake2b384), HMAC_ROW(blake2b512),
    HMAC_ROW(blake2s128), HMAC_ROW(blake2s160), HMAC_ROW(blake2s192), HMAC_ROW(blake2s224),
    HMAC_ROW(blake2s256),
    BLAKE2_MAC_ROW(blake2b, 128), BLAKE2_MAC_ROW(blake2b, 160), BLAKE2_MAC_ROW(blake2b, 192),
    BLAKE2_MAC_ROW(blake2b, 224), BLAKE2_MAC_ROW(blake2b, 256), BLAKE2_MAC_ROW(blake2b, 320),
    BLAKE2_MAC_ROW(blake2b, 384), BLAKE2_MAC_ROW(blake2b, 512),
    BLAKE2_MAC_ROW(blake2s, 128), BLAKE2_MAC_ROW(blake2s, 160), BLAKE2_MAC_ROW(blake2s, 192),
    BLAKE2_MAC_ROW(blake2s, 224), BLAKE2_MAC_ROW(blake2s, 256),
};

const int32_t mac_context_sizes[MAC_ID_COUNT] = {
    192, 192, 192, 256, 256, 448, 448, 448, 448, 448, 448, 192, 192, 320,
    512, 512, 512, 512, 512, 512, 512, 512, 256, 256, 256, 256, 256,
    256, 256, 256, 256, 256, 256, 256, 256, 128, 128, 128, 128, 128,
};

const int32_t mac_sizes[MAC_ID_COUNT] = {
    16, 20, 20, 28, 32, 48, 64, 28, 32, 48, 64, 24, 24, 64,
    16, 20, 24, 28, 32, 40, 48, 64, 16, 20, 24, 28, 32,
    16, 20, 24, 28, 32, 40, 48, 64, 16, 20, 24, 28, 32,
};

const char* const mac_names[MAC_ID_COUNT] = {
    "HMAC-MD5", "HMAC-RIPEMD-160", "HMAC-SHA-1", "HMAC-SHA-224", "HMAC-SHA-256",
    "HMAC-SHA-384", "HMAC-SHA-512", "HMAC-SHA3-224", "HMAC-SHA3-256", "HMAC-SHA3-384",
    "HMAC-SHA3-512", "HMAC-Tiger", "HMAC-Tiger2", "HMAC-Whirlpool",
    "HMAC-BLAKE2b-128", "HMAC-BLAKE2b-160", "HMAC-BLAKE2b-192", "HMAC-BLAKE2b-224",
    "HMAC-BLAKE2b-256", "HMAC-BLAKE2b-320", "HMAC-BLAKE2b-384", "HMAC-BLAKE2b",
    "HMAC-BLAKE2s-128", "HMAC-BLAKE2s-160", "HMAC-BLAKE2s-192", "HMAC-BLAKE2s-224",
    "HMAC-BLAKE2s",
    "BLAKE2b-MAC-128", "BLAKE2b-MAC-160", "BLAKE2b-MAC-192", "BLAKE2b-MAC-224",
    "BLAKE2b-MAC-256", "BLAKE2b-MAC-320", "BLAKE2b-MAC-384", "BLAKE2b-MAC",
    "BLAKE2s-MAC-128", "BLAKE2s-MAC-160", "BLAKE2s-MAC-192", "BLAKE2s-MAC-224", "BLAKE2s-MAC",
};

static_assert(sizeof(md5_context) <= 96 && sizeof(ripemd160_context) <= 96 &&
              sizeof(sha1_context) <= 96 && sizeof(sha256_context) <= 128 &&
              sizeof(sha512_context) <= 224);
static_assert(sizeof(md5_hmac_context) <= 192 && sizeof(sha256_hmac_context) <= 256 &&
              sizeof(sha512_hmac_context) <= 448);

// A hash object: the id in the first word, the context at the first 16-byte
// boundary at or after 32 bytes in. A MAC object: the context at the first
// 16-byte boundary at or after 8 bytes in.
struct hash_object {
    int32_t id;
};
struct mac_object {
    int32_t id;
};

namespace {

inline void* aligned_in(void* block, size_t offset) noexcept
{
    return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block) + offset + 15) & ~uintptr_t(15));
}

void* alloc_context(int32_t size) noexcept
{
    void* p = aligned_alloc(16, (size_t(size) + 15) & ~size_t(15));
    if (!p)
        errno = ENOMEM;
    return p;
}

}  // namespace

hash_ops* hash_get_ops(hash_ops* out, hash_id id) noexcept
{
    *out = hash_ops_table[id];
    return out;
}

int32_t hash_digest_size(hash_id id) noexcept { return hash_digest_sizes[id]; }

void* hash_context_alloc(hash_id id) noexcept { return alloc_context(hash_context_sizes[id]); }

void hash_digest(hash_id id, uint8_t* out, const void* data, uint32_t len) noexcept
{
    hash_ops_table[id].digest(out, data, len);
}

void* hash_object_context(hash_object* obj) noexcept { return aligned_in(obj, 32); }

hash_object* hash_object_new(hash_id id) noexcept
{
    void* block = malloc(size_t(hash_context_sizes[id]) + 64);
    if (!block) {
        errno = ENOMEM;
        return nullptr;
    }
    hash_object* obj = static_cast<hash_object*>(block);
    obj->id = id;
    hash_ops_table[id].init(hash_object_context(obj));
    return obj;
}

void hash_object_reset(hash_object* obj) noexcept
{
    hash_ops_table[obj->id].init(hash_object_context(obj));
}

void hash_object_update(hash_object* obj, const void* data, uint32_t len) noexcept
{
    hash_ops_table[obj->id].update(hash_object_context(obj), data, len);
}

void hash_object_final(uint8_t* out, hash_object* obj) noexcept
{
    hash_ops_table[obj->id].final(out, hash_object_context(obj));
}

void hash_object_free(hash_object* obj) noexcept { free(obj); }

mac_ops* mac_get_ops(mac_ops* out, mac_id id) noexcept
{
    *out = mac_ops_table[id];
    return out;
}

int32_t mac_size(mac_id id) noexcept { return mac_sizes[id]; }

int32_t mac_context_size(mac_id id) noexcept { return mac_context_sizes[id]; }

void* mac_context_alloc(mac_id id) noexcept { return alloc_context(mac_context_sizes[id]); }

void mac_compute(mac_id id, uint8_t* out, const void* key, uint32_t keylen, const void* data,
                 uint32_t len) noexcept
{
    mac_ops_table[id].mac(out, key, keylen, data, len);
}

void* mac_object_context(mac_object* obj) noexcept { return aligned_in(obj, 8); }

mac_object* mac_object_new(mac_id id, const void* key, uint32_t keylen) noexcept
{
    void* block = malloc(size_t(mac_context_sizes[id]) + 24);
    if (!block) {
        errno = ENOMEM;
        return nullptr;
    }
    mac_object* obj = static_cast<mac_object*>(block);
    obj->id = id;
    mac_ops_table[id].init(mac_object_context(obj), key, keylen);
    return obj;
}

void mac_object_reset(mac_object* obj, const void* key, uint32_t keylen) noexcept
{
    mac_ops_table[obj->id].init(mac_object_context(obj), key, keylen);
}

void mac_object_update(mac_object* obj, const void* data, uint32_t len) noexcept
{
    mac_ops_table[obj->id].update(mac_object_context(obj), data, len);
}

void mac_object_final(uint8_t* out, mac_object* obj) noexcept
{
    mac_ops_table[obj->id].final(out, mac_object_context(obj));
}

void mac_object_free(mac_object* obj) noexcept { free(obj); }

const char* hash_name(hash_id id) noexcept
{
    return uint32_t(id) < HASH_ID_COUNT ? hash_names[id] : nullptr;
}

const char* mac_name(mac_id id) noexcept
{
    return uint32_t(id) < MAC_ID_COUNT ? mac_names[id] : nullptr;
}

hash_id hash_id_from_name(const char* name) noexcept
{
    return lookup(name, true, hash_aliases, sizeof hash_aliases / sizeof hash_aliases[0]);
}

mac_id mac_id_from_name(const char* name) noexcept
{
    return lookup(name, false, mac_aliases, sizeof mac_aliases / sizeof mac_aliases[0]);
}

void hash_mgf1(hash_id id, uint8_t* out, uint32_t outlen, const void* seed, uint32_t seedlen) noexcept
{
    if (hash_mgf1_fn* fn = hash_mgf1_table[id])
        fn(out, outlen, seed, seedlen);
}
