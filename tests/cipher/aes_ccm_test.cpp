// AES-CCM: the SP 800-38C example the parameter sets cover, interoperation
// with Python's AESCCM and OpenSSL's EVP both ways, the length limits, the
// refusals and Wycheproof.
#include "crypto/cipher/aes/aes_aead.h"
#include "crypto/cipher/aes/internal.h"
#include "tests/cipher/aead_util.h"
#include "tests/support/aes_tiers.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <errno.h>
#include <memory>
#include <random>
#include <string.h>

using tarn_test::aead_tiers;
using tarn_test::force_aead;
using namespace aead_test;

namespace {

using aead_fn = bool(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, const uint8_t*,
                     uint32_t, uint8_t*) noexcept;
using ctx_fn = bool(const aes_key_schedule*, const uint8_t*, const uint8_t*, uint32_t,
                    const uint8_t*, uint32_t, uint8_t*) noexcept;

// [key size][nonce 11/12][tag 8/16]
aead_fn* const raw_seal[3][2][2] = {
    {{aes128_ccm_88_64_seal, aes128_ccm_88_128_seal}, {aes128_ccm_96_64_seal, aes128_ccm_96_128_seal}},
    {{aes192_ccm_88_64_seal, aes192_ccm_88_128_seal}, {aes192_ccm_96_64_seal, aes192_ccm_96_128_seal}},
    {{aes256_ccm_88_64_seal, aes256_ccm_88_128_seal}, {aes256_ccm_96_64_seal, aes256_ccm_96_128_seal}},
};
// The index order has to match raw_seal's, because ccm_set works out one set of indexes and uses
// it on both tables.
aead_fn* const raw_open[3][2][2] = {
    {{aes128_ccm_88_64_open, aes128_ccm_88_128_open}, {aes128_ccm_96_64_open, aes128_ccm_96_128_open}},
    {{aes192_ccm_88_64_open, aes192_ccm_88_128_open}, {aes192_ccm_96_64_open, aes192_ccm_96_128_open}},
    {{aes256_ccm_88_64_open, aes256_ccm_88_128_open}, {aes256_ccm_96_64_open, aes256_ccm_96_128_open}},
};
// No key size dimension here: the context forms take a key schedule that has already been set up
// for its key length.
ctx_fn* const ctx_seal[2][2] = {{aes_ccm_88_64_seal_ctx, aes_ccm_88_128_seal_ctx},
                                {aes_ccm_96_64_seal_ctx, aes_ccm_96_128_seal_ctx}};
ctx_fn* const ctx_open[2][2] = {{aes_ccm_88_64_open_ctx, aes_ccm_88_128_open_ctx},
                                {aes_ccm_96_64_open_ctx, aes_ccm_96_128_open_ctx}};

// One parameter set, in bytes, which picks its functions by arithmetic on the lengths. Keys of 16,
// 24 and 32 give (key_len - 16) / 8 = 0, 1, 2; nonces of 11 and 12 give 0, 1; tags of 8 and 16
// give 0, 1 through integer division. So {24, 12, 8} reads raw_seal[1][1][0],
// aes192_ccm_96_64_seal. Nothing checks the range, so other lengths would read outside the tables
// or pick the wrong entry.
struct ccm_set {
    size_t key_len, nonce_len, tag_len;
    aead_fn* seal() const { return raw_seal[(key_len - 16) / 8][nonce_len - 11][tag_len / 16]; }
    aead_fn* open() const { return raw_open[(key_len - 16) / 8][nonce_len - 11][tag_len / 16]; }
    ctx_fn* seal_ctx() const { return ctx_seal[nonce_len - 11][tag_len / 16]; }
    ctx_fn* open_ctx() const { return ctx_open[nonce_len - 11][tag_len / 16]; }
};

// Builds the 3 * 2 * 2 = 12 combinations with the key size outermost. Tests that need one key size
// filter this list and are left with four sets.
std::vector<ccm_set> all_sets()
{
    std::vector<ccm_set> out;
    for (size_t k : {16u, 24u, 32u})
        for (size_t n : {11u, 12u})
            for (size_t t : {8u, 16u})
                out.push_back({k, n, t});
    return out;
}

// Picks the key setup from the length of the key. Whatever is neither 16 nor 24 bytes is read as a
// 32-byte key, so the caller must pass one of the three sizes.
void ccm_set_key(aes_key_schedule* ks, const bytes& key)
{
    if (key.size() == 16)
        aes128_ccm_set_key(ks, key.data());
    else if (key.size() == 24)
        aes192_ccm_set_key(ks, key.data());
    else
        aes256_ccm_set_key(ks, key.data());
}

// Seals with OpenSSL and returns ciphertext || tag, the same layout the library writes, so the two
// results can be compared as whole buffers. The order of the EVP calls matters: cipher, nonce and
// tag lengths, key and nonce, message length, AAD, message, tag.
bytes evp_ccm_seal(const bytes& key, const bytes& nonce, const bytes& aad, const bytes& msg,
                   size_t tag_len)
{
    const EVP_CIPHER* c = key.size() == 16   ? EVP_aes_128_ccm()
                          : key.size() == 24 ? EVP_aes_192_ccm()
                                             : EVP_aes_256_ccm();
    // The deleter frees the context on every way out of the function, including an exception.
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(
        TARN_ORACLE_PTR(EVP_CIPHER_CTX_new()), EVP_CIPHER_CTX_free);
    bytes out(msg.size() + tag_len);
    int n = 0;
    // Selects the cipher without key or nonce, since CCM needs both lengths set before the key and
    // nonce are loaded.
    TARN_ORACLE_OK(EVP_EncryptInit_ex(ctx.get(), c, nullptr, nullptr, nullptr));
    TARN_ORACLE_OK(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, int(nonce.size()), nullptr));
    // When encrypting, the null pointer means that this sets the tag length alone; the tag itself
    // is read back at the end.
    TARN_ORACLE_OK(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, int(tag_len), nullptr));
    // A null cipher keeps the one selected above and adds the key and nonce to it.
    TARN_ORACLE_OK(EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()));
    // CCM takes the message length before the data.
    TARN_ORACLE_OK(EVP_EncryptUpdate(ctx.get(), nullptr, &n, nullptr, int(msg.size())));
    // An empty vector may hand over a null pointer. With the output null too, the call would be
    // taken as another declaration of the message length, this time 0.
    if (!aad.empty())
        TARN_ORACLE_OK(EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data(), int(aad.size())));
    // A null message pointer would skip the tag: hand it a dummy byte when empty.
    TARN_ORACLE_OK(EVP_EncryptUpdate(ctx.get(), out.data(), &n, oracle_in(msg), int(msg.size())));
    // CCM takes the whole message in a single update, so n must equal the full message size here.
    tarn_test::oracle_require(size_t(n) == msg.size(), "EVP_EncryptUpdate length");
    // Final produces no more ciphertext for CCM, hence the check for 0. The tag can be fetched
    // once the message has been encrypted.
    TARN_ORACLE_OK(EVP_EncryptFinal_ex(ctx.get(), out.data() + msg.size(), &n));
    tarn_test::oracle_require(n == 0, "EVP_EncryptFinal_ex length");
    TARN_ORACLE_OK(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, int(tag_len),
                                       out.data() + msg.size()));
    return out;
}

