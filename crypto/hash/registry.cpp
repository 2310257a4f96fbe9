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
#include <iterator>
#include <tuple>

// Maps hash and MAC ids to their functions, sizes and names, and builds heap objects on top. Two
// macro lists are the single source: each is expanded several times, once per table, so an id
// indexes the same algorithm everywhere. Text names are normalised and searched in alias tables to
// give an id, or -1. Objects remember their id, and each later call uses it to pick the table row
// and passes on the aligned context inside the block. The padding array here is one 0x80 byte
// followed by 127 zeros.
const uint8_t md_padding[128] = {0x80};

namespace {

// Adapters from the modules' typed functions to the rows' void* contexts.
template <class F>
struct params;
// Only pointers to noexcept functions match this specialisation. The primary template is never
// defined, so a function without noexcept stops the build here.
template <class R, class... A>
struct params<R (*)(A...) noexcept> {
    // Picks the i-th parameter type, which lets the adapters cast void* to the exact context
    // pointer the function expects, with no type written by hand.
    template <size_t i>
    using at = std::tuple_element_t<i, std::tuple<A...>>;
};
// For example, param<md5_final, 1> is md5_context*, because the output buffer is parameter 0.
template <auto F, size_t i>
using param = typename params<decltype(F)>::template at<i>;

// F is a template argument, so each function gets its own adapter with a plain address that can
// sit in a constant table.
template <auto F>
void init_row(void* ctx) noexcept { F(static_cast<param<F, 0>>(ctx)); }
template <auto F>
void update_row(void* ctx, const void* data, uint32_t len) noexcept
{
    F(static_cast<param<F, 0>>(ctx), data, len);
}
// Final functions take the output first, hence parameter 1 here where the other adapters use 0.
template <auto F>
void final_row(uint8_t* out, void* ctx) noexcept { F(out, static_cast<param<F, 1>>(ctx)); }
template <auto F>
void key_row(void* ctx, const void* key, uint32_t keylen) noexcept
{
    F(static_cast<param<F, 0>>(ctx), key, keylen);
}

// These functions go in without adapters, so they must already have the row's pointer types.
#define CRC_ROW(p) {p##_init, p##_update, p##_final, p##_digest}
// The update is a separate argument because truncated variants share one: SHA-224 uses
// sha256_update and SHA-384 uses sha512_update. The one-shot digest takes no context and needs no
// adapter.
#define HASH_ROW(p, update) {init_row<p##_init>, update_row<update>, final_row<p##_final>, p##_digest}
// All four sizes start from the same keccak_init, so the size comes in only through update and
// final. Mixing an update of one size with the final of another would break the hash.
#define SHA3_ROW(n) {init_row<keccak_init>, update_row<sha3_##n##_update>, final_row<sha3_##n##_final>, sha3_##n##_digest}
// Tiger and Tiger2 share init and update and part ways only in final and the one-shot digest.
#define TIGER_ROW(p) {init_row<tiger2_init>, update_row<tiger2_update>, final_row<p##_final>, p##_digest}
// Update is shared by all sizes of a family, while init and final are chosen per size.
#define BLAKE2_ROW(f, n) {init_row<f##n##_init>, update_row<f##_update>, final_row<f##n##_final>, f##n##_digest}
#define HMAC_ROW(p) {key_row<p##_hmac_init>, update_row<p##_hmac_update>, final_row<p##_hmac_final>, p##_hmac}
// Only init differs from the unkeyed row: once the key is taken in, the hash's own update and
// final finish the MAC. That is why these entries need one hash record, not two.
#define BLAKE2_MAC_ROW(f, n) {key_row<f##n##_mac_init>, update_row<f##_update>, final_row<f##n##_final>, f##n##_mac}

// The registry's context size of a record: its size as if aligned to 32
// bytes (the reservation callers size their buffers by); a CRC register is
// its own size.
template <class T>
constexpr int32_t context_size = sizeof(T) <= 8 ? int32_t(sizeof(T)) : int32_t((sizeof(T) + 31) & ~size_t(31));

// The hashes in id order, one line each:
// X(id, display name, ops row, context record, digest size, MGF1 entry).
#define TARN_HASHES(X)                                                                            \
    X(HASH_CRC16, "CRC-16", CRC_ROW(crc16), uint16_t, 2, nullptr)                                 \
    X(HASH_CRC16_CCITT, "CRC-16-CCITT", CRC_ROW(crc16ccitt), uint16_t, 2, nullptr)                \
    X(HASH_CRC16_DECT, "CRC-16-DECT", CRC_ROW(crc16dect), uint16_t, 2, nullptr)                   \
    X(HASH_CRC32, "CRC-32", CRC_ROW(crc32), uint32_t, 4, nullptr)                                 \
    X(HASH_CRC32C, "CRC-32C", CRC_ROW(crc32c), uint32_t, 4, nullptr)                              \
    X(HASH_CRC32K, "CRC-32K", CRC_ROW(crc32k), uint32_t, 4, nullptr)                              \
    X(HASH_CRC64_ECMA, "CRC-64-ECMA", CRC_ROW(crc64), uint64_t, 8, nullptr)                       \
    X(HASH_MD5, "MD5", HASH_ROW(md5, md5_update), md5_context, 16, md5_mgf1)                      \
    X(HASH_RIPEMD160, "RIPEMD-160", HASH_ROW(ripemd160, ripemd160_update), ripemd160_context, 20, \
      ripemd160_mgf1)                                                                             \
    X(HASH_SHA1, "SHA-1", HASH_ROW(sha1, sha1_update), sha1_context, 20, sha1_mgf1)               \
    X(HASH_SHA224, "SHA-224", HASH_ROW(sha224, sha256_update), sha256_context, 28, sha224_mgf1)   \
    X(HASH_SHA256, "SHA-256", HASH_ROW(sha256, sha256_update), sha256_context, 32, sha256_mgf1)   \
    X(HASH_SHA384, "SHA-384", HASH_ROW(sha384, sha512_update), sha512_context, 48, sha384_mgf1)   \
    X(HASH_SHA512, "SHA-512", HASH_ROW(sha512, sha512_update), sha512_context, 64, sha512_mgf1)   \
    X(HASH_SHA3_224, "SHA3-224", SHA3_ROW(224), keccak_context, 28, sha3_224_mgf1)                \
    X(HASH_SHA3_256, "SHA3-256", SHA3_ROW(256), keccak_context, 32, sha3_256_mgf1)                \
    X(HASH_SHA3_384, "SHA3-384", SHA3_ROW(384), keccak_context, 48, sha3_384_mgf1)                \
    X(HASH_SHA3_512, "SHA3-512", SHA3_ROW(512), keccak_context, 64, sha3_512_mgf1)                \
    X(HASH_TIGER, "Tiger", TIGER_ROW(tiger), tiger_context, 24, tiger_mgf1)                       \
    X(HASH_TIGER2, "Tiger2", TIGER_ROW(tiger2), tiger_context, 24, tiger2_mgf1)                   \
    X(HASH_WHIRLPOOL, "Whirlpool", HASH_ROW(whirlpool, whirlpool_update), whirlpool_context, 64,  \
      whirlpool_mgf1)                                                                             \
    X(HASH_BLAKE2B_128, "BLAKE2b-128", BLAKE2_ROW(blake2b, 128), blake2b_context, 16, blake2b128_mgf1) \
    X(HASH_BLAKE2B_160, "BLAKE2b-160", BLAKE2_ROW(blake2b, 160), blake2b_context, 20, blake2b160_mgf1) \
    X(HASH_BLAKE2B_192, "BLAKE2b-192", BLAKE2_ROW(blake2b, 192), blake2b_context, 24, blake2b192_mgf1) \
    X(HASH_BLAKE2B_224, "BLAKE2b-224", BLAKE2_ROW(blake2b, 224), blake2b_context, 28, blake2b224_mgf1) \
    X(HASH_BLAKE2B_256, "BLAKE2b-256", BLAKE2_ROW(blake2b, 256), blake2b_context, 32, blake2b256_mgf1) \
    X(HASH_BLAKE2B_320, "BLAKE2b-320", BLAKE2_ROW(blake2b, 320), blake2b_context, 40, blake2b320_mgf1) \
    X(HASH_BLAKE2B_384, "BLAKE2b-384", BLAKE2_ROW(blake2b, 384), blake2b_context, 48, blake2b384_mgf1) \
    X(HASH_BLAKE2B_512, "BLAKE2b", BLAKE2_ROW(blake2b, 512), blake2b_context, 64, blake2b512_mgf1)     \
    X(HASH_BLAKE2S_128, "BLAKE2s-128", BLAKE2_ROW(blake2s, 128), blake2s_context, 16, blake2s128_mgf1) \
    X(HASH_BLAKE2S_160, "BLAKE2s-160", BLAKE2_ROW(blake2s, 160), blake2s_context, 20, blake2s160_mgf1) \
    X(HASH_BLAKE2S_192, "BLAKE2s-192", BLAKE2_ROW(blake2s, 192), blake2s_context, 24, blake2s192_mgf1) \
    X(HASH_BLAKE2S_224, "BLAKE2s-224", BLAKE2_ROW(blake2s, 224), blake2s_context, 28, blake2s224_mgf1) \
    X(HASH_BLAKE2S_256, "BLAKE2s", BLAKE2_ROW(blake2s, 256), blake2s_context, 32, blake2s256_mgf1)

// The MACs in id order, one line each: X(id, display name, ops row, number of
// hash records in the context, hash record, MAC size). An HMAC context is an
// inner and an outer hash context.
#define TARN_MACS(X)                                                                              \
    X(MAC_HMAC_MD5, "HMAC-MD5", HMAC_ROW(md5), 2, md5_context, 16)                                \
    X(MAC_HMAC_RIPEMD160, "HMAC-RIPEMD-160", HMAC_ROW(ripemd160), 2, ripemd160_context, 20)       \
    X(MAC_HMAC_SHA1, "HMAC-SHA-1", HMAC_ROW(sha1), 2, sha1_context, 20)                           \
    X(MAC_HMAC_SHA224, "HMAC-SHA-224", HMAC_ROW(sha224), 2, sha256_context, 28)                   \
    X(MAC_HMAC_SHA256, "HMAC-SHA-256", HMAC_ROW(sha256), 2, sha256_context, 32)                   \
    X(MAC_HMAC_SHA384, "HMAC-SHA-384", HMAC_ROW(sha384), 2, sha512_context, 48)                   \
    X(MAC_HMAC_SHA512, "HMAC-SHA-512", HMAC_ROW(sha512), 2, sha512_context, 64)                   \
    X(MAC_HMAC_SHA3_224, "HMAC-SHA3-224", HMAC_ROW(sha3_224), 2, keccak_context, 28)              \
    X(MAC_HMAC_SHA3_256, "HMAC-SHA3-256", HMAC_ROW(sha3_256), 2, keccak_context, 32)              \
    X(MAC_HMAC_SHA3_384, "HMAC-SHA3-384", HMAC_ROW(sha3_384), 2, keccak_context, 48)              \
    X(MAC_HMAC_SHA3_512, "HMAC-SHA3-512", HMAC_ROW(sha3_512), 2, keccak_context, 64)              \
    X(MAC_HMAC_TIGER, "HMAC-Tiger", HMAC_ROW(tiger), 2, tiger_context, 24)                        \
    X(MAC_HMAC_TIGER2, "HMAC-Tiger2", HMAC_ROW(tiger2), 2, tiger_context, 24)                     \
    X(MAC_HMAC_WHIRLPOOL, "HMAC-Whirlpool", HMAC_ROW(whirlpool), 2, whirlpool_context, 64)        \
    X(MAC_HMAC_BLAKE2B_128, "HMAC-BLAKE2b-128", HMAC_ROW(blake2b128), 2, blake2b_context, 16)     \
    X(MAC_HMAC_BLAKE2B_160, "HMAC-BLAKE2b-160", HMAC_ROW(blake2b160), 2, blake2b_context, 20)     \
    X(MAC_HMAC_BLAKE2B_192, "HMAC-BLAKE2b-192", HMAC_ROW(blake2b192), 2, blake2b_context, 24)     \
    X(MAC_HMAC_BLAKE2B_224, "HMAC-BLAKE2b-224", HMAC_ROW(blake2b224), 2, blake2b_context, 28)     \
    X(MAC_HMAC_BLAKE2B_256, "HMAC-BLAKE2b-256", HMAC_ROW(blake2b256), 2, blake2b_context, 32)     \
    X(MAC_HMAC_BLAKE2B_320, "HMAC-BLAKE2b-320", HMAC_ROW(blake2b320), 2, blake2b_context, 40)     \
    X(MAC_HMAC_BLAKE2B_384, "HMAC-BLAKE2b-384", HMAC_ROW(blake2b384), 2, blake2b_context, 48)     \
    X(MAC_HMAC_BLAKE2B_512, "HMAC-BLAKE2b", HMAC_ROW(blake2b512), 2, blake2b_context, 64)         \
    X(MAC_HMAC_BLAKE2S_128, "HMAC-BLAKE2s-128", HMAC_ROW(blake2s128), 2, blake2s_context, 16)     \
    X(MAC_HMAC_BLAKE2S_160, "HMAC-BLAKE2s-160", HMAC_ROW(blake2s160), 2, blake2s_context, 20)     \
    X(MAC_HMAC_BLAKE2S_192, "HMAC-BLAKE2s-192", HMAC_ROW(blake2s192), 2, blake2s_context, 24)     \
    X(MAC_HMAC_BLAKE2S_224, "HMAC-BLAKE2s-224", HMAC_ROW(blake2s224), 2, blake2s_context, 28)     \
    X(MAC_HMAC_BLAKE2S_256, "HMAC-BLAKE2s", HMAC_ROW(blake2s256), 2, blake2s_context, 32)         \
    X(MAC_BLAKE2B_128, "BLAKE2b-MAC-128", BLAKE2_MAC_ROW(blake2b, 128), 1, blake2b_context, 16)   \
    X(MAC_BLAKE2B_160, "BLAKE2b-MAC-160", BLAKE2_MAC_ROW(blake2b, 160), 1, blake2b_context, 20)   \
    X(MAC_BLAKE2B_192, "BLAKE2b-MAC-192", BLAKE2_MAC_ROW(blake2b, 192), 1, blake2b_context, 24)   \
    X(MAC_BLAKE2B_224, "BLAKE2b-MAC-224", BLAKE2_MAC_ROW(blake2b, 224), 1, blake2b_context, 28)   \
    X(MAC_BLAKE2B_256, "BLAKE2b-MAC-256", BLAKE2_MAC_ROW(blake2b, 256), 1, blake2b_context, 32)   \
    X(MAC_BLAKE2B_320, "BLAKE2b-MAC-320", BLAKE2_MAC_ROW(blake2b, 320), 1, blake2b_context, 40)   \
    X(MAC_BLAKE2B_384, "BLAKE2b-MAC-384", BLAKE2_MAC_ROW(blake2b, 384), 1, blake2b_context, 48)   \
    X(MAC_BLAKE2B_512, "BLAKE2b-MAC", BLAKE2_MAC_ROW(blake2b, 512), 1, blake2b_context, 64)       \
    X(MAC_BLAKE2S_128, "BLAKE2s-MAC-128", BLAKE2_MAC_ROW(blake2s, 128), 1, blake2s_context, 16)   \
    X(MAC_BLAKE2S_160, "BLAKE2s-MAC-160", BLAKE2_MAC_ROW(blake2s, 160), 1, blake2s_context, 20)   \
    X(MAC_BLAKE2S_192, "BLAKE2s-MAC-192", BLAKE2_MAC_ROW(blake2s, 192), 1, blake2s_context, 24)   \
    X(MAC_BLAKE2S_224, "BLAKE2s-MAC-224", BLAKE2_MAC_ROW(blake2s, 224), 1, blake2s_context, 28)   \
    X(MAC_BLAKE2S_256, "BLAKE2s-MAC", BLAKE2_MAC_ROW(blake2s, 256), 1, blake2s_context, 32)

// The lists are in id order with no gaps, and every context fits the bounds.
#define LIST_ID(id, ...) id,
// Exists only for the compile-time checks below; lookups at run time use the tables.
constexpr int32_t hash_list_ids[] = {TARN_HASHES(LIST_ID)};
constexpr int32_t mac_list_ids[] = {TARN_MACS(LIST_ID)};
#undef LIST_ID
// Checks that the id at position i is i itself. The tables are filled by position but read by id,
// so one swapped or missing line would pair an id with another algorithm's functions and sizes.
constexpr bool in_order(const int32_t* ids, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (ids[i] != int32_t(i))
            return false;
    return true;
}
// The size is compared first, so in_order is not evaluated past the end of a list that is too
// short. A new id needs its list line at the matching position, or the build stops.
static_assert(std::size(hash_list_ids) == HASH_ID_COUNT && in_order(hash_list_ids, HASH_ID_COUNT));
static_assert(std::size(mac_list_ids) == MAC_ID_COUNT && in_order(mac_list_ids, MAC_ID_COUNT));
// Expands to one check per list line, so buffers sized by HASH_CONTEXT_MAX and HASH_DIGEST_MAX
// hold any registered hash.
#define FITS_HASH(id, name, row, ctx, digest, mgf1) \
    static_assert(context_size<ctx> <= HASH_CONTEXT_MAX && digest <= HASH_DIGEST_MAX);
TARN_HASHES(FITS_HASH)
#undef FITS_HASH
#define FITS_MAC(id, name, row, n, ctx, size) \
    static_assert(n * context_size<ctx> <= MAC_CONTEXT_MAX && size <= HASH_DIGEST_MAX);
TARN_MACS(FITS_MAC)
#undef FITS_MAC

struct alias {
    // Must be in the form lookup produces: lower-case letters and digits, at most 15 characters,
    // with a hyphen only after "sha" and one digit in the hash table. Any other spelling could
    // never match.
    const char* name;
    int32_t id;
};

// Each display name also resolves once normalised: "CRC-16-CCITT" becomes "crc16ccitt". Entries
// such as "blake2128" are what "BLAKE2-128" turns into when its hyphen is dropped. A bare family
// name means the longest digest, so "blake2" is the 512-bit BLAKE2b.
const alias hash_aliases[] = {
    {"crc16", HASH_CRC16}, {"crc16ibm", HASH_CRC16}, {"crc16ansi", HASH_CRC16},
    {"crc16c", HASH_CRC16_CCITT}, {"crc16ccitt", HASH_CRC16_CCITT},
    {"crc16dect", HASH_CRC16_DECT}, {"crc32", HASH_CRC32}, {"crc32c", HASH_CRC32C},
    {"crc32k", HASH_CRC32K}, {"crc64", HASH_CRC64_ECMA}, {"crc64ecma", HASH_CRC64_ECMA},
    {"md5", HASH_MD5}, {"ripemd", HASH_RIPEMD160}, {"ripemd160", HASH_RIPEMD160},
    {"rmd160", HASH_RIPEMD160}, {"sha1", HASH_SHA1}, {"sha224", HASH_SHA224},
    {"sha2-224", HASH_SHA224}, {"sha256", HASH_SHA256}, {"sha2-256", HASH_SHA256},
    {"sha384", HASH_SHA384}, {"sha2-384", HASH_SHA384}, {"sha512", HASH_SHA512},
    {"sha2-512", HASH_SHA512},
    // FIPS 202 SHA-3 under its older name, not the original Keccak padding.
    {"keccak224", HASH_SHA3_224}, {"sha3-224", HASH_SHA3_224},
    {"keccak256", HASH_SHA3_256}, {"sha3-256", HASH_SHA3_256},
    {"keccak384", HASH_SHA3_384}, {"sha3-384", HASH_SHA3_384},
    {"keccak512", HASH_SHA3_512}, {"sha3-512", HASH_SHA3_512},
    {"tiger", HASH_TIGER}, {"tiger2", HASH_TIGER2}, {"whirlpool", HASH_WHIRLPOOL},
    {"blake2b128", HASH_BLAKE2B_128}, {"blake2b160", HASH_BLAKE2B_160},
    {"blake2b192", HASH_BLAKE2B_192}, {"blake2b224", HASH_BLAKE2B_224},
    {"blake2b256", HASH_BLAKE2B_256}, {"blake2b320", HASH_BLAKE2B_320},
    {"blake2b384", HASH_BLAKE2B_384}, {"blake2b512", HASH_BLAKE2B_512},
    {"blake2b", HASH_BLAKE2B_512}, {"blake2128", HASH_BLAKE2B_128},
    {"blake2160", HASH_BLAKE2B_160}, {"blake2192", HASH_BLAKE2B_192},
    {"blake2224", HASH_BLAKE2B_224}, {"blake2256", HASH_BLAKE2B_256},
    {"blake2320", HASH_BLAKE2B_320}, {"blake2384", HASH_BLAKE2B_384},
    {"blake2512", HASH_BLAKE2B_512}, {"blake2", HASH_BLAKE2B_512},
    {"blake2s128", HASH_BLAKE2S_128}, {"blake2s160", HASH_BLAKE2S_160},
    {"blake2s192", HASH_BLAKE2S_192}, {"blake2s224", HASH_BLAKE2S_224},
    {"blake2s256", HASH_BLAKE2S_256}, {"blake2s", HASH_BLAKE2S_256},
};
// Adding or removing an alias means changing this number too, otherwise the build stops.
static_assert(std::size(hash_aliases) == 59);

// No entry has a hyphen, because MAC names are looked up with every hyphen removed:
// "HMAC-SHA3-256" is found as "hmacsha3256".
const alias mac_aliases[] = {
    {"hmacmd5", MAC_HMAC_MD5}, {"hmacripemd", MAC_HMAC_RIPEMD160},
    {"hmacripemd160", MAC_HMAC_RIPEMD160}, {"hmacsha1", MAC_HMAC_SHA1},
    {"hmacsha224", MAC_HMAC_SHA224}, {"hmacsha256", MAC_HMAC_SHA256},
    {"hmacsha384", MAC_HMAC_SHA384}, {"hmacsha512", MAC_HMAC_SHA512},
    // FIPS 202 SHA-3, under its display name and its older name.
    {"hmacsha3224", MAC_HMAC_SHA3_224}, {"hmacsha3256", MAC_HMAC_SHA3_256},
    {"hmacsha3384", MAC_HMAC_SHA3_384}, {"hmacsha3512", MAC_HMAC_SHA3_512},
    {"hmackeccak224", MAC_HMAC_SHA3_224}, {"hmackeccak256", MAC_HMAC_SHA3_256},
    {"hmackeccak384", MAC_HMAC_SHA3_384}, {"hmackeccak512", MAC_HMAC_SHA3_512},
    {"hmactiger", MAC_HMAC_TIGER}, {"hmactiger2", MAC_HMAC_TIGER2},
    {"hmacwhirlpool", MAC_HMAC_WHIRLPOOL},
    {"hmacblake2b128", MAC_HMAC_BLAKE2B_128}, {"hmacblake2b160", MAC_HMAC_BLAKE2B_160},
    {"hmacblake2b192", MAC_HMAC_BLAKE2B_192}, {"hmacblake2b224", MAC_HMAC_BLAKE2B_224},
    {"hmacblake2b256", MAC_HMAC_BLAKE2B_256}, {"hmacblake2b320", MAC_HMAC_BLAKE2B_320},
    {"hmacblake2b384", MAC_HMAC_BLAKE2B_384}, {"hmacblake2b512", MAC_HMAC_BLAKE2B_512},
    {"hmacblake2b", MAC_HMAC_BLAKE2B_512},
    {"hmacblake2128", MAC_HMAC_BLAKE2B_128}, {"hmacblake2160", MAC_HMAC_BLAKE2B_160},
    {"hmacblake2192", MAC_HMAC_BLAKE2B_192}, {"hmacblake2224", MAC_HMAC_BLAKE2B_224},
    {"hmacblake2256", MAC_HMAC_BLAKE2B_256}, {"hmacblake2320", MAC_HMAC_BLAKE2B_320},
    {"hmacblake2384", MAC_HMAC_BLAKE2B_384}, {"hmacblake2512", MAC_HMAC_BLAKE2B_512},
    {"hmacblake2", MAC_HMAC_BLAKE2B_512},
    {"hmacblake2s128", MAC_HMAC_BLAKE2S_128}, {"hmacblake2s160", MAC_HMAC_BLAKE2S_160},
    {"hmacblake2s192", MAC_HMAC_BLAKE2S_192}, {"hmacblake2s224", MAC_HMAC_BLAKE2S_224},
    {"hmacblake2s256", MAC_HMAC_BLAKE2S_256}, {"hmacblake2s", MAC_HMAC_BLAKE2S_256},
    {"blake2bmac128", MAC_BLAKE2B_128}, {"blake2bmac160", MAC_BLAKE2B_160},
    {"blake2bmac192", MAC_BLAKE2B_192}, {"blake2bmac224", MAC_BLAKE2B_224},
    {"blake2bmac256", MAC_BLAKE2B_256}, {"blake2bmac320", MAC_BLAKE2B_320},
    {"blake2bmac384", MAC_BLAKE2B_384}, {"blake2bmac512", MAC_BLAKE2B_512},
    {"blake2bmac", MAC_BLAKE2B_512},
    {"blake2mac128", MAC_BLAKE2B_128}, {"blake2mac160", MAC_BLAKE2B_160},
    {"blake2mac192", MAC_BLAKE2B_192}, {"blake2mac224", MAC_BLAKE2B_224},
    {"blake2mac256", MAC_BLAKE2B_256}, {"blake2mac320", MAC_BLAKE2B_320},
    {"blake2mac384", MAC_BLAKE2B_384}, {"blake2mac512", MAC_BLAKE2B_512},
    {"blake2mac", MAC_BLAKE2B_512},
    {"blake2smac128", MAC_BLAKE2S_128}, {"blake2smac160", MAC_BLAKE2S_160},
    {"blake2smac192", MAC_BLAKE2S_192}, {"blake2smac224", MAC_BLAKE2S_224},
    {"blake2smac256", MAC_BLAKE2S_256}, {"blake2smac", MAC_BLAKE2S_256},
};
static_assert(std::size(mac_aliases) == 67);

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Plain ASCII tests, independent of the locale; bytes of multi-byte characters count as neither
// letter nor digit and are dropped.
inline bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Keeps letters and digits lower-cased (and, for hash names, the hyphen of
// "sha2-"/"sha3-"); -1 when nothing is kept, more than 15 characters would be
// kept, or no alias matches.
int32_t lookup(const char* name, bool keep_sha_hyphen, const alias* table, size_t count) noexcept
{
    // A null name is treated as unknown, the same result as an empty one.
    if (!name)
        return -1;
    // Holds 15 characters and the terminator. The longest aliases have 14, so no valid name is cut
    // off.
    char kept[16];
    size_t n = 0;
    for (const char* p = name; *p; ++p) {
        // Tested before the character is looked at, so once 15 are kept any further character ends
        // the search, even one that would be dropped.
        if (n == 15)
            return -1;
        // The hyphen survives only straight after "sha" and a digit. "SHA3-256" stays "sha3-256",
        // while in "SHA-256" the hyphen comes when three characters are kept and is dropped,
        // giving "sha256". Other punctuation and spaces vanish, so "sha 256" matches as well.
        char c = *p;
        if (is_alnum(c))
            kept[n++] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        else if (c == '-' && keep_sha_hyphen && n == 4 && kept[0] == 's' && kept[1] == 'h' &&
                 kept[2] == 'a' && is_digit(kept[3]))
            kept[n++] = c;
    }
    // Reached for "" and for names made of punctuation only, such as "--".
    if (n == 0)
        return -1;
    kept[n] = 0;
    // A linear scan where the first match wins; the tables are short.
    for (size_t i = 0; i < count; ++i)
        if (strcmp(kept, table[i].name) == 0)
            return table[i].id;
    return -1;
}

}  // namespace

// These macros each pull one column out of a list line and add a comma, forming an array
// initialiser. Their parameters must stay in the order of the list's columns.
#define OPS(id, name, row, ...) row,
#define NAME(id, name, ...) name,
#define HASH_CONTEXT(id, name, row, ctx, digest, mgf1) context_size<ctx>,
#define DIGEST(id, name, row, ctx, digest, mgf1) digest,
#define MGF1(id, name, row, ctx, digest, mgf1) mgf1,
// Each record is rounded up before multiplying, so both halves of an HMAC context get full 32-byte
// steps.
#define MAC_CONTEXT(id, name, row, n, ctx, size) n * context_size<ctx>,
#define MAC_SIZE(id, name, row, n, ctx, size) size,

// Indexed directly by id; the order checks above make that valid.
const hash_ops hash_ops_table[HASH_ID_COUNT] = {TARN_HASHES(OPS)};
// Rounded sizes, not sizeof: a 100-byte record is listed as (100 + 31) & ~31 = 128, while a CRC
// register of 2, 4 or 8 bytes keeps its size.
const int32_t hash_context_sizes[HASH_ID_COUNT] = {TARN_HASHES(HASH_CONTEXT)};
const int32_t hash_digest_sizes[HASH_ID_COUNT] = {TARN_HASHES(DIGEST)};
const char* const hash_names[HASH_ID_COUNT] = {TARN_HASHES(NAME)};
// The CRC entries are null, which hash_mgf1 tests before calling.
hash_mgf1_fn* const hash_mgf1_table[HASH_ID_COUNT] = {TARN_HASHES(MGF1)};
const mac_ops mac_ops_table[MAC_ID_COUNT] = {TARN_MACS(OPS)};
// With two 100-byte records an entry would be 2 * 128 = 256.
const int32_t mac_context_sizes[MAC_ID_COUNT] = {TARN_MACS(MAC_CONTEXT)};
const int32_t mac_sizes[MAC_ID_COUNT] = {TARN_MACS(MAC_SIZE)};
const char* const mac_names[MAC_ID_COUNT] = {TARN_MACS(NAME)};

#undef OPS
#undef NAME
#undef HASH_CONTEXT
#undef DIGEST
#undef MGF1
#undef MAC_CONTEXT
#undef MAC_SIZE

// A hash object: the id in the first word, the context at the first 16-byte
// boundary at or after 32 bytes in. A MAC object: the context at the first
// 16-byte boundary at or after 8 bytes in.
struct hash_object {
    // The only declared member. The context lies further on in the same block and is reached
    // through hash_object_context, so sizeof(hash_object) says nothing about the allocation.
    int32_t id;
};
struct mac_object {
    // Same idea as hash_object, but with a smaller gap before the context, so the two layouts are
    // not interchangeable.
    int32_t id;
};

namespace {

// Adds the offset and rounds up to a multiple of 16. For a block at 0x1008 and offset 32: 0x1008 +
// 0x20 + 0xF = 0x1037, masked to 0x1030, which is 40 bytes in. The result can lie up to 15 bytes
// beyond the offset, and allocations must leave room for that.
inline void* aligned_in(void* block, size_t offset) noexcept
{
    return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block) + offset + 15) & ~uintptr_t(15));
}

