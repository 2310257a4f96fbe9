// The AES modes: SP 800-38A, the CAVP and RFC 3686 files and Wycheproof CBC
// with padding on every tier, split invariance, the context rules, and a
// differential test against OpenSSL's EVP.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"
#include "tests/support/aes_tiers.h"
#include "tests/support/oracle.h"
#include "tests/support/wycheproof.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <memory>
#include <random>
#include <string.h>

using tarn_test::force_aes;
using tarn_test::aes_tiers;
using tarn_test::bytes;
using tarn_test::hex;
using tarn_test::unhex;

namespace {

// ---- mode runners over whole messages ----

enum class mode { ecb, cbc, cfb, ofb, ctr };

// The direction is fixed here, at key setup, so a context made for one direction must only be
// given to the matching call. A key that is neither 16 nor 24 bytes is taken as AES-256, so
// callers must pass 16, 24 or 32 bytes.
void init_cbc(aes_cbc_context* c, const bytes& key, const uint8_t* iv, bool decrypt)
{
    switch (key.size()) {
    case 16: decrypt ? aes128_cbc_init_decrypt(c, key.data(), iv) : aes128_cbc_init_encrypt(c, key.data(), iv); break;
    case 24: decrypt ? aes192_cbc_init_decrypt(c, key.data(), iv) : aes192_cbc_init_encrypt(c, key.data(), iv); break;
    default: decrypt ? aes256_cbc_init_decrypt(c, key.data(), iv) : aes256_cbc_init_encrypt(c, key.data(), iv); break;
    }
}
// No decrypt flag: CFB runs the block cipher forwards both ways, so one schedule serves both and
// the direction is picked later by the data call.
void init_cfb(aes_cfb_context* c, const bytes& key, const uint8_t* iv)
{
    switch (key.size()) {
    case 16: aes128_cfb_init(c, key.data(), iv); break;
    case 24: aes192_cfb_init(c, key.data(), iv); break;
    default: aes256_cfb_init(c, key.data(), iv); break;
    }
}
// OFB needs no direction at all, at setup or later, since both ways XOR the same keystream.
void init_ofb(aes_ofb_context* c, const bytes& key, const uint8_t* iv)
{
    switch (key.size()) {
    case 16: aes128_ofb_init(c, key.data(), iv); break;
    case 24: aes192_ofb_init(c, key.data(), iv); break;
    default: aes256_ofb_init(c, key.data(), iv); break;
    }
}
// The 128 form takes all 16 bytes of iv as the first counter block. The 96 and 64 forms, which
// take a shorter nonce, are used in CtrContextRules.
void init_ctr(aes_ctr_context* c, const bytes& key, const uint8_t* iv)
{
    switch (key.size()) {
    case 16: aes128_ctr_128_init(c, key.data(), iv); break;
    case 24: aes192_ctr_128_init(c, key.data(), iv); break;
    default: aes256_ctr_128_init(c, key.data(), iv); break;
    }
}
// ECB has no context beyond the key schedule, and the schedule must match the block call that
// follows: a decrypt key for aes_decrypt_blocks, an encrypt key for aes_encrypt_blocks.
void init_ecb(aes_key_schedule* ks, const bytes& key, bool decrypt)
{
    switch (key.size()) {
    case 16: decrypt ? aes128_set_decrypt_key(ks, key.data()) : aes128_set_encrypt_key(ks, key.data()); break;
    case 24: decrypt ? aes192_set_decrypt_key(ks, key.data()) : aes192_set_encrypt_key(ks, key.data()); break;
    default: decrypt ? aes256_set_decrypt_key(ks, key.data()) : aes256_set_encrypt_key(ks, key.data()); break;
    }
}

// The message through the mode in the given pieces (stream modes; block
// modes take whole blocks in pieces of whole blocks).
bytes run_mode(mode m, bool encrypt, const bytes& key, const bytes& iv, const bytes& in,
               const std::vector<size_t>& pieces = {})
{
    // Zero-filled at full length, so pieces that add up to less than the input leave a zero tail
    // that the callers' comparisons would show.
    bytes out(in.size());
    // No pieces means one call over the whole input. An empty input therefore still makes one
    // call, with length 0.
    std::vector<size_t> parts = pieces.empty() ? std::vector<size_t>{in.size()} : pieces;
    size_t at = 0;
    switch (m) {
    case mode::ecb: {
        aes_key_schedule ks;
        init_ecb(&ks, key, !encrypt);
        for (size_t p : parts) {
            // The block count drops any remainder while the offset moves by the full piece: a
            // 40-byte piece would process 32 bytes and leave 8 output bytes zero. Pieces must be
            // multiples of 16 here and in CBC.
            if (encrypt)
                aes_encrypt_blocks(&ks, in.data() + at, out.data() + at, uint32_t(p / 16));
            else
                aes_decrypt_blocks(&ks, in.data() + at, out.data() + at, uint32_t(p / 16));
            at += p;
        }
        aes_ecb_wipe(&ks);
        break;
    }
    case mode::cbc: {
        aes_cbc_context c;
        // One context lives across all the pieces, so the chaining block left by one call is the
        // starting point of the next. That carry is what the split tests exercise.
        init_cbc(&c, key, iv.data(), !encrypt);
        for (size_t p : parts) {
            if (encrypt)
                aes_cbc_encrypt(&c, in.data() + at, out.data() + at, p / 16);
            else
                aes_cbc_decrypt(&c, in.data() + at, out.data() + at, p / 16);
            at += p;
        }
        aes_cbc_wipe(&c);
        break;
    }
    case mode::cfb: {
        aes_cfb_context c;
        init_cfb(&c, key, iv.data());
        for (size_t p : parts) {
            // CFB feeds back ciphertext, which is the output when encrypting and the input when
            // decrypting, so the two directions need separate calls although the setup is shared.
            if (encrypt)
                aes_cfb_encrypt(&c, in.data() + at, out.data() + at, p);
            else
                aes_cfb_decrypt(&c, in.data() + at, out.data() + at, p);
            at += p;
        }
        aes_cfb_wipe(&c);
        break;
    }
    case mode::ofb: {
        aes_ofb_context c;
        init_ofb(&c, key, iv.data());
        for (size_t p : parts) {
            // The encrypt flag is not consulted here or in CTR, since XOR with the keystream
            // undoes itself.
            aes_ofb_crypt(&c, in.data() + at, out.data() + at, p);
            at += p;
        }
        aes_ofb_wipe(&c);
        break;
    }
    case mode::ctr: {
        aes_ctr_context c;
        init_ctr(&c, key, iv.data());
        for (size_t p : parts) {
            aes_ctr_crypt(&c, in.data() + at, out.data() + at, p);
            at += p;
        }
        aes_ctr_wipe(&c);
        break;
    }
    }
    return out;
}

// ---- SP 800-38A appendix F (tests/gen/aes_sp800_38a.py) ----

struct sp_case {
    // Turned into a mode by mode_of, so it must be one of the spellings listed there.
    const char* mode_name;
    // Key size in bits, used to look up the key in the test's map.
    int bits;
    // Four blocks as hex. It is compared as text with the output of hex(), so the letter case has
    // to match too.
    const char* ct;
};
// All rows encrypt the same plaintext, and rows of one key size share a key. CFB and OFB rows of
// one size agree in their first 16 bytes, because both modes XOR the first block with the
// encrypted IV; they part from the second block on.
const sp_case sp800_38a[] = {
    {"ecb", 128, "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
    {"ecb", 192, "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
    {"ecb", 256, "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
    {"cbc", 128, "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"cbc", 192, "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"cbc", 256, "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {"cfb", 128, "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
    {"cfb", 192, "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
     "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff"},
    {"cfb", 256, "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
     "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471"},
    {"ofb", 128, "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
     "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e"},
    {"ofb", 192, "cdc80d6fddf18cab34c25909c99a4174fcc28b8d4c63837c09e81700c1100401"
     "8d9a9aeac0f6596f559c6d4daf59a5f26d9f200857ca6c3e9cac524bd9acc92a"},
    {"ofb", 256, "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"
     "71ab47a086e86eedf39d1c5bba97c4080126141d67f37be8538f5a8be740e484"},
    {"ctr", 128, "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
    {"ctr", 192, "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94"
     "1e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050"},
    {"ctr", 256, "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
};

// Any other name falls through to CTR, so a misspelt table entry fails as a ciphertext mismatch,
// not as an unknown mode.
mode mode_of(const std::string& name)
{
    if (name == "ecb") return mode::ecb;
    if (name == "cbc") return mode::cbc;
    if (name == "cfb") return mode::cfb;
    if (name == "ofb") return mode::ofb;
    return mode::ctr;
}

TARN_TEST_EACH_TIER(AesModes, Sp800_38aOnEveryTier, aes_tiers(), t)
{
    const bytes pt = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const std::map<int, bytes> keys = {
        {128, unhex("2b7e151628aed2a6abf7158809cf4f3c")},
        {192, unhex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b")},
        {256, unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")},
    };
    // Declared before the first key setup and alive until the test returns, so key schedules and
    // data calls run under the same tier. The other tests keep the same order.
    force_aes guard(t.tier);
    for (const auto& c : sp800_38a) {
        SCOPED_TRACE(std::string(t.name()) + " " + c.mode_name + " " + std::to_string(c.bits));
        // CTR starts from its own counter block, the rest from the common IV. ECB is handed the IV
        // as well, and run_mode ignores it.
        mode m = mode_of(c.mode_name);
        bytes iv = unhex(m == mode::ctr ? "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"
                                        : "000102030405060708090a0b0c0d0e0f");
        EXPECT_EQ(hex(run_mode(m, true, keys.at(c.bits), iv, pt)), c.ct);
        // Decryption starts from the table's ciphertext, not from the output just computed, so two
        // errors that cancel in a round trip would still show.
        EXPECT_EQ(hex(run_mode(m, false, keys.at(c.bits), iv, unhex(c.ct))), hex(pt));
    }
}

// ---- CAVP AESVS files and RFC 3686 ----

void run_rsp_files(const tarn_test::aes_tier_case& t, const std::string& dir, mode m,
                   const std::string& prefix, const std::vector<std::string>& kinds)
{
    force_aes guard(t.tier);
    for (const auto& kind : kinds) {
        for (int bits : {128, 192, 256}) {
            // For example, prefix CFB128, kind GFSbox and 192 bits give CFB128GFSbox192.rsp under
            // dir.
            std::string file = dir + "/" + prefix + kind + std::to_string(bits) + ".rsp";
            auto records = tarn_test::read_rsp_cipher(file);
            // Without this check a file that yields no records would run no comparison and pass.
            EXPECT_FALSE(records.empty()) << file;
            for (const auto& r : records) {
                SCOPED_TRACE(std::string(t.name()) + " " + file + ":" + std::to_string(r.line));
                // The record itself says which way it runs, so one file can hold both directions.
                if (r.encrypt)
                    EXPECT_EQ(hex(run_mode(m, true, r.key, r.iv, r.plaintext)), hex(r.ciphertext));
                else
                    EXPECT_EQ(hex(run_mode(m, false, r.key, r.iv, r.ciphertext)), hex(r.plaintext));
            }
        }
    }
}

// The middle part of the file names. Each entry is looked up for three key sizes in each of the
// four modes below, so adding a kind calls for twelve more files.
const std::vector<std::string> cavp_kinds = {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"};

TARN_TEST_EACH_TIER(AesModes, CavpEcb, aes_tiers(), t)
{
    const std::string dir = tarn_test::vectors_path("cavp/aes");
    run_rsp_files(t, dir, mode::ecb, "ECB", cavp_kinds);
}

TARN_TEST_EACH_TIER(AesModes, CavpCbc, aes_tiers(), t)
{
    const std::string dir = tarn_test::vectors_path("cavp/aes");
    run_rsp_files(t, dir, mode::cbc, "CBC", cavp_kinds);
}

// The prefix names the 128-bit feedback form, the one that consumes whole 16-byte blocks of
// feedback, as EVP's cfb128 ciphers do.
TARN_TEST_EACH_TIER(AesModes, CavpCfb128, aes_tiers(), t)
{
    const std::string dir = tarn_test::vectors_path("cavp/aes");
    run_rsp_files(t, dir, mode::cfb, "CFB128", cavp_kinds);
}

TARN_TEST_EACH_TIER(AesModes, CavpOfb, aes_tiers(), t)
{
    const std::string dir = tarn_test::vectors_path("cavp/aes");
    run_rsp_files(t, dir, mode::ofb, "OFB", cavp_kinds);
}

TARN_TEST_EACH_TIER(AesModes, Rfc3686Ctr, aes_tiers(), t)
{
    const std::string dir = tarn_test::vectors_path("rfc/aes-ctr");
    force_aes guard(t.tier);
    for (int bits : {128, 192, 256}) {
        std::string file = dir + "/aes-" + std::to_string(bits) + "-ctr.txt";
        auto records = tarn_test::read_rsp_cipher(file);
        // An exact count, so a truncated file cannot pass with fewer vectors.
        EXPECT_EQ(records.size(), 3u) << file;
        for (const auto& r : records) {
            SCOPED_TRACE(std::string(t.name()) + " " + file + ":" + std::to_string(r.line));
            // The record's IV has to be the complete 16-byte initial counter block, because
            // run_mode sets CTR up with the 128 form.
            EXPECT_EQ(hex(run_mode(mode::ctr, true, r.key, r.iv, r.plaintext)), hex(r.ciphertext));
            // The same stream byte by byte.
            std::vector<size_t> ones(r.plaintext.size(), 1);
            // One call per byte makes each keystream block last over up to 16 calls, so the result
            // depends on the buffered remainder being kept correctly between them.
            EXPECT_EQ(hex(run_mode(mode::ctr, true, r.key, r.iv, r.plaintext, ones)),
                      hex(r.ciphertext));
        }
    }
}

// ---- Wycheproof CBC with PKCS#5 padding (padding done here) ----

bool cbc_pkcs5_decrypt(const bytes& key, const bytes& iv, const bytes& ct, bytes& pt)
{
    // The empty case must be refused before pt.back() below, which is undefined on an empty
    // vector. It also ensures at least 16 bytes of plaintext, so subtracting the padding length
    // cannot wrap.
    if (ct.empty() || ct.size() % 16)
        return false;
    aes_cbc_context c;
    init_cbc(&c, key, iv.data(), true);
    // Past this point pt holds the decrypted bytes even when the function returns false, with the
    // padding still attached. Callers may use it only after a true result.
    pt.resize(ct.size());
    aes_cbc_decrypt(&c, ct.data(), pt.data(), ct.size() / 16);
    aes_cbc_wipe(&c);
    uint8_t pad = pt.back();
    // Padding is 1 to 16 bytes long and never absent: a message that fills its last block carries
    // a whole extra block of 16s.
    if (pad == 0 || pad > 16)
        return false;
    // Every padding byte must equal the length. A block ending in 04 04 04 04 loses four bytes and
    // leaves 12; one ending in 03 04 04 04 is refused.
    for (size_t i = pt.size() - pad; i < pt.size(); i++)
        if (pt[i] != pad)
            return false;
    pt.resize(pt.size() - pad);
    return true;
}

TARN_TEST_EACH_TIER(AesModes, WycheproofCbcPkcs5, aes_tiers(), t)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    auto doc = tarn_test::read_json(dir + "/aes_cbc_pkcs5_test.json");
    force_aes guard(t.tier);
    size_t cases = 0;
    for (const auto& group : doc["testGroups"]) {
        for (const auto& tc : group["tests"]) {
            tarn_test::expect_fields(tc, {"key", "iv", "msg", "ct"});
            SCOPED_TRACE(std::string(t.name()) + " tcId " + std::to_string(int(tc["tcId"])));
            bytes key = unhex(tc["key"].get<std::string>());
            bytes iv = unhex(tc["iv"].get<std::string>());
            bytes msg = unhex(tc["msg"].get<std::string>());
            bytes ct = unhex(tc["ct"].get<std::string>());
            // Any result other than valid counts as one that must be refused.
            bool valid = tc["result"] == "valid";
            bytes pt;
            bool ok = cbc_pkcs5_decrypt(key, iv, ct, pt);
            EXPECT_EQ(ok, valid);
            if (valid) {
                EXPECT_EQ(hex(pt), hex(msg));
                bytes padded = msg;
                // Rounds down to whole blocks, then adds one. A 20-byte message grows to 32 with
                // twelve bytes of 12; a 16-byte one also grows to 32, with sixteen bytes of 16.
                padded.resize(msg.size() / 16 * 16 + 16, uint8_t(16 - msg.size() % 16));
                EXPECT_EQ(hex(run_mode(mode::cbc, true, key, iv, padded)), hex(ct));
            }
            cases++;
        }
    }
    // Pins the number of cases run, so a file that lost groups or tests cannot pass quietly.
    EXPECT_EQ(cases, 216u);
}

// ---- split invariance and context rules ----

TARN_TEST_EACH_TIER(AesModes, CtrSplitsEqualOneCall, aes_tiers(), t)
{
    const bytes key = unhex("000102030405060708090a0b0c0d0e0f");
    const bytes iv = unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    bytes msg(65);
    for (size_t i = 0; i < msg.size(); i++)
        msg[i] = uint8_t(i * 3);
    force_aes guard(t.tier);
    bytes whole = run_mode(mode::ctr, true, key, iv, msg);
    aes_ctr_context c;
    aes128_ctr_128_init(&c, key.data(), iv.data());
    bytes out(65);
    size_t at = 0;
    // The pieces add up to 65. The first leaves 15 bytes buffered, the second uses them up
    // exactly, the third is one whole block from an empty buffer, and the last is two blocks and
    // one byte.
    for (size_t p : {1, 15, 16, 33}) {
        aes_ctr_crypt(&c, msg.data() + at, out.data() + at, p);
        at += p;
    }
    EXPECT_EQ(hex(out), hex(whole)) << t.name();
    // 65 bytes draw on five keystream blocks, 80 bytes, so 15 remain.
    EXPECT_EQ(c.keystream_left, 15u) << t.name();
    // In place gives the same.
    bytes inplace = msg;
    // Set up afresh, because the context above has already advanced past the message.
    aes128_ctr_128_init(&c, key.data(), iv.data());
    aes_ctr_crypt(&c, inplace.data(), inplace.data(), inplace.size());
    EXPECT_EQ(inplace, whole);
    // Length 0 changes nothing.
    aes_ctr_context before = c;
    // Null pointers are allowed with length 0. The comparison after it covers the whole context,
    // so the counter and the buffered keystream must both stay as they were.
    aes_ctr_crypt(&c, nullptr, nullptr, 0);
    EXPECT_EQ(memcmp(&before, &c, sizeof c), 0);
}

TARN_TEST_EACH_TIER(AesModes, CfbAndOfbSplitsEqualOneCall, aes_tiers(), t)
{
    const bytes key = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const bytes iv = unhex("000102030405060708090a0b0c0d0e0f");
    bytes msg(64);
    for (size_t i = 0; i < msg.size(); i++)
        msg[i] = uint8_t(255 - i);
    // The calls end at bytes 1, 16, 33 and 64. So a block is completed exactly, then a whole block
    // is followed by one byte, then the 15 left over are followed by a whole block.
    const std::vector<size_t> pieces = {1, 15, 17, 31};
    force_aes guard(t.tier);
    for (mode m : {mode::cfb, mode::ofb}) {
        bytes whole = run_mode(m, true, key, iv, msg);
        EXPECT_EQ(hex(run_mode(m, true, key, iv, msg, pieces)), hex(whole)) << t.name();
        EXPECT_EQ(hex(run_mode(m, false, key, iv, whole, pieces)), hex(msg)) << t.name();
    }
    // OFB encryption and decryption are one operation.
    EXPECT_EQ(run_mode(mode::ofb, false, key, iv, msg), run_mode(mode::ofb, true, key, iv, msg));
}

TARN_TEST_EACH_TIER(AesModes, CtrContextRules, aes_tiers(), t)
{
    const bytes key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
    force_aes guard(t.tier);
    SCOPED_TRACE(t.name());
    aes_key_schedule ks;
    aes128_set_encrypt_key(&ks, key.data());
    // Encrypts a counter block given as hex, independently of the CTR code. The messages in this
    // test are all zeros, so CTR output is the bare keystream and can be compared with this
    // directly.
    auto e = [&](const char* block) {
        uint8_t out[16];
        aes_encrypt_block(&ks, unhex(block).data(), out);
        return hex(out, 16);
    };
    // After 5 bytes: 11 left, the next call continues the same block.
    aes_ctr_context c;
    aes128_ctr_96_init(&c, key.data(), unhex("0102030405060708090a0b0c").data());
    EXPECT_EQ(hex(c.counter.high, 8), "0102030405060708");
    // The low half holds the last four nonce bytes in its upper 32 bits and the block counter,
    // starting at 0, in its lower 32.
    EXPECT_EQ(c.counter.low, 0x090a0b0c00000000ull);
    uint8_t zero[32] = {0}, out[32];
    aes_ctr_crypt(&c, zero, out, 5);
    EXPECT_EQ(c.keystream_left, 11u);
    std::string k0 = e("0102030405060708090a0b0c00000000");
    // Five bytes are ten hex digits; the other 22 digits of k0 are checked further down.
    EXPECT_EQ(hex(out, 5), k0.substr(0, 10));
    // next_block skips to the block after the buffered one and leaves the buffer.
    uint8_t nb[16];
    // The counter moved on when the first block was buffered, so this call encrypts counter 1,
    // although 11 bytes of block 0 are still unused.
    aes_ctr_next_block(&c, nb);
    EXPECT_EQ(hex(nb, 16), e("0102030405060708090a0b0c00000001"));
    EXPECT_EQ(c.keystream_left, 11u);
    aes_ctr_crypt(&c, zero, out, 11);
    EXPECT_EQ(hex(out, 11), k0.substr(10));
    // The 32-bit counter of a 12-byte nonce carries into the nonce.
    aes_ctr_set_counter32(&c, 0xFFFFFFFFu);
    EXPECT_EQ(c.keystream_left, 0u);
    // Only the lower 32 bits are replaced; the nonce bytes above them stay.
    EXPECT_EQ(c.counter.low, 0x090a0b0cFFFFFFFFull);
    aes_ctr_crypt(&c, zero, out, 32);
    EXPECT_EQ(hex(out, 16), e("0102030405060708090a0b0cffffffff"));
    // The increment is not confined to 32 bits: 0x090a0b0cffffffff plus 1 is 0x090a0b0d00000000.
    // Running past the last 32-bit counter value thus continues under a different nonce.
    EXPECT_EQ(hex(out + 16, 16), e("0102030405060708090a0b0d00000000"));
    // set_counter keeps bytes 0-7.
    aes_ctr_set_counter(&c, 7);
    aes_ctr_crypt(&c, zero, out, 16);
    // The whole low half is replaced, including the four nonce bytes that set_counter32 keeps.
    EXPECT_EQ(hex(out, 16), e("01020304050607080000000000000007"));
    // Sixteen 0xFF bytes are followed by sixteen zero bytes.
    aes128_ctr_128_init(&c, key.data(), unhex("ffffffffffffffffffffffffffffffff").data());
    aes_ctr_crypt(&c, zero, out, 32);
    // The carry out of the low half runs through the high half, and the 128-bit counter wraps to
    // zero.
    EXPECT_EQ(hex(out + 16, 16), e("00000000000000000000000000000000"));
    // 64-bit form; wipe keeps counter and buffer.
    aes128_ctr_64_init(&c, key.data(), unhex("a1a2a3a4a5a6a7a8").data());
    // Three bytes leave a partly used block in the buffer, so the comparison after the wipe has
    // real contents to check.
    aes_ctr_crypt(&c, zero, out, 3);
    aes_ctr_context before = c;
    aes_ctr_wipe(&c);
    // AES-128 fills just 176 bytes of round keys per direction, but the full 480 are checked, so
    // the wipe has to clear the array whatever the key size.
    EXPECT_TRUE(std::all_of(c.schedule.round_keys, c.schedule.round_keys + 480,
                            [](uint8_t b) { return b == 0; }));
    // One comparison spans the 16-byte counter, the 16-byte buffer and the 4-byte count of bytes
    // left. It relies on the three lying next to each other in the context.
    EXPECT_EQ(memcmp(&c.counter, &before.counter, 16 + 16 + 4), 0);
    // keystream_blocks 2 then 3 = 5 at once.
    aes_ctr_context a, b;
    aes128_ctr_64_init(&a, key.data(), unhex("0000000000000001").data());
    // Copied before any keystream is drawn, so both contexts start at the same counter.
    b = a;
    uint8_t ka[80], kb[80];
    aes_ctr_ctx_keystream_blocks(&a, ka, 2);
    // Written at byte 32, after two blocks. It matches the single call only if the first call
    // advanced the counter by exactly 2.
    aes_ctr_ctx_keystream_blocks(&a, ka + 32, 3);
    aes_ctr_ctx_keystream_blocks(&b, kb, 5);
    EXPECT_EQ(memcmp(ka, kb, 80), 0);
}

TARN_TEST_EACH_TIER(AesModes, CbcContextRules, aes_tiers(), t)
{
    const bytes key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
    const bytes iv = unhex("000102030405060708090a0b0c0d0e0f");
    bytes msg(16 * 40);
    for (size_t i = 0; i < msg.size(); i++)
        msg[i] = uint8_t(i * 11);
    force_aes guard(t.tier);
    SCOPED_TRACE(t.name());
    aes_cbc_context bulk, single;
    aes128_cbc_init_encrypt(&bulk, key.data(), iv.data());
    aes128_cbc_init_encrypt(&single, key.data(), iv.data());
    bytes a(msg.size()), b(msg.size());
    aes_cbc_encrypt(&bulk, msg.data(), a.data(), 40);
    for (size_t i = 0; i < 40; i++)
        aes_cbc_encrypt_block(&single, msg.data() + 16 * i, b.data() + 16 * i);
    EXPECT_EQ(a, b);
    EXPECT_EQ(memcmp(bulk.iv, single.iv, 16), 0);
    // After encryption the chaining block is the last ciphertext block, which is what lets a later
    // call continue the same message.
    EXPECT_EQ(memcmp(bulk.iv, a.data() + a.size() - 16, 16), 0);
    // Decryption in place and block by block; iv ends as the last ciphertext block.
    aes_cbc_context d, d1;
    aes128_cbc_init_decrypt(&d, key.data(), iv.data());
    aes128_cbc_init_decrypt(&d1, key.data(), iv.data());
    bytes inplace = a;
    // Each ciphertext block is also needed to decrypt the block after it, so working in place
    // succeeds only if it is read before the plaintext overwrites it.
    aes_cbc_decrypt(&d, inplace.data(), inplace.data(), 40);
    EXPECT_EQ(inplace, msg);
    // Compared with a, since inplace now holds plaintext.
    EXPECT_EQ(memcmp(d.iv, a.data() + a.size() - 16, 16), 0);
    for (size_t i = 0; i < 40; i++)
        aes_cbc_decrypt_block(&d1, a.data() + 16 * i, b.data() + 16 * i);
    EXPECT_EQ(b, msg);
    // A new IV chains from the old key.
    aes_cbc_set_iv(&bulk, iv.data());
    // The bulk context has already chained through 40 blocks. Matching the first block of a shows
    // that set_iv replaced the chaining block and left the key schedule usable.
    aes_cbc_encrypt(&bulk, msg.data(), b.data(), 1);
    EXPECT_EQ(memcmp(a.data(), b.data(), 16), 0);
    // Wipes clear both directions and keep the chaining block.
    uint8_t saved[16];
    memcpy(saved, d.iv, 16);
    aes_cbc_wipe(&d);
    EXPECT_TRUE(std::all_of(d.schedule.round_keys, d.schedule.round_keys + 480,
                            [](uint8_t x) { return x == 0; }));
    EXPECT_EQ(memcmp(d.iv, saved, 16), 0);
    aes_key_schedule ks;
    aes128_set_decrypt_key(&ks, key.data());
    aes_ecb_wipe(&ks);
    EXPECT_TRUE(std::all_of(ks.round_keys, ks.round_keys + 480, [](uint8_t x) { return x == 0; }));
    // The wipe clears the round keys but not the round count, which is 10 for AES-128.
    EXPECT_EQ(ks.rounds, 10u);
}

TARN_TEST_EACH_TIER(AesModes, CfbAndOfbContextRules, aes_tiers(), t)
{
    const bytes key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
    const bytes iv = unhex("000102030405060708090a0b0c0d0e0f");
    force_aes guard(t.tier);
    SCOPED_TRACE(t.name());
    aes_key_schedule ks;
    aes128_set_encrypt_key(&ks, key.data());
    uint8_t eiv[16];
    aes_encrypt_block(&ks, iv.data(), eiv);

    aes_cfb_context c;
    aes128_cfb_init(&c, key.data(), iv.data());
    // CFB setup already encrypts the IV, so the context starts with a full block of keystream and
    // 16 bytes left.
    EXPECT_EQ(hex(c.feedback, 16), hex(eiv, 16));
    EXPECT_EQ(c.keystream_left, 16u);
    uint8_t msg[20] = {0}, out[20];
    aes_cfb_encrypt(&c, msg, out, 20);
    // The first 16 bytes use up the block made at setup; the other 4 come from a second one,
    // leaving 12.
    EXPECT_EQ(c.keystream_left, 12u);
    // Four ciphertext bytes, then twelve keystream bytes of E(first ciphertext block).
    uint8_t next[16];
    aes_encrypt_block(&ks, out, next);
    EXPECT_EQ(hex(c.feedback, 4), hex(out + 16, 4));
    EXPECT_EQ(hex(c.feedback + 4, 12), hex(next + 4, 12));
    uint8_t fb[16];
    memcpy(fb, c.feedback, 16);
    aes_cfb_wipe(&c);
    EXPECT_EQ(memcmp(c.feedback, fb, 16), 0);
    EXPECT_TRUE(std::all_of(c.schedule.round_keys, c.schedule.round_keys + 480,
                            [](uint8_t x) { return x == 0; }));

    aes_ofb_context o;
    aes128_ofb_init(&o, key.data(), iv.data());
    // Unlike CFB, OFB setup stores the IV as it is and produces no keystream until the first call,
    // hence 0 bytes left.
    EXPECT_EQ(hex(o.feedback, 16), hex(iv));
    EXPECT_EQ(o.keystream_left, 0u);
    aes_ofb_crypt(&o, msg, out, 3);
    EXPECT_EQ(o.keystream_left, 13u);
    aes_ofb_next_block(&o, next);
    // The first OFB block is E(IV), of which three bytes were used, so the next block is E(E(IV)).
    aes_encrypt_block(&ks, eiv, fb);
    EXPECT_EQ(hex(next, 16), hex(fb, 16));  // the buffered bytes are skipped
    // The 13 buffered bytes are given up, unlike aes_ctr_next_block, which leaves its buffer in
    // place.
    EXPECT_EQ(o.keystream_left, 0u);
}

// ---- differential test against OpenSSL's EVP ----

const EVP_CIPHER* evp_cipher(mode m, size_t key_bytes)
{
    // Sizes other than 16 and 24 map to AES-256, as in the init helpers above, so both sides of
    // the comparison pick the same key size.
    switch (m) {
    case mode::ecb: return key_bytes == 16 ? EVP_aes_128_ecb() : key_bytes == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    case mode::cbc: return key_bytes == 16 ? EVP_aes_128_cbc() : key_bytes == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    case mode::cfb: return key_bytes == 16 ? EVP_aes_128_cfb128() : key_bytes == 24 ? EVP_aes_192_cfb128() : EVP_aes_256_cfb128();
    case mode::ofb: return key_bytes == 16 ? EVP_aes_128_ofb() : key_bytes == 24 ? EVP_aes_192_ofb() : EVP_aes_256_ofb();
    default: return key_bytes == 16 ? EVP_aes_128_ctr() : key_bytes == 24 ? EVP_aes_192_ctr() : EVP_aes_256_ctr();
    }
}

bytes openssl_encrypt(mode m, const bytes& key, const bytes& iv, const bytes& in)
{
    // The deleter frees the context when the function returns.
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> c(
        TARN_ORACLE_PTR(EVP_CIPHER_CTX_new()), EVP_CIPHER_CTX_free);
    TARN_ORACLE_OK(EVP_EncryptInit_ex(c.get(), evp_cipher(m, key.size()), nullptr, key.data(),
                                      m == mode::ecb ? nullptr : iv.data()));
    // EVP pads ECB and CBC by default, which would add a 16-byte block to input that is already
    // whole blocks. With padding off, the output length equals the input length in every mode.
    TARN_ORACLE_OK(EVP_CIPHER_CTX_set_padding(c.get(), 0));
    // One spare block, as EVP asks for room beyond the input length; the final resize drops it.
    bytes out(in.size() + 16);
    int n = 0, f = 0;
    TARN_ORACLE_OK(EVP_EncryptUpdate(c.get(), out.data(), &n, tarn_test::oracle_in(in), int(in.size())));
    TARN_ORACLE_OK(EVP_EncryptFinal_ex(c.get(), out.data() + n, &f));
    tarn_test::oracle_require(size_t(n + f) == in.size(), "EVP cipher output length");
    out.resize(size_t(n + f));
    return out;
}

TARN_TEST_EACH_TIER(AesModes, DifferentialAgainstOpenSsl, aes_tiers(), t)
{
    // A fixed seed gives every tier the same messages and makes a failure repeatable. Adding or
    // removing a draw changes all the cases after it.
    std::mt19937 rng(20261214);
    force_aes guard(t.tier);
    for (mode m : {mode::ecb, mode::cbc, mode::cfb, mode::ofb, mode::ctr}) {
        for (size_t key_bytes : {16, 24, 32}) {
            for (int trial = 0; trial < 12; trial++) {
                bytes key(key_bytes), iv(16);
                for (auto& b : key)
                    b = uint8_t(rng());
                for (auto& b : iv)
                    b = uint8_t(rng());
                // Trials 0, 3, 6 and 9 start with a low half of all ones, so the second block
                // already needs the carry. Random IVs would practically never reach it.
                if (m == mode::ctr && trial % 3 == 0)
                    memset(iv.data() + 8, 0xFF, 8);  // the carry into the high half
                bool blocks = m == mode::ecb || m == mode::cbc;
                // Lengths run from 0 to 699. The block modes round down, so 699 becomes 688.
                size_t len = rng() % 700;
                if (blocks)
                    len -= len % 16;
                bytes msg(len);
                for (auto& b : msg)
                    b = uint8_t(rng());
                // Random pieces (whole blocks for ECB and CBC).
                std::vector<size_t> pieces;
                // Nothing is added for an empty message, and run_mode then makes its single call
                // of length 0.
                for (size_t left = len; left > 0;) {
                    size_t p = rng() % 100 + 1;
                    // Gives 1 to 6 blocks, 16 to 96 bytes. Capping at what is left keeps whole
                    // blocks, because len is already a multiple of 16 in these modes.
                    if (blocks)
                        p = (p % 6 + 1) * 16;
                    p = std::min(p, left);
                    pieces.push_back(p);
                    left -= p;
                }
                SCOPED_TRACE(std::string(t.name()) + " mode " + std::to_string(int(m)) +
                             " key " + std::to_string(key_bytes) + " len " +
                             std::to_string(len));
                bytes ref = openssl_encrypt(m, key, iv, msg);
                EXPECT_EQ(hex(run_mode(m, true, key, iv, msg, pieces)), hex(ref));
                // Decrypts OpenSSL's ciphertext, so this direction is tested even where encryption
                // went wrong.
                EXPECT_EQ(hex(run_mode(m, false, key, iv, ref, pieces)), hex(msg));
            }
        }
    }
}

}  // namespace