TARN_TEST_EACH_TIER(AesCcm, Sp800_38cExample3, aead_tiers(), t)
{
    const bytes key = unhex("404142434445464748494a4b4c4d4e4f");
    const bytes nonce = unhex("101112131415161718191a1b");
    const bytes aad = unhex("000102030405060708090a0b0c0d0e0f10111213");
    const bytes msg = unhex("202122232425262728292a2b2c2d2e2f3031323334353637");
    // 24 bytes of ciphertext followed by the 8-byte tag, 32 bytes in all, which is the size of
    // out.
    const std::string want = "e3b201a9f5b71a7a9b1ceaeccd97e70b6176aad9a4428aa5484392fbc1b09951";
    force_aead f(t);
    bytes out(32);
    ASSERT_TRUE(aes128_ccm_96_64_seal(key.data(), nonce.data(), aad.data(), 20, msg.data(), 24,
                                      out.data()));
    EXPECT_EQ(want, hex(out)) << t.name();
    aes_key_schedule ks;
    aes128_ccm_set_key(&ks, key.data());
    bytes pt(24);
    // Opens with the context form what the raw key form sealed, so the two forms are checked
    // against each other as well as against the example.
    EXPECT_TRUE(aes_ccm_96_64_open_ctx(&ks, nonce.data(), aad.data(), 20, out.data(), 32, pt.data()));
    EXPECT_EQ(msg, pt);
    aes_ccm_wipe(&ks);
    EXPECT_TRUE(all_zero(ks.round_keys, sizeof ks.round_keys));
}