// Returns uninitialised memory aligned to 16 bytes, or null. The caller has to run the matching
// init before use.
void* alloc_context(int32_t size) noexcept
{
    // The size is rounded up because C11 asked for a multiple of the alignment: a 2-byte CRC
    // register takes 16 bytes.
    void* p = aligned_alloc(16, (size_t(size) + 15) & ~size_t(15));
    // The C standard does not promise that aligned_alloc sets errno, so it is set here.
    if (!p)
        errno = ENOMEM;
    return p;
}

}  // namespace

// Copies the row, so the caller can keep or change it without touching the table. The id must be a
// valid index: it is not checked here, and a -1 from a failed name lookup has to be caught first.
hash_ops* hash_get_ops(hash_ops* out, hash_id id) noexcept
{
    *out = hash_ops_table[id];
    return out;
}

int32_t hash_digest_size(hash_id id) noexcept { return hash_digest_sizes[id]; }

void* hash_context_alloc(hash_id id) noexcept { return alloc_context(hash_context_sizes[id]); }

// One call with no context for the caller to manage; out must have room for hash_digest_size(id)
// bytes.
void hash_digest(hash_id id, uint8_t* out, const void* data, uint32_t len) noexcept
{
    hash_ops_table[id].digest(out, data, len);
}

// Computed afresh from the object's address on each call, so no pointer is stored. The object must
// not be copied to another address, since a different alignment could move the expected context
// position.
void* hash_object_context(hash_object* obj) noexcept { return aligned_in(obj, 32); }

