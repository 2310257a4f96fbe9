// SHA-256 and SHA-1 on every block-function tier against OpenSSL: digests
// and HMACs over lengths from 0 to 18 blocks (odd counts end the two-block
// kernels in a lone block), unaligned input, one-shot and absorbed in random
// pieces, HMAC keys shorter and longer than a block.
#include "tests/hash/hash_util.h"
#include "tests/hash/sha32_tiers.h"
#include "tests/support/each_tier.h"

#include <algorithm>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <random>

using namespace hash_test;

namespace {

// Runs one block function against OpenSSL for a hash and its HMAC. The slot override is a local
// that lives until the function returns, so the one-shot and incremental calls below run under it.
// Each round draws a message and a key from one seeded generator, so a failure repeats, and
// compares both ways of computing with OpenSSL's result. A failed assertion leaves only this
// helper, not the calling test.
template <class Fn>
void check_against_openssl(dispatch_slot<Fn>& slot, Fn* fn, hash_id hid, mac_id mid, const EVP_MD* md,
                           uint32_t seed)
{
    tarn_test::slot_override<Fn> force(slot, fn);
    hash_ops h;
    mac_ops mac;
    hash_get_ops(&h, hid);
    mac_get_ops(&mac, mid);
    const unsigned dsize = unsigned(hash_digest_size(hid));
    std::mt19937 rng(seed);
    // With 64-byte blocks, 55 is the longest tail that still leaves room for the 0x80 byte and the
    // 8-byte length; 56 pushes the padding into a further block. Later rounds draw 0 to 1152.
    const uint32_t fixed[] = {0, 1, 55, 56, 63, 64, 65, 127, 128, 129, 191, 192, 300, 1024, 16384};
    for (int round = 0; round < 300; round++) {
        const uint32_t len = round < int(std::size(fixed)) ? fixed[round] : uint32_t(rng() % 1153);
        const uint32_t off = uint32_t(rng() % 16);
        bytes buf(len + 16), key(rng() % 140 + 1);
        for (auto& b : buf)
            b = uint8_t(rng());
        for (auto& b : key)
            b = uint8_t(rng());
        const uint8_t* m = buf.data() + off;
        // The buffer is one byte longer than the key, so keylen runs from 0 to 139 and an empty
        // key still has a non-null pointer.
        const uint32_t keylen = uint32_t(key.size() - 1);
        uint8_t want[64], got[64];
        unsigned n = 0;
        ASSERT_EQ(EVP_Digest(m, len, want, &n, md, nullptr), 1);
        ASSERT_EQ(n, dsize);
        h.digest(got, m, len);
        ASSERT_EQ(hex(got, dsize), hex(want, dsize)) << len << " at offset " << off;
        alignas(16) uint8_t ctx[MAC_CONTEXT_MAX];
        h.init(ctx);
        for (uint32_t at = 0; at < len;) {
            // A piece may be empty, which exercises zero-length updates; the loop ends because
            // later nonzero pieces move at forward.
            const uint32_t piece = std::min(len - at, uint32_t(rng() % 200));
            h.update(ctx, m + at, piece);
            at += piece;
        }
        h.final(got, ctx);
        ASSERT_EQ(hex(got, dsize), hex(want, dsize)) << len << " in pieces";

        ASSERT_NE(HMAC(md, key.data(), int(keylen), m, len, want, &n), nullptr);
        ASSERT_EQ(n, dsize);
        mac.mac(got, key.data(), keylen, m, len);
        ASSERT_EQ(hex(got, dsize), hex(want, dsize)) << "HMAC " << len << " key " << keylen;
        mac.init(ctx, key.data(), keylen);
        for (uint32_t at = 0; at < len;) {
            const uint32_t piece = std::min(len - at, uint32_t(rng() % 200));
            mac.update(ctx, m + at, piece);
            at += piece;
        }
        mac.final(got, ctx);
        ASSERT_EQ(hex(got, dsize), hex(want, dsize)) << "HMAC " << len << " in pieces, key " << keylen;
    }
}

}  // namespace

TARN_TEST_EACH_TIER(Sha256Oracle, DigestAndHmacMatchOpenssl, sha256_tiers, t)
{
    check_against_openssl(sha256_compress_slot, t.fn, HASH_SHA256, MAC_HMAC_SHA256, EVP_sha256(), 256);
    // SHA-224 shares SHA-256's compression function and differs in initial state and digest
    // length, hence the same slot.
    check_against_openssl(sha256_compress_slot, t.fn, HASH_SHA224, MAC_HMAC_SHA224, EVP_sha224(), 224);
}

TARN_TEST_EACH_TIER(Sha1Oracle, DigestAndHmacMatchOpenssl, sha1_tiers, t)
{
    check_against_openssl(sha1_compress_slot, t.fn, HASH_SHA1, MAC_HMAC_SHA1, EVP_sha1(), 1);
}