// Four calls per case: the raw key seal and the in-place context seal must both equal OpenSSL's
// output, the context open must undo the seal in the same buffer, and the raw key open must accept
// OpenSSL's bytes.
TARN_TEST_EACH_TIER(AesCcm, MatchesOpenSslInEveryForm, aead_tiers(), t)
{
    // The fixed seed gives each tier the same sequence of random numbers, so a failing case can be
    // repeated.
    std::mt19937 rng(31);
    force_aead f(t);
    for (const auto& s : all_sets()) {
        // Lengths on both sides of the 16-byte AES block, the empty message, one that ends in a
        // partial block (100 = 6 * 16 + 4) and a random one from 0 to 4999.
        for (size_t len : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(100), size_t(rng() % 5000)}) {
            SCOPED_TRACE(std::string(t.name()) + " key " + std::to_string(s.key_len) + " nonce " +
                         std::to_string(s.nonce_len) + " tag " + std::to_string(s.tag_len) +
                         " len " + std::to_string(len));
            const bytes key = random_bytes(rng, s.key_len), nonce = random_bytes(rng, s.nonce_len);
            // Lengths divisible by 3, such as 0 and 15, go without AAD; the others get 0 to 39
            // bytes.
            const bytes aad = random_bytes(rng, len % 3 == 0 ? 0 : rng() % 40);
            const bytes msg = random_bytes(rng, len);
            const bytes want = evp_ccm_seal(key, nonce, aad, msg, s.tag_len);
            bytes out(len + s.tag_len);
            ASSERT_TRUE(s.seal()(key.data(), nonce.data(), aad.data(), uint32_t(aad.size()),
                                 msg.data(), uint32_t(len), out.data()));
            ASSERT_EQ(hex(want), hex(out));
            aes_key_schedule ks;
            ccm_set_key(&ks, key);
            bytes in_place = msg;
            // Makes room for the tag behind the message, since the seal writes len + tag_len bytes
            // over its own input. A 17-byte message with an 8-byte tag needs 25.
            in_place.resize(len + s.tag_len);
            ASSERT_TRUE(s.seal_ctx()(&ks, nonce.data(), aad.data(), uint32_t(aad.size()),
                                     in_place.data(), uint32_t(len), in_place.data()));
            EXPECT_EQ(hex(want), hex(in_place));
            EXPECT_TRUE(s.open_ctx()(&ks, nonce.data(), aad.data(), uint32_t(aad.size()),
                                     in_place.data(), uint32_t(in_place.size()), in_place.data()));
            // The open gives back len bytes; what is left in the tag's place is not compared.
            EXPECT_EQ(hex(msg), hex(in_place.data(), len));
            bytes pt(len);
            EXPECT_TRUE(s.open()(key.data(), nonce.data(), aad.data(), uint32_t(aad.size()),
                                 want.data(), uint32_t(want.size()), pt.data()));
            EXPECT_EQ(msg, pt);
            aes_ccm_wipe(&ks);
        }
    }
}