// Returns an object ready for update, or null with errno set to ENOMEM. The caller owns it and
// releases it with hash_object_free.
hash_object* hash_object_new(hash_id id) noexcept
{
    // The context starts at most 32 + 15 = 47 bytes in, so 64 extra bytes cover the id, the gap
    // and the alignment shift.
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

// Starts a new message with the same algorithm and memory; whatever was fed in before is dropped.
void hash_object_reset(hash_object* obj) noexcept
{
    hash_ops_table[obj->id].init(hash_object_context(obj));
}

void hash_object_update(hash_object* obj, const void* data, uint32_t len) noexcept
{
    hash_ops_table[obj->id].update(hash_object_context(obj), data, len);
}

// Writes as many bytes as hash_digest_size gives for the object's id. The object stays allocated
// and can be started again with hash_object_reset.
void hash_object_final(uint8_t* out, hash_object* obj) noexcept
{
    hash_ops_table[obj->id].final(out, hash_object_context(obj));
}

// The context is part of the same malloc block, so one free releases everything, and null is
// accepted.
void hash_object_free(hash_object* obj) noexcept { free(obj); }

mac_ops* mac_get_ops(mac_ops* out, mac_id id) noexcept
{
    *out = mac_ops_table[id];
    return out;
}

int32_t mac_size(mac_id id) noexcept { return mac_sizes[id]; }

// The number of bytes a caller must reserve for a context it places itself, covering both hash
// records in the HMAC case.
int32_t mac_context_size(mac_id id) noexcept { return mac_context_sizes[id]; }

void* mac_context_alloc(mac_id id) noexcept { return alloc_context(mac_context_sizes[id]); }

// The key is used for this call only, with no object to free; out needs mac_size(id) bytes.
void mac_compute(mac_id id, uint8_t* out, const void* key, uint32_t keylen, const void* data,
                 uint32_t len) noexcept
{
    mac_ops_table[id].mac(out, key, keylen, data, len);
}

// Starts at 8 rather than 32 bytes: a block at 0x1000 puts the context at 0x1010.
void* mac_object_context(mac_object* obj) noexcept { return aligned_in(obj, 8); }

// The key goes into the context during init and the object keeps no key pointer of its own, which
// is why a reset asks for the key again.
mac_object* mac_object_new(mac_id id, const void* key, uint32_t keylen) noexcept
{
    // The context starts at most 8 + 15 = 23 bytes in, so 24 extra bytes are enough. A larger
    // offset in mac_object_context would need a larger number here.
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

// The algorithm stays fixed by the stored id, but the key may differ from the previous one, also
// in length.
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
    // The unsigned cast covers both ends of the range with one comparison: -1 becomes 4294967295
    // and fails the test, so a failed lookup can be passed in and yields null.
    return uint32_t(id) < HASH_ID_COUNT ? hash_names[id] : nullptr;
}

const char* mac_name(mac_id id) noexcept
{
    return uint32_t(id) < MAC_ID_COUNT ? mac_names[id] : nullptr;
}

// Gives -1 for an unknown name. Passing true keeps the hyphen in "sha3-256", which the hash
// aliases contain; "sha3256" without it is not found.
hash_id hash_id_from_name(const char* name) noexcept
{
    return lookup(name, true, hash_aliases, sizeof hash_aliases / sizeof hash_aliases[0]);
}

// Passing false drops all hyphens, as the MAC aliases are written without them. Gives -1 for an
// unknown name.
mac_id mac_id_from_name(const char* name) noexcept
{
    return lookup(name, false, mac_aliases, sizeof mac_aliases / sizeof mac_aliases[0]);
}

void hash_mgf1(hash_id id, uint8_t* out, uint32_t outlen, const void* seed, uint32_t seedlen) noexcept
{
    // For a CRC id the entry is null: nothing is written to out and the caller gets no signal, so
    // it has to choose an id that has an MGF1 function.
    if (hash_mgf1_fn* fn = hash_mgf1_table[id])
        fn(out, outlen, seed, seedlen);
}
