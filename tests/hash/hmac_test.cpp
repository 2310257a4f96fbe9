/*
 * Checks HMAC tags against published vectors and pins down how long keys are treated. The RFC
 * table feeds one helper that computes each tag by a single call, by the init/update/final
 * functions of the id's row and by a reusable object, so the three interfaces are held to one
 * expected string. That table is run twice, once on the block functions in place at start and once
 * with the SHA ones overridden by portable code. The Wycheproof files go through the single call
 * alone and add tags that must not match. A last test compares a long key with its own digest used
 * as the key, at and just past the block size.
 */
#include "tests/support/wycheproof.h"
#include "tests/hash/hash_util.h"

#include <cstring>

using namespace hash_test;

namespace {

// RFC 4231 (HMAC-SHA-224/256/384/512), RFC 2202 (HMAC-MD5, HMAC-SHA-1) and
// RFC 2286 (HMAC-RIPEMD-160) test cases; full tags as computed by Python's
// hmac module, whose truncations are the RFCs' published values
// (tests/gen/hashlib_references.py).
const struct {
    // Selects the MAC in all the interfaces tried by check_all_paths. MD5 and RIPEMD-160 are
    // covered by this table only, and the SHA-3 ids only by the Wycheproof files below.
    mac_id id;
    // Used only in failure messages, where it follows mac_name(id) to tell which row failed.
    const char* label;
    // Key in hex, so 4a656665 is a key of four bytes. Cases 6 and 7 have keys longer than a block:
    // 131 bytes in the SHA-2 rows, which exceeds both the 64-byte and the 128-byte block, and 80
    // bytes in the MD5, SHA-1 and RIPEMD-160 rows, whose block is 64 bytes.
    const char* key;
    // Message in hex, decoded by run_rfc_cases before use.
    const char* data;
    // Compared as text with the output of hex(), so it must hold the whole tag in the same letter
    // case: two digits per byte, 56 for SHA-224 and 128 for SHA-512. A tag cut short, as some RFC
    // cases print it, would fail the comparison.
    const char* tag;
} rfc_cases[] = {
    {MAC_HMAC_SHA224, "RFC 4231 case 1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265", "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
    {MAC_HMAC_SHA224, "RFC 4231 case 2", "4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f", "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
    {MAC_HMAC_SHA224, "RFC 4231 case 3", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd", "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea"},
    {MAC_HMAC_SHA224, "RFC 4231 case 4", "0102030405060708090a0b0c0d0e0f10111213141516171819", "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd", "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a"},
    {MAC_HMAC_SHA224, "RFC 4231 case 5", "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "546573742057697468205472756e636174696f6e", "0e2aea68a90c8d37c988bcdb9fca6fa8099cd857c7ec4a1815cac54c"},
    {MAC_HMAC_SHA224, "RFC 4231 case 6", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368204b6579204669727374", "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e"},
    {MAC_HMAC_SHA224, "RFC 4231 case 7", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "5468697320697320612074657374207573696e672061206c6172676572207468616e20626c6f636b2d73697a65206b657920616e642061206c6172676572207468616e20626c6f636b2d73697a6520646174612e20546865206b6579206e6565647320746f20626520686173686564206265666f7265206265696e6720757365642062792074686520484d414320616c676f726974686d2e", "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1"},
    {MAC_HMAC_SHA256, "RFC 4231 case 1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {MAC_HMAC_SHA256, "RFC 4231 case 2", "4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {MAC_HMAC_SHA256, "RFC 4231 case 3", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd", "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {MAC_HMAC_SHA256, "RFC 4231 case 4", "0102030405060708090a0b0c0d0e0f10111213141516171819", "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd", "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    {MAC_HMAC_SHA256, "RFC 4231 case 5", "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "546573742057697468205472756e636174696f6e", "a3b6167473100ee06e0c796c2955552bfa6f7c0a6a8aef8b93f860aab0cd20c5"},
    {MAC_HMAC_SHA256, "RFC 4231 case 6", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368204b6579204669727374", "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {MAC_HMAC_SHA256, "RFC 4231 case 7", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "5468697320697320612074657374207573696e672061206c6172676572207468616e20626c6f636b2d73697a65206b657920616e642061206c6172676572207468616e20626c6f636b2d73697a6520646174612e20546865206b6579206e6565647320746f20626520686173686564206265666f7265206265696e6720757365642062792074686520484d414320616c676f726974686d2e", "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    {MAC_HMAC_SHA384, "RFC 4231 case 1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265", "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
    {MAC_HMAC_SHA384, "RFC 4231 case 2", "4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f", "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
    {MAC_HMAC_SHA384, "RFC 4231 case 3", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd", "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27"},
    {MAC_HMAC_SHA384, "RFC 4231 case 4", "0102030405060708090a0b0c0d0e0f10111213141516171819", "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd", "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb"},
    {MAC_HMAC_SHA384, "RFC 4231 case 5", "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "546573742057697468205472756e636174696f6e", "3abf34c3503b2a23a46efc619baef897f4c8e42c934ce55ccbae9740fcbc1af4ca62269e2a37cd88ba926341efe4aeea"},
    {MAC_HMAC_SHA384, "RFC 4231 case 6", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368204b6579204669727374", "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
    {MAC_HMAC_SHA384, "RFC 4231 case 7", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "5468697320697320612074657374207573696e672061206c6172676572207468616e20626c6f636b2d73697a65206b657920616e642061206c6172676572207468616e20626c6f636b2d73697a6520646174612e20546865206b6579206e6565647320746f20626520686173686564206265666f7265206265696e6720757365642062792074686520484d414320616c676f726974686d2e", "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e"},
    {MAC_HMAC_SHA512, "RFC 4231 case 1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265", "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
    {MAC_HMAC_SHA512, "RFC 4231 case 2", "4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f", "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
    {MAC_HMAC_SHA512, "RFC 4231 case 3", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd", "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
    {MAC_HMAC_SHA512, "RFC 4231 case 4", "0102030405060708090a0b0c0d0e0f10111213141516171819", "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd", "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
    {MAC_HMAC_SHA512, "RFC 4231 case 5", "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "546573742057697468205472756e636174696f6e", "415fad6271580a531d4179bc891d87a650188707922a4fbb36663a1eb16da008711c5b50ddd0fc235084eb9d3364a1454fb2ef67cd1d29fe6773068ea266e96b"},
    {MAC_HMAC_SHA512, "RFC 4231 case 6", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368204b6579204669727374", "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
    {MAC_HMAC_SHA512, "RFC 4231 case 7", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "5468697320697320612074657374207573696e672061206c6172676572207468616e20626c6f636b2d73697a65206b657920616e642061206c6172676572207468616e20626c6f636b2d73697a6520646174612e20546865206b6579206e6565647320746f20626520686173686564206265666f7265206265696e6720757365642062792074686520484d414320616c676f726974686d2e", "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    {MAC_HMAC_MD5, "RFC 2202 case 1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265", "9294727a3638bb1c13f48ef8158bfc9d"},
    {MAC_HMAC_MD5, "RFC 2202 case 2", "4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f", "750c783e6ab0b503eaa86e310a5db738"},
    {MAC_HMAC_MD5, "RFC 2202 case 3", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd", "56be34521d144c88dbb8c733f0e8b3f6"},
    {MAC_HMAC_MD5, "RFC 2202 case 4", "0102030405060708090a0b0c0d0e0f10111213141516171819", "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd", "697eaf0aca3a3aea3a75164746ffaa79"},
    {MAC_HMAC_MD5, "RFC 2202 case 5", "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "546573742057697468205472756e636174696f6e", "56461ef2342edc00f9bab995690efd4c"},
    {MAC_HMAC_MD5, "RFC 2202 case 6", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368204b6579204669727374", "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    {MAC_HMAC_MD5, "RFC 2202 case 7", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b657920616e64204c6172676572205468616e204f6e6520426c6f636b2d53697a652044617461", "6f630fad67cda0ee1fb1f562db3aa53e"},
    {MAC_HMAC_SHA1, "RFC 2202 case 1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265", "b617318655057264e28bc0b6fb378c8ef146be00"},
    {MAC_HMAC_SHA1, "RFC 2202 case 2", "4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    {MAC_HMAC_SHA1, "RFC 2202 case 3", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd", "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
    {MAC_HMAC_SHA1, "RFC 2202 case 4", "0102030405060708090a0b0c0d0e0f10111213141516171819", "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd", "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
    {MAC_HMAC_SHA1, "RFC 2202 case 5", "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "546573742057697468205472756e636174696f6e", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
    {MAC_HMAC_SHA1, "RFC 2202 case 6", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368204b6579204669727374", "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    {MAC_HMAC_SHA1, "RFC 2202 case 7", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b657920616e64204c6172676572205468616e204f6e6520426c6f636b2d53697a652044617461", "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    {MAC_HMAC_RIPEMD160, "RFC 2286 case 1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265", "24cb4bd67d20fc1a5d2ed7732dcc39377f0a5668"},
    {MAC_HMAC_RIPEMD160, "RFC 2286 case 2", "4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f", "dda6c0213a485a9e24f4742064a7f033b43c4069"},
    {MAC_HMAC_RIPEMD160, "RFC 2286 case 3", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd", "b0b105360de759960ab4f35298e116e295d8e7c1"},
    {MAC_HMAC_RIPEMD160, "RFC 2286 case 4", "0102030405060708090a0b0c0d0e0f10111213141516171819", "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd", "d5ca862f4d21d5e610e18b4cf1beb97a4365ecf4"},
    {MAC_HMAC_RIPEMD160, "RFC 2286 case 5", "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "546573742057697468205472756e636174696f6e", "7619693978f91d90539ae786500ff3d8e0518e39"},
    {MAC_HMAC_RIPEMD160, "RFC 2286 case 6", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368204b6579204669727374", "6466ca07ac5eac29e1bd523e5ada7605b791fd8b"},
    {MAC_HMAC_RIPEMD160, "RFC 2286 case 7", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b657920616e64204c6172676572205468616e204f6e6520426c6f636b2d53697a652044617461", "69ea60798d71616cce5fd0871e23754cd75d5a0a"},
};

// The MAC through mac_compute, through the row's init/update/final with the
// data split in three, and through a mac_object.
void check_all_paths(mac_id id, const bytes& key, const bytes& data, const std::string& tag,
                     const char* label)
{
    // Length of the full tag. Only these first n bytes of out are compared, since the buffer is
    // sized for the longest digest and the rest of it means nothing for a shorter one.
    const size_t n = size_t(mac_size(id));
    uint8_t out[HASH_DIGEST_MAX];
    mac_compute(id, out, key.data(), uint32_t(key.size()), data.data(), uint32_t(data.size()));
    EXPECT_EQ(hex(out, n), tag) << mac_name(id) << " " << label << " mac_compute";

    // From here the same tag is computed through function pointers that mac_get_ops fills in for
    // the id, so a row wired to the wrong hash shows up even when mac_compute is right.
    mac_ops ops;
    mac_get_ops(&ops, id);
    // One raw buffer serves whichever MAC the id selects, so it takes the common maximum size. The
    // alignment is spelled out because an array of uint8_t by itself promises none beyond one
    // byte.
    alignas(16) uint8_t ctx[MAC_CONTEXT_MAX];
    ops.init(ctx, key.data(), uint32_t(key.size()));
    // Cut points at one and two thirds, rounded down; the last piece takes the remainder. For 8
    // bytes a is 2 and b is 5, giving pieces of 2, 3 and 3. For the 152 bytes of RFC 4231 case 7
    // they are 50 and 101, so the second piece crosses byte 64 and the third crosses byte 128,
    // which exercises the joining of partly filled blocks.
    size_t a = data.size() / 3, b = 2 * data.size() / 3;
    ops.update(ctx, data.data(), uint32_t(a));
    ops.update(ctx, data.data() + a, uint32_t(b - a));
    ops.update(ctx, data.data() + b, uint32_t(data.size() - b));
    // Wipes the tag that mac_compute left in out. Without this, a final that wrote nothing would
    // still pass on the earlier result.
    memset(out, 0, sizeof out);
    ops.final(out, ctx);
    EXPECT_EQ(hex(out, n), tag) << mac_name(id) << " " << label << " init/update/final";

    // The third interface keeps its state in an object that belongs to this function until
    // mac_object_free. The data goes in as one update here, since splitting was covered above.
    mac_object* obj = mac_object_new(id, key.data(), uint32_t(key.size()));
    // An assertion that stops, not an expectation, because the calls below use obj. It returns
    // from this helper only, so run_rfc_cases carries on with its next row; it also requires the
    // helper to return void.
    ASSERT_NE(obj, nullptr);
    mac_object_update(obj, data.data(), uint32_t(data.size()));
    // Clears the streamed tag for the same reason as before, so that the object has to produce its
    // own.
    memset(out, 0, sizeof out);
    mac_object_final(out, obj);
    EXPECT_EQ(hex(out, n), tag) << mac_name(id) << " " << label << " object";
    // Starts a second message on the object that has just been finalised, under the same key. An
    // equal tag shows that nothing of the first message or of its final step leaks into the next
    // computation.
    mac_object_reset(obj, key.data(), uint32_t(key.size()));
    mac_object_update(obj, data.data(), uint32_t(data.size()));
    mac_object_final(out, obj);
    EXPECT_EQ(hex(out, n), tag) << mac_name(id) << " " << label << " object after reset";
    mac_object_free(obj);
}

// Runs on whatever block functions the slots hold at the time of the call, which lets two tests
// share the table and differ only in what they install first.
void run_rfc_cases()
{
    // The hex is decoded afresh for each row, and the decoded temporaries live until
    // check_all_paths returns, so the pointers it takes from them stay valid throughout.
    for (const auto& c : rfc_cases)
        check_all_paths(c.id, unhex(c.key), unhex(c.data), c.tag, c.label);
}

}  // namespace

// Runs the table without touching the slots, so it tests the block functions already in place on
// this machine.
TEST(MdHmac, RfcCases)
{
    run_rfc_cases();
}

// Repeats the table on the portable block functions, which a processor with faster ones might
// otherwise not run in this test. Three slots are enough for the SHA rows, as SHA-224 shares its
// block function with SHA-256 and SHA-384 shares its own with SHA-512. The MD5 and RIPEMD-160 rows
// have no override here and run as they do in RfcCases.
TEST(MdHmac, RfcCasesOnPortableBlockFunctions)
{
    // The overrides are named locals so that they last to the end of the test. Written as unnamed
    // temporaries they would be destroyed at the end of their own statements, before the cases
    // ran.
    tarn_test::slot_override<sha1_compress_fn> f1(sha1_compress_slot, sha1_compress_generic);
    tarn_test::slot_override<sha256_compress_fn> f2(sha256_compress_slot, sha256_compress_generic);
    tarn_test::slot_override<sha512_compress_fn> f3(sha512_compress_slot, sha512_compress_generic);
    run_rfc_cases();
}

// Recomputes every tag in the files with mac_compute and compares it with the recorded one. Cases
// marked valid must match and all others must not, so both a wrong tag and a wrongly accepted one
// are caught.
TEST(Hmac, WycheproofFiles)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    // Pairs each file with the id that computes its tags. A mismatched pair would make the valid
    // cases fail, while the invalid ones would go on passing.
    const struct {
        const char* file;
        mac_id id;
    } files[] = {
        {"hmac_sha1_test.json", MAC_HMAC_SHA1},     {"hmac_sha224_test.json", MAC_HMAC_SHA224},
        {"hmac_sha256_test.json", MAC_HMAC_SHA256}, {"hmac_sha384_test.json", MAC_HMAC_SHA384},
        {"hmac_sha512_test.json", MAC_HMAC_SHA512},
        {"hmac_sha3_224_test.json", MAC_HMAC_SHA3_224},
        {"hmac_sha3_256_test.json", MAC_HMAC_SHA3_256},
        {"hmac_sha3_384_test.json", MAC_HMAC_SHA3_384},
        {"hmac_sha3_512_test.json", MAC_HMAC_SHA3_512},
    };
    for (const auto& f : files) {
        // Kept in a named variable because the loops below hold references into it. Indexing the
        // returned temporary directly in the range expression could leave them dangling.
        auto doc = tarn_test::read_json(dir + "/" + f.file);
        // Counts the cases across all groups of one file, for the check after the loops.
        size_t count = 0;
        for (const auto& group : doc["testGroups"]) {
            // The files give the tag length in bits and it is set per group. A group with tagSize
            // 128 gives 16 bytes, so only the first 32 hex digits are compared even when the hash
            // yields more.
            size_t tag_bytes = group["tagSize"].get<size_t>() / 8;
            for (const auto& tc : group["tests"]) {
                tarn_test::expect_fields(tc, {"key", "msg", "tag"});
                bytes key = unhex(tc["key"].get<std::string>());
                // An empty message decodes to an empty vector, whose data() may be null, so
                // mac_compute can be handed a null pointer with length 0.
                bytes msg = unhex(tc["msg"].get<std::string>());
                // Left as hex text, because the comparison is made on strings and a mismatch then
                // prints readably.
                std::string tag = tc["tag"].get<std::string>();
                uint8_t out[HASH_DIGEST_MAX];
                // Writes the full tag whatever the group's tag length, which is why out has room
                // for the longest digest. The truncation happens afterwards, when the tag is
                // turned into hex.
                mac_compute(f.id, out, key.data(), uint32_t(key.size()), msg.data(),
                            uint32_t(msg.size()));
                std::string ours = hex(out, tag_bytes);
                // Any result other than the word valid takes the second branch, where equality is
                // the failure. The tag computed here is the correct one for the key and message,
                // so an invalid case passes by differing from it.
                if (tc["result"] == "valid")
                    EXPECT_EQ(ours, tag) << f.file << " tcId " << tc["tcId"];
                else
                    EXPECT_NE(ours, tag) << f.file << " tcId " << tc["tcId"];
                ++count;
            }
        }
        // A file whose groups held no cases would skip every comparison and pass silently; this
        // makes it fail instead.
        EXPECT_GT(count, 0u) << f.file;
    }
}

// A key of exactly one block is used as it is; one byte more and it is
// replaced by its digest.
TEST(MdHmac, KeyBlockBoundary)
{
    // Each row gives an HMAC, the plain digest of the same hash, and a key length next to the
    // block size, which is 64 bytes for SHA-256 and SHA-1 and 128 for SHA-512. The 64-byte SHA-256
    // row is the only one where the key must not be hashed.
    const struct {
        void (*hmac)(uint8_t*, const void*, uint32_t, const void*, uint32_t) noexcept;
        void (*digest)(uint8_t*, const void*, uint32_t) noexcept;
        // size is the digest length in bytes. It serves as the tag length in the comparison and as
        // the key length when the digest takes the key's place.
        uint32_t size, keylen;
        bool hashed;  // the key is longer than the block
    } cases[] = {
        {sha256_hmac, sha256_digest, 32, 65, true},
        {sha256_hmac, sha256_digest, 32, 64, false},
        {sha512_hmac, sha512_digest, 64, 129, true},
        {sha1_hmac, sha1_digest, 20, 65, true},
    };
    // As long as the longest keylen in the table; the other rows use a prefix of it. A row with a
    // longer key needs this raised too, or the calls would read past the end.
    bytes key = pattern(129);
    // The length 7 passed below leaves out the terminating zero byte of the literal.
    const char* msg = "message";
    for (const auto& c : cases) {
        // 64 bytes fit the largest size in the table, that of SHA-512.
        uint8_t a[64], b[64], digest[64];
        c.hmac(a, key.data(), c.keylen, msg, 7);
        c.digest(digest, key.data(), c.keylen);
        // Uses the digest itself as the key. It is shorter than the block, so this call does not
        // hash it again and gives what the first call must give if that one replaced its key by
        // the digest.
        c.hmac(b, digest, c.size, msg, 7);
        // Compares two truth values, so one line checks both directions. With keylen 65 SHA-256
        // hashes the key, the tags agree and true equals true. With keylen 64 the key goes in
        // unchanged, the tags differ and false equals false. Hashing one byte too early or too
        // late would break one of these rows.
        EXPECT_EQ(hex(a, c.size) == hex(b, c.size), c.hashed) << c.size << " " << c.keylen;
    }
}