// Each trial queues two requests for the Python side: to open what the library sealed, and to seal
// another message that the library then opens.
TEST(AesCcm, InteroperatesWithPythonAesccm)
{
    std::mt19937 rng(32);
    oracle_batch batch;
    for (const auto& s : all_sets()) {
        // Trial 0 has neither AAD nor message; the other two draw up to 299 bytes of AAD and up to
        // 1999 of message.
        for (int trial = 0; trial < 3; trial++) {
            const bytes key = random_bytes(rng, s.key_len), nonce = random_bytes(rng, s.nonce_len);
            const bytes aad = random_bytes(rng, trial == 0 ? 0 : rng() % 300);
            const bytes msg = random_bytes(rng, trial == 0 ? 0 : rng() % 2000);
            // The part shared by both requests, with a space at each end so that the command name
            // and the last field can be joined on directly.
            const std::string args = " " + std::to_string(s.tag_len) + " " + field(key) + " " +
                                     field(nonce) + " " + field(aad) + " ";
            bytes ours(msg.size() + s.tag_len);
            ASSERT_TRUE(s.seal()(key.data(), nonce.data(), aad.data(), uint32_t(aad.size()),
                                 msg.data(), uint32_t(msg.size()), ours.data()));
            // They open ours; we open theirs.
            batch.add("ccm_open" + args + field(ours), field(msg));
            const bytes other = random_bytes(rng, msg.size());
            // The capture is by value because key, nonce, aad and other end with this trial and s
            // refers into a list that is gone after the loop, while batch.run() comes later still.
            // Copying s copies the set itself, not the reference.
            batch.add("ccm_seal" + args + field(other), "", [=](const std::string& theirs) {
                // A lone "-" in the reply stands for no bytes, so it must not reach unhex.
                const bytes sealed = unhex(theirs == "-" ? "" : theirs);
                bytes pt(other.size());
                EXPECT_TRUE(s.open()(key.data(), nonce.data(), aad.data(), uint32_t(aad.size()),
                                     sealed.data(), uint32_t(sealed.size()), pt.data()));
                EXPECT_EQ(other, pt);
            });
        }
    }
    batch.run();
}

// CCM writes the AAD length in two bytes while it is below 2^16 - 2^8 = 0xFF00. So 0xFEFF bytes
// are the most accepted, and 0xFF00 must be refused by both seal and open.
TEST(AesCcm, AadLimit)
{
    const bytes key(16, 1), nonce(12, 2), aad(0xFF00, 3), msg(5, 4);
    for (const auto& s : all_sets()) {
        // One key size is enough here: the limit comes from how CCM encodes the AAD length, which
        // does not depend on the key.
        if (s.key_len != 16)
            continue;
        bytes out(5 + s.tag_len, 0xEE);
        ASSERT_TRUE(s.seal()(key.data(), nonce.data(), aad.data(), 0xFEFF, msg.data(), 5, out.data()));
        bytes pt(5);
        EXPECT_TRUE(s.open()(key.data(), nonce.data(), aad.data(), 0xFEFF, out.data(),
                             uint32_t(out.size()), pt.data()));
        // Filled with 0xEE so that any write by a refused call shows up. A refusal over length
        // leaves the output as it was, unlike a tag mismatch, which zeroes it.
        bytes refused(5 + s.tag_len, 0xEE);
        // Cleared first, so that a value left by an earlier call cannot satisfy the check below.
        errno = 0;
        EXPECT_FALSE(s.seal()(key.data(), nonce.data(), aad.data(), 0xFF00, msg.data(), 5,
                              refused.data()));
        EXPECT_EQ(EMSGSIZE, errno);
        EXPECT_EQ(bytes(5 + s.tag_len, 0xEE), refused);
        errno = 0;
        EXPECT_FALSE(s.open()(key.data(), nonce.data(), aad.data(), 0xFF00, out.data(),
                              uint32_t(out.size()), refused.data()));
        EXPECT_EQ(EMSGSIZE, errno);
        EXPECT_EQ(bytes(5 + s.tag_len, 0xEE), refused);
    }
}

// CCM leaves 15 - nonce length bytes for the message length: 3 with a 12-byte nonce, so at most
// 0xFFFFFF = 16777215 bytes, and 4 with an 11-byte nonce.
TEST(AesCcm, MessageLimitOfTheTwelveByteNonce)
{
    const bytes key(16, 5), nonce12(12, 6), nonce11(11, 6);
    // msg holds 2^24 bytes, one more than the limit, so the refused calls are still given a buffer
    // of the size they name.
    bytes msg(size_t(1) << 24, 0x42), out(msg.size() + 16, 0xEE);
    // 2^24 - 1 bytes fit a 3-byte length; 2^24 do not, with a 12-byte nonce.
    ASSERT_TRUE(aes128_ccm_96_128_seal(key.data(), nonce12.data(), nullptr, 0, msg.data(),
                                       0xFFFFFF, out.data()));
    bytes pt(0xFFFFFF);
    EXPECT_TRUE(aes128_ccm_96_128_open(key.data(), nonce12.data(), nullptr, 0, out.data(),
                                       0xFFFFFF + 16, pt.data()));
    EXPECT_TRUE(std::equal(pt.begin(), pt.end(), msg.begin()));
    errno = 0;
    // The successful seal has filled out with ciphertext; the pattern must be restored before
    // out[0] can tell whether the refused seal wrote anything.
    out.assign(out.size(), 0xEE);
    EXPECT_FALSE(aes128_ccm_96_128_seal(key.data(), nonce12.data(), nullptr, 0, msg.data(),
                                        1u << 24, out.data()));
    EXPECT_EQ(EMSGSIZE, errno);
    EXPECT_EQ(0xEE, out[0]);
    // msg serves as the output buffer here, and its first byte must still be 0x42 afterwards.
    EXPECT_FALSE(aes128_ccm_96_128_open(key.data(), nonce12.data(), nullptr, 0, out.data(),
                                        (1u << 24) + 16, msg.data()));
    EXPECT_EQ(EMSGSIZE, errno);
    EXPECT_EQ(0x42, msg[0]);
    // An 11-byte nonce takes it.
    EXPECT_TRUE(aes128_ccm_88_64_seal(key.data(), nonce11.data(), nullptr, 0, msg.data(), 1u << 24,
                                      out.data()));
}

