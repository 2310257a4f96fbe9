// The AES AEAD modes under valgrind, on the tier named on the command line:
// the portable AES and GHASH tiers, or the AES-NI tier with the PCLMULQDQ
// GHASH (its stitched GCM and CCM kernels; valgrind executes AES-NI and
// PCLMULQDQ, not VAES or VPCLMULQDQ, whose tiers trace_aes.cpp single-steps
// on the processor). Key, plaintext and tags are secret (nonce, AAD and lengths are
// public); no branch or index may depend on them in the key set-ups, GHASH,
// the CWC arithmetic, the tag checks, or the clearing of a failed open's
// output (the AVX2 form of that on the AES-NI row where the processor has
// AVX2). Only the verdict of a check is made public, where the caller reads
// it. On the AES-NI tier GCM and CCM also run every size class of
// aead_sizes.h with each key size, both directions. Every opened message
// must be the plaintext, and on the AES-NI tier every sealed message and tag
// the portable tiers'.
#include "crypto/cipher/aes/aes_aead.h"
#include "crypto/cipher/aes/internal.h"
#include "tests/cipher/aead_sizes.h"
#include "tests/support/ct.h"
#include "tests/support/ct_tier.h"

#include <string.h>

#include <vector>

namespace {

bool verdict(bool ok)
{
    tarn_test::ct_public(&ok, sizeof ok);
    return ok;
}

// A sealed message with its last tag byte changed (sealed and changed under
// the secret key, so the tag stays secret).
int check_open(bool (*seal)(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t,
                            const uint8_t*, uint32_t, uint8_t*) noexcept,
               bool (*open)(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t,
                            const uint8_t*, uint32_t, uint8_t*) noexcept,
               const uint8_t* key, const uint8_t* msg, uint32_t tag_len,
               tarn_test::ct_outputs& rec, const char* what)
{
    const uint8_t nonce[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint8_t aad[20] = {9};
    uint8_t sealed[100 + 16], out[100];
    seal(key, nonce, aad, sizeof aad, msg, 100, sealed);
    rec.add(what, sealed, 100 + tag_len);
    if (!verdict(open(key, nonce, aad, sizeof aad, sealed, 100 + tag_len, out)))
        return 1;
    if (!tarn_test::ct_expect_same(std::string(what) + " opened", out, msg, 100))
        return 1;
    sealed[100 + tag_len - 1] ^= 1;
    if (verdict(open(key, nonce, aad, sizeof aad, sealed, 100 + tag_len, out)))
        return 1;
    tarn_test::ct_public(out, sizeof out);
    return 0;
}

// Seal and open with a prepared key of type Key.
template <class Key>
struct sized_mode {
    void (*set_key)(Key*, const uint8_t*) noexcept;
    bool (*seal)(const Key*, const uint8_t*, const uint8_t*, uint32_t, const uint8_t*, uint32_t,
                 uint8_t*) noexcept;
    bool (*open)(const Key*, const uint8_t*, const uint8_t*, uint32_t, const uint8_t*, uint32_t,
                 uint8_t*) noexcept;
    uint32_t tag_len;
};

// Each message of the list sealed, then opened.
template <class Key>
int seal_and_open_each(const sized_mode<Key>& m, const std::vector<aead_sizes::message>& messages,
                       const uint8_t* key, const uint8_t* msg, const char* what)
{
    const uint8_t nonce[12] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8};
    uint8_t aad[64];
    for (size_t i = 0; i < sizeof aad; i++)
        aad[i] = uint8_t(i);
    uint8_t sealed[aead_sizes::gcm_max + 16], out[aead_sizes::gcm_max];
    Key k;
    m.set_key(&k, key);
    int bad = 0;
    for (const aead_sizes::message& e : messages) {
        const std::string name = std::string(what) + " of " + std::to_string(e.len) + " bytes, " +
                                 std::to_string(e.aad_len) + " of AAD";
        bad |= !verdict(m.seal(&k, nonce, aad, e.aad_len, msg, e.len, sealed));
        bad |= !verdict(m.open(&k, nonce, aad, e.aad_len, sealed, e.len + m.tag_len, out));
        bad |= !tarn_test::ct_expect_same(name + " opened", out, msg, e.len);
    }
    return bad;
}

// The AES-NI GCM and CCM kernels at every size class, every key size.
int every_size(const uint8_t* key, const uint8_t* msg)
{
    static const sized_mode<aes_gcm_key> gcm[] = {
        {aes128_gcm_set_key, aes_gcm_96_128_seal_ctx, aes_gcm_96_128_open_ctx, 16},
        {aes192_gcm_set_key, aes_gcm_96_96_seal_ctx, aes_gcm_96_96_open_ctx, 12},
        {aes256_gcm_set_key, aes_gcm_96_64_seal_ctx, aes_gcm_96_64_open_ctx, 8},
    };
    static const sized_mode<aes_key_schedule> ccm[] = {
        {aes128_ccm_set_key, aes_ccm_88_128_seal_ctx, aes_ccm_88_128_open_ctx, 16},
        {aes192_ccm_set_key, aes_ccm_96_64_seal_ctx, aes_ccm_96_64_open_ctx, 8},
        {aes256_ccm_set_key, aes_ccm_96_128_seal_ctx, aes_ccm_96_128_open_ctx, 16},
    };
    int bad = 0;
    for (const auto& m : gcm)
        bad |= seal_and_open_each(m, aead_sizes::gcm_messages(), key, msg, "GCM");
    for (const auto& m : ccm)
        bad |= seal_and_open_each(m, aead_sizes::ccm_messages(), key, msg, "CCM");
    return bad;
}

struct tier_row {
    const char* name;
    const aes_tier* aes;
    const ghash_tier* ghash;
    std::vector<cpu_feature> needs;
    bool every_size;  // run every_size() too
};

// Runs the row's operations, adding what they seal and tag to rec.
int run_row(const tier_row& t, tarn_test::ct_outputs& rec)
{
    uint8_t key[32], msg[100];
    memset(key, 0x42, sizeof key);
    memset(msg, 0x99, sizeof msg);
    tarn_test::ct_secret(key, sizeof key);
    tarn_test::ct_secret(msg, sizeof msg);
    aes_install_tier(t.aes);
    ghash_install_tier(t.ghash);
    // A failed open's output cleared by the portable form on the portable
    // tier, by the form the run's processor takes (AVX2 where present) on
    // AES-NI: the class's when run as one.
    aes_aead_keep_if_slot.set(t.aes == &aes_tier_generic ? aes_aead_keep_if_generic
                                                         : aes_aead_keep_if_choose(tarn_test::run_record()));

    // 100-byte messages: six blocks through the bulk kernels, then a tail.
    int bad = 0;
    bad |= check_open(aes128_gcm_96_128_seal, aes128_gcm_96_128_open, key, msg, 16, rec,
                      "aes128_gcm_96_128");
    bad |= check_open(aes256_gcm_96_64_seal, aes256_gcm_96_64_open, key, msg, 8, rec,
                      "aes256_gcm_96_64");
    bad |= check_open(aes192_ccm_96_128_seal, aes192_ccm_96_128_open, key, msg, 16, rec,
                      "aes192_ccm_96_128");
    bad |= check_open(aes128_ccm_88_64_seal, aes128_ccm_88_64_open, key, msg, 8, rec,
                      "aes128_ccm_88_64");
    bad |= check_open(aes128_cwc_seal, aes128_cwc_open, key, msg, 16, rec,
                      "aes128_cwc");
    bad |= check_open(aes256_poly1305_etm_seal, aes256_poly1305_etm_open, key, msg, 16, rec,
                      "aes256_poly1305_etm");
    bad |= check_open(aes128_poly1305_eam_seal, aes128_poly1305_eam_open, key, msg, 16, rec,
                      "aes128_poly1305_eam");

    // Streaming GCM and CWC with tag checks of a chosen length.
    const uint8_t nonce[12] = {7};
    uint8_t ct[100], pt[100], tag[16];
    aes_gcm_key gk;
    aes128_gcm_set_key(&gk, key);
    aes_gcm_state gs;
    aes_gcm_start(&gs, &gk, nonce, nullptr, 0);
    aes_gcm_encrypt_update(&gs, msg, ct, 37);
    aes_gcm_encrypt_update(&gs, msg + 37, ct + 37, 63);
    aes_gcm_finish_tag(&gs, tag, 16);
    rec.add("streaming GCM", ct, sizeof ct);
    rec.add("streaming GCM tag", tag, sizeof tag);
    aes_gcm_start(&gs, &gk, nonce, nullptr, 0);
    aes_gcm_decrypt_update(&gs, ct, pt, 100);
    bad |= !tarn_test::ct_expect_same("streaming GCM opened", pt, msg, 100);
    bad |= !verdict(aes_gcm_verify_tag(&gs, tag, 5));
    aes_gcm_wipe(&gk);

    aes_cwc_key ck;
    aes256_cwc_set_key(&ck, key);
    aes_cwc_state cs;
    aes_cwc_start(&cs, &ck, nonce, msg, 13);
    aes_cwc_encrypt_update(&cs, msg, ct, 100);
    aes_cwc_finish_tag(&cs, tag, 16);
    rec.add("streaming CWC", ct, sizeof ct);
    rec.add("streaming CWC tag", tag, sizeof tag);
    aes_cwc_start(&cs, &ck, nonce, msg, 13);
    aes_cwc_decrypt_update(&cs, ct, pt, 100);
    bad |= !tarn_test::ct_expect_same("streaming CWC opened", pt, msg, 100);
    bad |= !verdict(aes_cwc_verify_tag(&cs, tag, 9));
    aes_cwc_wipe(&ck);

    if (t.every_size) {
        uint8_t long_msg[aead_sizes::gcm_max];
        memset(long_msg, 0x5A, sizeof long_msg);
        tarn_test::ct_secret(long_msg, sizeof long_msg);
        bad |= every_size(key, long_msg);
    }

    if (t.aes != &aes_tier_generic)
        return bad;
    // The SSE2 GHASH tier (for processors without a carry-less multiply):
    // GCM through its short routine, and 40 blocks through its long one.
    ghash_install_tier(&ghash_tier_sse2);
    tarn_test::ct_outputs sse2;
    bad |= check_open(aes128_gcm_96_128_seal, aes128_gcm_96_128_open, key, msg, 16, sse2,
                      "aes128_gcm_96_128 with the SSE2 GHASH");
    uint8_t blocks[16 * 40], y[16];
    memset(blocks, 0x3C, sizeof blocks);
    tarn_test::ct_secret(blocks, sizeof blocks);
    ghash_key hk;
    ghash_init_key(&hk, key);
    ghash_state hs;
    ghash_start(&hs, &hk);
    ghash_update_blocks(&hs, blocks, 40);
    ghash_finish(&hs, y);
    sse2.add("40 blocks of GHASH", y, sizeof y);
    ghash_wipe_key(&hk);
    // The same on the portable GHASH.
    tarn_test::ct_outputs generic;
    ghash_install_tier(&ghash_tier_generic);
    bad |= check_open(aes128_gcm_96_128_seal, aes128_gcm_96_128_open, key, msg, 16, generic,
                      "aes128_gcm_96_128 with the portable GHASH");
    ghash_init_key(&hk, key);
    ghash_start(&hs, &hk);
    ghash_update_blocks(&hs, blocks, 40);
    ghash_finish(&hs, y);
    generic.add("40 blocks of GHASH", y, sizeof y);
    ghash_wipe_key(&hk);
    bad |= sse2.differences(generic, "SSE2 GHASH");
    return bad;
}

const tier_row tiers[] = {
    {"generic", &aes_tier_generic, &ghash_tier_generic, {}, false},
    {"aesni", &aes_tier_aesni, &ghash_tier_pclmul, {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL}, true},
};

// The row, and on a row other than the portable one the same operations on
// the portable tiers, whose outputs the row's must equal.
int run_all(const tier_row& t)
{
    tarn_test::ct_outputs got;
    int bad = run_row(t, got);
    if (t.aes != &aes_tier_generic) {
        tarn_test::ct_outputs portable;
        bad |= run_row(tiers[0], portable);
        bad |= got.differences(portable, t.name);
    }
    return bad;
}

}  // namespace

int main(int argc, char** argv)
{
    return tarn_test::ct_run_tier(argc, argv, tiers, run_all);
}