// Distinguishes two kinds of refusal: a wrong tag gives EBADMSG and a zeroed output, while an
// input too short to hold a tag gives EINVAL and an untouched output.
TEST(AesCcm, RefusalsLeaveNoPlaintext)
{
    std::mt19937 rng(33);
    for (const auto& s : all_sets()) {
        if (s.key_len != 24)
            continue;
        const bytes key = random_bytes(rng, 24), nonce = random_bytes(rng, s.nonce_len);
        const bytes aad = random_bytes(rng, 15), msg = random_bytes(rng, 37);
        bytes sealed(37 + s.tag_len);
        ASSERT_TRUE(s.seal()(key.data(), nonce.data(), aad.data(), 15, msg.data(), 37, sealed.data()));
        // Fixes the key and leaves nonce, AAD and sealed input open, so each check below can alter
        // one of them alone.
        auto open = [&](const bytes& n, const bytes& a, const bytes& in, uint8_t* out) {
            return s.open()(key.data(), n.data(), a.data(), uint32_t(a.size()), in.data(),
                            uint32_t(in.size()), out);
        };
        // A step of 3 shares no factor with 8, so the flips move through every bit position of a
        // byte. Bits below 37 * 8 = 296 hit the ciphertext and the rest hit the tag.
        for (size_t bit = 0; bit < 8 * sealed.size(); bit += 3) {
            bytes bad = sealed;
            // Bit 30, for instance, is bit 6 of byte 3: 30 / 8 = 3 and 30 % 8 = 6.
            bad[bit / 8] ^= uint8_t(1 << (bit % 8));
            bytes out(37, 0xEE);
            errno = 0;
            ASSERT_FALSE(open(nonce, aad, bad, out.data())) << bit;
            EXPECT_EQ(EBADMSG, errno);
            // out started as 0xEE, so zeros prove that the failed open overwrote it rather than
            // merely leaving it alone.
            EXPECT_TRUE(all_zero(out.data(), out.size()));
        }
        bytes n = nonce, a = aad, out(37);
        n[0] ^= 1;
        a[14] ^= 1;
        EXPECT_FALSE(open(n, aad, sealed, out.data()));
        EXPECT_FALSE(open(nonce, a, sealed, out.data()));
        // Shorter than the tag: nothing written. The tag alone: the empty message.
        uint8_t one[1] = {0xEE};
        errno = 0;
        // One byte less than the tag: 7 or 15 bytes, depending on the set.
        EXPECT_FALSE(open(nonce, aad, bytes(sealed.begin(), sealed.begin() + long(s.tag_len) - 1), one));
        EXPECT_EQ(EINVAL, errno);
        EXPECT_EQ(0xEE, one[0]);
        bytes tag_only(s.tag_len);
        ASSERT_TRUE(s.seal()(key.data(), nonce.data(), aad.data(), 15, nullptr, 0, tag_only.data()));
        EXPECT_TRUE(open(nonce, aad, tag_only, one));
        // The open succeeds, but an empty message has no bytes to write.
        EXPECT_EQ(0xEE, one[0]);
    }
}

// The parameter sets the library offers: 11- and 12-byte nonces, 8- and
// 16-byte tags. Wycheproof's other sizes (nonces of 7 to 13 bytes and invalid
// ones, tags of 2 to 14 bytes) cannot be asked for.
bool ccm_offered(int nonce_bits, int tag_bits)
{
    // This also keeps the table lookups of ccm_set in range, as the offered bit lengths divided by
    // 8 are exactly 11 or 12 and 8 or 16.
    return (nonce_bits == 88 || nonce_bits == 96) && (tag_bits == 64 || tag_bits == 128);
}

// Every case of an offered set on every AES tier: valid ones seal to ct || tag
// (raw key and context forms) and open back; invalid ones are refused with
// EBADMSG and leave no plaintext.
TARN_TEST_EACH_TIER(AesCcm, WycheproofOnEveryAesTier, tarn_test::aes_tiers(), t)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    const auto doc = tarn_test::read_json(dir + "/aes_ccm_test.json");
    tarn_test::force_aes guard(t.tier);
    size_t valid = 0, invalid = 0, not_offered = 0;
    for (const auto& group : doc["testGroups"]) {
        const int nonce_bits = group["ivSize"].get<int>(), tag_bits = group["tagSize"].get<int>();
        for (const auto& tc : group["tests"]) {
            const wycheproof_aead_case c = read_aead_case(tc);
            if (!ccm_offered(nonce_bits, tag_bits)) {
                // Counted rather than dropped silently, so that the totals at the end account for
                // every case in the file.
                not_offered++;
                continue;
            }
            SCOPED_TRACE(std::string(t.name()) + " tcId " + std::to_string(c.id));
            const bytes &key = c.key, &iv = c.iv, &aad = c.aad, &msg = c.msg;
            // The vectors keep ciphertext and tag apart; the library takes and returns them
            // joined.
            const bytes sealed = cat(c.ct, c.tag);
            const std::string& result = c.result;
            // Building the set looks nothing up yet. The assertion on the nonce size below runs
            // before seal() or open() index the tables with it.
            const ccm_set s{key.size(), iv.size(), size_t(tag_bits / 8)};
            ASSERT_EQ(size_t(nonce_bits / 8), iv.size());
            ASSERT_EQ(sealed.size(), msg.size() + s.tag_len);
            const uint32_t aad_len = uint32_t(aad.size()), len = uint32_t(msg.size());
            aes_key_schedule ks;
            ccm_set_key(&ks, key);
            if (result == "valid") {
                bytes out(sealed.size());
                ASSERT_TRUE(s.seal()(key.data(), iv.data(), aad.data(), aad_len, msg.data(),
                                     len, out.data()));
                EXPECT_EQ(hex(sealed), hex(out));
                bytes out_ctx(sealed.size());
                ASSERT_TRUE(s.seal_ctx()(&ks, iv.data(), aad.data(), aad_len, msg.data(), len,
                                         out_ctx.data()));
                EXPECT_EQ(hex(sealed), hex(out_ctx));
                bytes pt(msg.size());
                EXPECT_TRUE(s.open()(key.data(), iv.data(), aad.data(), aad_len, sealed.data(),
                                     uint32_t(sealed.size()), pt.data()));
                EXPECT_EQ(hex(msg), hex(pt));
                valid++;
            } else {
                // Any other result, such as Wycheproof's "acceptable", stops the test here instead
                // of being counted as invalid.
                ASSERT_EQ("invalid", result);
                for (bool ctx : {false, true}) {
                    bytes out(msg.size(), 0xEE);
                    errno = 0;
                    const bool opened =
                        ctx ? s.open_ctx()(&ks, iv.data(), aad.data(), aad_len, sealed.data(),
                                           uint32_t(sealed.size()), out.data())
                            : s.open()(key.data(), iv.data(), aad.data(), aad_len,
                                       sealed.data(), uint32_t(sealed.size()), out.data());
                    EXPECT_FALSE(opened) << (ctx ? "context" : "raw key");
                    EXPECT_EQ(EBADMSG, errno);
                    EXPECT_TRUE(all_zero(out.data(), out.size()));
                }
                invalid++;
            }
            aes_ccm_wipe(&ks);
        }
    }
    // Pins the totals, so a changed vector file or a filter that skips too much fails the test. Of
    // 552 cases 195 + 81 = 276 are run, which leaves 276 not offered.
    EXPECT_EQ(valid, 195u);
    EXPECT_EQ(invalid, 81u);
    EXPECT_EQ(not_offered, 552u - 195u - 81u);
}

}  // namespace
