// RSA encryption: PKCS #1 v1.5 and OAEP against OpenSSL and Python's
// cryptography both ways, the padding edge cases, the blinding storage of
// decryption, the key layer's encrypt/decrypt entry points and the RSA-2048
// padded operation against its Python model.
#include "tests/pkey/openssl_evp.h"
#include "tests/pkey/pkey_util.h"

#include <cerrno>
#include <cstring>
#include <functional>

using namespace pkey_test;

namespace {

constexpr int32_t SHA1 = 9;
constexpr int32_t SHA256 = 11;

// Imports without the key check and gives a null key on failure, so callers assert the result
// before using it.
private_key load_private(const std::string& path)
{
    return private_key(pkey_private_from_file(path.c_str(), false));
}

// A two-prime key of the given primes (decimal), e = 65537.
private_key key_of_primes(const char* p, const char* q)
{
    // The script prints the DER as hex. This route supplies the 80-bit and 81-bit moduli that the
    // PKCS #1 v1.5 size limits need.
    std::string out = run_command(python() + " " TARN_SOURCE_DIR "/tests/gen/rsa_keys.py primes 65537 " +
                                  p + " " + q);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    bytes der = tarn_test::unhex(out);
    return private_key(pkey_private_from_memory(der.data(), uint32_t(der.size()), false));
}

// One padding written three ways: for the key layer, for OpenSSL and for Python. The three must
// describe the same hash, MGF1 hash and label, or the cross-decryptions fail.
struct scheme {
    const char* name;
    pkey_encrypt_params params;
    evp_oracle::options openssl_options;  // as openssl pkeyutl -pkeyopt takes them
    std::string python_padding;
};

// The params of the labelled schemes hold a raw pointer into this string, so it has to outlive
// every vector that schemes() returns; a local there would dangle.
const std::string label_text = "tarn label";

std::vector<scheme> schemes()
{
    auto label = reinterpret_cast<const uint8_t*>(label_text.data());
    uint32_t n = uint32_t(label_text.size());
    // OpenSSL's option takes the label as hex digits, whereas the Python expression splices the
    // text into a b'...' literal. A quote or backslash in the label would therefore break or
    // change only the Python side.
    std::string hex_label = tarn_test::hex(bytes(label, label + n));
    auto oaep = [](const char* md, const std::string& label_hex = "") {
        evp_oracle::options o = {"rsa_padding_mode:oaep", std::string("rsa_oaep_md:") + md,
                                 std::string("rsa_mgf1_md:") + md};
        if (!label_hex.empty())
            o.push_back("rsa_oaep_label:" + label_hex);
        return o;
    };
    auto py = [](const char* md, const std::string& lab) {
        return std::string("padding.OAEP(mgf=padding.MGF1(hashes.") + md + "()), algorithm=hashes." +
               md + "(), label=" + lab + ")";
    };
    return {
        {"PKCS #1 v1.5", {PKEY_ENCRYPT_PKCS1, 0, 0, nullptr, 0}, {"rsa_padding_mode:pkcs1"},
         "padding.PKCS1v15()"},
        {"OAEP SHA-1", {PKEY_ENCRYPT_OAEP, SHA1, SHA1, nullptr, 0}, oaep("sha1"), py("SHA1", "None")},
        {"OAEP SHA-1 label", {PKEY_ENCRYPT_OAEP, SHA1, SHA1, label, n},
         oaep("sha1", hex_label), py("SHA1", "b'" + label_text + "'")},
        {"OAEP SHA-256", {PKEY_ENCRYPT_OAEP, SHA256, SHA256, nullptr, 0}, oaep("sha256"),
         py("SHA256", "None")},
        {"OAEP SHA-256 label", {PKEY_ENCRYPT_OAEP, SHA256, SHA256, label, n},
         oaep("sha256", hex_label), py("SHA256", "b'" + label_text + "'")},
    };
}

// The 2048-bit key that openssl made for these tests.
const std::string& key_base()
{
    // The static local delays the openssl run until a test first asks for the key, and later calls
    // reuse the same path.
    static const std::string base = openssl_key("enc2048", "2048");
    return base;
}

TEST(RsaEncryption, OpenSslCiphertextsDecrypt)
{
    PKEY_NEED_OPENSSL();
    const std::string& base = key_base();
    private_key key = load_private(base + ".pem");
    ASSERT_TRUE(key);
    const std::string message = "a message for RSA encryption";
    const evp_oracle::evp_key their_pub = evp_oracle::read_key(base + ".pub.pem", true);
    for (const scheme& s : schemes()) {
        // Both paddings are randomised, so the second round decrypts a different ciphertext of the
        // same message.
        for (int round = 0; round < 2; round++) {
            const std::string ct = evp_oracle::encrypt(their_pub.get(), message, s.openssl_options);
            secret m(pkey_decrypt(key.get(), &s.params, ct.data(), uint32_t(ct.size()), nullptr));
            ASSERT_TRUE(m) << s.name;
            EXPECT_EQ(str(m.get()), message) << s.name;
        }
    }
}

TEST(RsaEncryption, OurCiphertextsDecryptWithOpenSslAndPython)
{
    PKEY_NEED_OPENSSL();
    const std::string& base = key_base();
    const std::string message = "ours, read by the oracles";
    public_key key(pkey_public_from_file((base + ".pub.pem").c_str(), false));
    ASSERT_TRUE(key);
    const evp_oracle::evp_key their_key = evp_oracle::read_key(base + ".pem");
    // Python's cryptography decrypts every scheme's ciphertext in one process,
    // a line (the plaintext in hex) each.
    const std::vector<scheme> all = schemes();
    // Both strings grow by one entry per scheme in the same pass, so the n-th padding belongs to
    // the n-th path when the script zips them.
    std::string paddings, paths;
    for (size_t i = 0; i < all.size(); i++) {
        const scheme& s = all[i];
        buffer ct(pkey_encrypt(key.get(), &s.params, message.data(), uint32_t(message.size())));
        ASSERT_TRUE(ct) << s.name;
        // The ciphertext has the length of the modulus, 2048 / 8 = 256, whatever the message
        // length.
        ASSERT_EQ(ct->length, 256u);
        EXPECT_EQ(evp_oracle::decrypt(their_key.get(), str(ct.get()), s.openssl_options), message)
            << s.name;
        paddings += s.python_padding + ", ";
        paths += " '" + write_file("enc-ours-" + std::to_string(i) + ".bin", str(ct.get())) + "'";
    }
    // argv[1] is the private key and the remaining arguments are the ciphertext files. Each
    // plaintext is printed as hex so that it takes exactly one line.
    std::string script = write_file(
        "enc-decrypt.py",
        "import sys\n"
        "from cryptography.hazmat.primitives import hashes, serialization\n"
        "from cryptography.hazmat.primitives.asymmetric import padding\n"
        "key = serialization.load_pem_private_key(open(sys.argv[1], 'rb').read(), None)\n"
        "for pad, path in zip([" + paddings + "], sys.argv[2:]):\n"
        "    print(key.decrypt(open(path, 'rb').read(), pad).hex())\n");
    const std::vector<std::string> plain = tarn_test::oracle_lines(
        run_command(python() + " '" + script + "' '" + base + ".pem'" + paths));
    // A decryption that throws ends the script early and leaves fewer lines. This has to stop the
    // test before the loop indexes `plain`.
    ASSERT_EQ(plain.size(), all.size());
    for (size_t i = 0; i < all.size(); i++)
        EXPECT_EQ(plain[i], tarn_test::hex(message.data(), message.size())) << all[i].name;
}

// Encrypts a hand-made k-byte block with the raw public operation.
bytes raw_encrypt(const rsa_key* key, const bytes& block)
{
    // The block must be k octets long and, read as a big-endian number, below n; no padding is
    // added or checked here, which is what lets the tests encrypt malformed blocks.
    bytes c(rsa_bytes(key));
    EXPECT_TRUE(rsa_encrypt_raw(c.data(), block.data(), key));
    return c;
}

// 00 02, ps_len nonzero octets, then 00 and the message (ps_len + 3 +
// message length = k), or no separator at all.
bytes pkcs1_block(uint32_t k, uint32_t ps_len, const bytes& message, bool separator = true)
{
    // The 0x5A fill is nonzero, so the only zero after the first octet is the separator written
    // below, unless the message brings its own. With k = 256 and ps_len = 8 the separator is at
    // index 10 and 245 message octets start at index 11. Nothing checks the lengths: a longer
    // message would be copied past the end, and a shorter one would leave 0x5A octets that count
    // as message.
    bytes b(k, 0x5A);
    b[0] = 0x00;
    b[1] = 0x02;
    if (separator) {
        b[2 + ps_len] = 0x00;
        std::copy(message.begin(), message.end(), b.begin() + 3 + ps_len);
    }
    return b;
}

// The four things a decryption reports, captured together so that expect_invalid can hold every
// kind of failure to the same result.
struct encrypt_outcome {
    bool ok;
    int err;
    uint32_t length;
    bytes out;
};

// A PKCS #1 v1.5 decryption into a buffer of k - 11 octets pre-filled with
// 0xEE, and one octet past it that must stay.
encrypt_outcome pkcs1_decrypt(const rsa_key* key, const bytes& c, rsa_blinding* blinding = nullptr)
{
    // k - 11 is the longest message PKCS #1 v1.5 allows: 00, 02, at least eight octets of PS and
    // the 00 separator take the other eleven. For k = 256 that is 245. The key must have at least
    // 11 octets, or the subtraction wraps.
    const uint32_t copy = rsa_bytes(key) - 11;
    bytes out(copy + 1, 0xEE);
    encrypt_outcome r{};
    errno = 0;
    // A value no real length reaches here, so a length of 0 after a refusal proves that the call
    // wrote it.
    r.length = 0xDEAD;
    r.ok = rsa_pkcs1_v15_decrypt(out.data(), c.data(), &r.length, key, blinding);
    // Saved before the check below, which may itself change errno.
    r.err = errno;
    EXPECT_EQ(out[copy], 0xEE) << "written past the copy length";
    out.resize(copy);
    r.out = out;
    return r;
}

// Bad padding and an out-of-range ciphertext must look alike: false, EINVAL, length 0 and a copy
// area of zeros. Since pkcs1_decrypt fills that area with 0xEE, an untouched buffer fails as well.
void expect_invalid(const encrypt_outcome& r, const char* what)
{
    EXPECT_FALSE(r.ok) << what;
    EXPECT_EQ(r.err, EINVAL) << what;
    EXPECT_EQ(r.length, 0u) << what;
    EXPECT_EQ(r.out, bytes(r.out.size(), 0)) << what << ": output not zeroed";
}

TEST(RsaEncryption, EdgeCases)
{
    PKEY_NEED_OPENSSL();
    // The first prime is just above 2^40. The others are about 0.75 * 2^40 and 1.5 * 2^40, so the
    // products are near 0.75 * 2^80 and 1.5 * 2^80: 80 and 81 bits, or 10 and 11 octets. That is
    // one octet too few for PKCS #1 v1.5, and exactly enough for an empty message.
    private_key k80 = key_of_primes("1099511640127", "824633721883");
    private_key k81 = key_of_primes("1099511640127", "1649267442673");
    private_key k512 = load_private(openssl_key("enc512", "512") + ".pem");
    private_key k2048 = load_private(openssl_key("enc2048", "2048") + ".pem");
    ASSERT_TRUE(k80 && k81 && k512 && k2048);
    ASSERT_EQ(pkey_bits(k80.get()), 80u);
    ASSERT_EQ(pkey_bits(k81.get()), 81u);
    const rsa_key* r80 = rsa_of(k80.get());
    const rsa_key* r81 = rsa_of(k81.get());
    const rsa_key* r512 = rsa_of(k512.get());
    const rsa_key* r2048 = rsa_of(k2048.get());
    const uint8_t msg[256] = {1, 2, 3};
    uint8_t c[256], out[256];
    uint32_t length = 7;
    const bytes hello = {'h', 'e', 'l', 'l', 'o'};
    const uint32_t k = 256;

    // The lambdas capture by reference and share `c`, `out` and `length`, so a row sets up the
    // values it depends on. An ASSERT inside a lambda returns from that lambda alone, and the
    // remaining rows still run.
    const struct {
        const char* what;
        std::function<void()> check;
    } rows[] = {
        {"PKCS #1 v1.5, 80-bit modulus: refused", [&] {
             errno = 0;
             EXPECT_FALSE(rsa_pkcs1_v15_encrypt(c, msg, 0, r80));
             EXPECT_EQ(errno, EINVAL);
             errno = 0;
             EXPECT_FALSE(rsa_pkcs1_v15_decrypt(out, c, &length, r80, nullptr));
             EXPECT_EQ(errno, EINVAL);
             EXPECT_EQ(length, 0u);
         }},
        {"PKCS #1 v1.5, 81-bit modulus: only the empty message", [&] {
             // With k = 11 the block is 00 02, eight octets of PS and the separator, which leaves
             // 11 - 11 = 0 octets of message.
             ASSERT_TRUE(rsa_pkcs1_v15_encrypt(c, msg, 0, r81));
             length = 7;
             EXPECT_TRUE(rsa_pkcs1_v15_decrypt(out, c, &length, r81, nullptr));
             EXPECT_EQ(length, 0u);
             errno = 0;
             EXPECT_FALSE(rsa_pkcs1_v15_encrypt(c, msg, 1, r81));
             EXPECT_EQ(errno, EINVAL);
         }},
        {"7 octets of PS: invalid", [&] {
             // 2 + 7 + 1 + 246 = 256, so the block is well formed except that PS is one octet
             // short of the minimum of eight.
             expect_invalid(pkcs1_decrypt(r2048, raw_encrypt(r2048, pkcs1_block(k, 7, bytes(k - 10, 0x41)))),
                            "PS 7");
         }},
        {"8 octets of PS: valid", [&] {
             // The separator at index 10 is the earliest valid one, and the 245-octet message
             // fills the whole copy.
             encrypt_outcome r = pkcs1_decrypt(r2048, raw_encrypt(r2048, pkcs1_block(k, 8, bytes(k - 11, 0x41))));
             EXPECT_TRUE(r.ok);
             EXPECT_EQ(r.length, k - 11);
             EXPECT_EQ(r.out, bytes(k - 11, 0x41));
         }},
        {"no zero separator: invalid, k - 11 zero octets", [&] {
             expect_invalid(pkcs1_decrypt(r2048, raw_encrypt(r2048, pkcs1_block(k, 0, {}, false))),
                            "no separator");
         }},
        {"first octet not 00, second not 02: invalid", [&] {
             bytes b = pkcs1_block(k, 20, hello);
             // A 2048-bit n has a top octet of at least 0x80, so a block starting with 01 is still
             // below n and the refusal comes from the padding. The octet is set back to 00 before
             // the second one is changed, so each case has a single fault.
             b[0] = 0x01;
             b[1] = 0x02;
             expect_invalid(pkcs1_decrypt(r2048, raw_encrypt(r2048, b)), "first octet");
             b[0] = 0x00;
             b[1] = 0x01;
             expect_invalid(pkcs1_decrypt(r2048, raw_encrypt(r2048, b)), "second octet");
         }},
        {"short message: zeros after it in the copy", [&] {
             // PS is 248 octets, the separator sits at index 250 and the message at 251 to 255.
             // The copy must hold those five octets followed by 240 zeros.
             encrypt_outcome r = pkcs1_decrypt(r2048, raw_encrypt(r2048, pkcs1_block(k, k - 3 - 5, hello)));
             EXPECT_TRUE(r.ok);
             EXPECT_EQ(r.length, 5u);
             bytes want(k - 11, 0);
             std::copy(hello.begin(), hello.end(), want.begin());
             EXPECT_EQ(r.out, want);
         }},
        {"ciphertext not below n: EINVAL, zeroed copy", [&] {
             // All 0xFF octets are 2^2048 - 1, which no 2048-bit modulus exceeds.
             expect_invalid(pkcs1_decrypt(r2048, bytes(k, 0xFF)), "c >= n");
         }},
        {"OAEP SHA-256 with a 512-bit key: refused", [&] {
             // OAEP needs k >= 2 * hash + 2, and 2 * 32 + 2 = 66 is more than the 64 octets of
             // this key, so even an empty message is refused. With SHA-1 the same key has room for
             // 64 - 42 = 22 octets.
             errno = 0;
             EXPECT_FALSE(rsa_oaep_encrypt(c, msg, 0, r512, SHA256, SHA256, nullptr, 0));
             EXPECT_EQ(errno, EINVAL);
             errno = 0;
             length = 7;
             EXPECT_FALSE(rsa_oaep_decrypt(out, c, &length, r512, nullptr, SHA256, SHA256, nullptr, 0));
             EXPECT_EQ(errno, EINVAL);
             EXPECT_EQ(length, 0u);
             // SHA-1 fits: 64 >= 2 * 20 + 2.
             EXPECT_TRUE(rsa_oaep_encrypt(c, msg, 22, r512, SHA1, SHA1, nullptr, 0));
         }},
        {"OAEP hash ids outside 7..33: refused", [&] {
             // 6 and 34 are the nearest ids outside the range. Encryption is tried with the bad id
             // as the label hash and as the MGF1 hash, since either could go unchecked alone.
             for (int32_t id : {-1, 0, 6, 34}) {
                 errno = 0;
                 EXPECT_FALSE(rsa_oaep_encrypt(c, msg, 1, r2048, id, SHA1, nullptr, 0)) << id;
                 EXPECT_EQ(errno, EINVAL) << id;
                 errno = 0;
                 EXPECT_FALSE(rsa_oaep_encrypt(c, msg, 1, r2048, SHA1, id, nullptr, 0)) << id;
                 EXPECT_EQ(errno, EINVAL) << id;
                 errno = 0;
                 EXPECT_FALSE(rsa_oaep_decrypt(out, c, &length, r2048, nullptr, id, SHA1, nullptr, 0)) << id;
                 EXPECT_EQ(errno, EINVAL) << id;
             }
         }},
        {"OAEP with another label: invalid, zeroed copy", [&] {
             const uint8_t label[3] = {'a', 'b', 'c'};
             ASSERT_TRUE(rsa_oaep_encrypt(c, hello.data(), 5, r2048, SHA256, SHA256, label, 3));
             // SHA-256 OAEP copies k - 66 = 190 octets, so a refusal must zero out[0] to out[189]
             // and leave out[190] at 0xEE. Passing length 2 turns the label "abc" into "ab", and
             // the last decryption shows that the ciphertext itself was good.
             memset(out, 0xEE, sizeof out);
             length = 7;
             errno = 0;
             EXPECT_FALSE(rsa_oaep_decrypt(out, c, &length, r2048, nullptr, SHA256, SHA256, label, 2));
             EXPECT_EQ(errno, EINVAL);
             EXPECT_EQ(length, 0u);
             EXPECT_EQ(bytes(out, out + k - 66), bytes(k - 66, 0));
             EXPECT_EQ(out[k - 66], 0xEE);
             EXPECT_TRUE(rsa_oaep_decrypt(out, c, &length, r2048, nullptr, SHA256, SHA256, label, 3));
             EXPECT_EQ(bytes(out, out + length), hello);
         }},
        {"OAEP empty label: the hash of the empty string, null or not", [&] {
             // A valid pointer with length 0, used against a ciphertext made with a null label:
             // only the length decides that the label is empty.
             const uint8_t empty[1] = {0};
             ASSERT_TRUE(rsa_oaep_encrypt(c, hello.data(), 5, r2048, SHA1, SHA1, nullptr, 0));
             EXPECT_TRUE(rsa_oaep_decrypt(out, c, &length, r2048, nullptr, SHA1, SHA1, empty, 0));
             EXPECT_EQ(bytes(out, out + length), hello);
         }},
        {"maximum-length messages round-trip; one more octet is refused", [&] {
             bytes m(k, 0x99);
             ASSERT_TRUE(rsa_pkcs1_v15_encrypt(c, m.data(), k - 11, r2048));
             EXPECT_TRUE(rsa_pkcs1_v15_decrypt(out, c, &length, r2048, nullptr));
             EXPECT_EQ(length, k - 11);
             EXPECT_EQ(bytes(out, out + length), bytes(k - 11, 0x99));
             errno = 0;
             EXPECT_FALSE(rsa_pkcs1_v15_encrypt(c, m.data(), k - 10, r2048));
             EXPECT_EQ(errno, EINVAL);
             // The hashes differ to show which one sets the limit. It is the label hash: 256 - 2 *
             // 32 - 2 = 190 octets fit, although MGF1 uses the shorter SHA-1, and 191 are refused.
             ASSERT_TRUE(rsa_oaep_encrypt(c, m.data(), k - 66, r2048, SHA256, SHA1, nullptr, 0));
             EXPECT_TRUE(rsa_oaep_decrypt(out, c, &length, r2048, nullptr, SHA256, SHA1, nullptr, 0));
             EXPECT_EQ(length, k - 66);
             EXPECT_EQ(bytes(out, out + length), bytes(k - 66, 0x99));
             errno = 0;
             EXPECT_FALSE(rsa_oaep_encrypt(c, m.data(), k - 65, r2048, SHA256, SHA1, nullptr, 0));
             EXPECT_EQ(errno, EINVAL);
         }},
        {"PS holds no zero octet", [&] {
             // An empty message gives the longest PS, 253 octets at indexes 2 to 254. Twenty
             // rounds look at 5060 random octets; if zeros were not excluded, about 20 of them
             // would be zero.
             for (int i = 0; i < 20; i++) {
                 ASSERT_TRUE(rsa_pkcs1_v15_encrypt(c, msg, 0, r2048));
                 bytes block(k);
                 // The raw private operation returns the whole padded block, which the padded
                 // decryption would strip.
                 ASSERT_TRUE(rsa_private_op_unblinded(block.data(), c, r2048));
                 EXPECT_EQ(block[0], 0);
                 EXPECT_EQ(block[1], 2);
                 for (uint32_t j = 2; j < k - 1; j++)
                     ASSERT_NE(block[j], 0) << j;
                 EXPECT_EQ(block[k - 1], 0);
             }
         }},
        {"blinding: results equal unblinded ones, a fresh r on the 33rd use", [&] {
             // The record starts empty and the first decryption allocates it: nw limbs for each
             // half of the pair, then one limb for the count of uses left. For 2048 bits nw is 64,
             // so the size is 8 * 64 + 4 = 516 bytes.
             const uint32_t nw = r2048->n.words;
             rsa_blinding b{nullptr, 0};
             bytes m(100, 0x42);
             ASSERT_TRUE(rsa_pkcs1_v15_encrypt(c, m.data(), 100, r2048));
             std::vector<uint32_t> squared;
             for (int use = 1; use <= 33; use++) {
                 memset(out, 0, sizeof out);
                 ASSERT_TRUE(rsa_pkcs1_v15_decrypt(out, c, &length, r2048, &b)) << use;
                 EXPECT_EQ(bytes(out, out + length), m) << use;
                 ASSERT_EQ(b.size, 8 * nw + 4);
                 // 32 uses per pair: the count runs down to 0, then a new pair.
                 EXPECT_EQ(b.values[2 * nw], use <= 32 ? 32u - use : 31u) << use;
                 if (use == 32) {
                     // What the 33rd use would leave without a fresh r.
                     squared.assign(b.values, b.values + 2 * nw);
                     std::vector<mp_limb> mont(2 * nw + 2);
                     mp_mont_sqr_inplace(squared.data(), &r2048->n, mont.data());
                     mp_mont_sqr_inplace(squared.data() + nw, &r2048->n, mont.data());
                 }
             }
             // The count alone cannot prove a fresh r, because resetting it while merely squaring
             // the old pair would also leave 31. Comparing the pair with its predicted square
             // tells the two apart.
             EXPECT_NE(std::vector<uint32_t>(b.values, b.values + 2 * nw), squared);
             // The decryption allocated these limbs but the holder of the record owns them, and
             // must wipe and free them.
             mem_wipe(b.values, b.size);
             free(b.values);
         }},
        {"blinding: a record of the wrong size is EINVAL", [&] {
             const uint32_t nw = r2048->n.words;
             // With nw = 64 the sizes are 512, which lacks the count, 520, which is one limb too
             // long, and 8. A filled record is taken only at exactly 516 bytes; a refused one
             // stays with the caller, who frees it.
             for (uint32_t size : {8 * nw, 8 * nw + 8, 8u}) {
                 rsa_blinding wrong{static_cast<uint32_t*>(calloc(1, size)), size};
                 ASSERT_TRUE(rsa_pkcs1_v15_encrypt(c, msg, 3, r2048));
                 errno = 0;
                 length = 7;
                 EXPECT_FALSE(rsa_pkcs1_v15_decrypt(out, c, &length, r2048, &wrong)) << size;
                 EXPECT_EQ(errno, EINVAL) << size;
                 EXPECT_EQ(length, 0u);
                 free(wrong.values);
             }
         }},
        {"the key layer: decryption needs the modulus length and a private RSA key", [&] {
             pkey_encrypt_params p{PKEY_ENCRYPT_PKCS1, 0, 0, nullptr, 0};
             buffer ct(pkey_encrypt(k2048.get(), &p, msg, 3));
             ASSERT_TRUE(ct);
             errno = 0;
             // The buffer really holds k octets, so only the stated length is wrong.
             EXPECT_EQ(pkey_decrypt(k2048.get(), &p, ct->data, k - 1, nullptr), nullptr);
             EXPECT_EQ(errno, EINVAL);
             errno = 0;
             EXPECT_EQ(pkey_decrypt(k2048.get(), nullptr, ct->data, k, nullptr), nullptr);
             EXPECT_EQ(errno, EINVAL);
             public_key pub(pkey_public_from_file((openssl_key("enc2048", "2048") + ".pub.pem").c_str(), false));
             ASSERT_TRUE(pub);
             errno = 0;
             EXPECT_EQ(pkey_decrypt(pub.get(), &p, ct->data, k, nullptr), nullptr);
             EXPECT_EQ(errno, EINVAL);
             // Encryption works on the public key.
             EXPECT_TRUE(buffer(pkey_encrypt(pub.get(), &p, msg, 3)));
             errno = 0;
             EXPECT_EQ(pkey_encrypt(k2048.get(), &p, msg, k - 10), nullptr);
             EXPECT_EQ(errno, EINVAL);
             // Hash id 3 is below the range 7..33; the key layer must pass on the refusal in both
             // directions.
             pkey_encrypt_params bad{PKEY_ENCRYPT_OAEP, 3, SHA1, nullptr, 0};
             errno = 0;
             EXPECT_EQ(pkey_encrypt(k2048.get(), &bad, msg, 3), nullptr);
             EXPECT_EQ(errno, EINVAL);
             errno = 0;
             EXPECT_EQ(pkey_decrypt(k2048.get(), &bad, ct->data, k, nullptr), nullptr);
             EXPECT_EQ(errno, EINVAL);
             // The same key and ciphertext decrypt at the end, so the refusals above came from the
             // one argument each of them changed.
             secret m(pkey_decrypt(k2048.get(), &p, ct->data, k, nullptr));
             ASSERT_TRUE(m);
             EXPECT_EQ(bytes(m->data, m->data + m->length), bytes(msg, msg + 3));
         }},
        {"the key layer: other key types are refused", [&] {
             // A header with a type and its method but no key material behind it: the refusal has
             // to come from the type, before any key data is read. RSA-PSS is in the list because
             // such a key is for signatures alone.
             pkey_full h{};
             pkey_encrypt_params p{PKEY_ENCRYPT_PKCS1, 0, 0, nullptr, 0};
             for (uint32_t type : {PKEY_RSA_PSS, PKEY_DSA, PKEY_EC, PKEY_X25519}) {
                 h.head.type = type;
                 h.head.method = pkey_method_of(type);
                 errno = 0;
                 EXPECT_EQ(pkey_encrypt(&h.head, &p, msg, 3), nullptr) << type;
                 EXPECT_EQ(errno, EINVAL);
                 errno = 0;
                 EXPECT_EQ(pkey_decrypt(&h.head, &p, c, k, nullptr), nullptr) << type;
                 EXPECT_EQ(errno, EINVAL);
             }
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        r.check();
    }
}

TEST(RsaEncryption, UnpadCopyRotatesEveryStart)
{
    // Every start index over a 40-octet block: the message lands at the
    // front, zeros follow it, and a 0 mask writes only zeros.
    bytes block(40);
    // Values 1 to 40 are distinct and nonzero, so a zero in the output can only be fill and every
    // other octet names the index it came from.
    for (uint32_t i = 0; i < block.size(); i++)
        block[i] = uint8_t(i + 1);
    // The range includes 40, a start just past the block, which means an empty message.
    for (uint32_t s = 0; s <= 40; s++) {
        for (uint32_t valid : {0xFFFFFFFFu, 0u}) {
            bytes b = block;
            bytes out(30, 0xEE);
            uint32_t length = 99;
            errno = 0;
            bool ok = rsa_ct_unpad_copy(out.data(), &length, b.data(), 40, 30, s, valid);
            EXPECT_EQ(ok, valid != 0);
            EXPECT_EQ(errno, valid ? 0 : EINVAL);
            // The length is that of the message, not of the copy. At s = 25 it is 15, with 26 to
            // 40 at the front and 15 zeros after them; at s = 5 it is 35, although only 30 octets
            // are copied.
            EXPECT_EQ(length, valid ? 40 - s : 0u);
            for (uint32_t i = 0; i < 30; i++) {
                uint8_t want = valid && s + i < 40 ? uint8_t(s + i + 1) : 0;
                ASSERT_EQ(out[i], want) << "s " << s << " i " << i;
            }
        }
    }
}

TEST(Rsa2048Padded, EqualsThePythonModel)
{
    PKEY_NEED_OPENSSL();
    // Ours first, then the model's answers to all of them from one process.
    std::vector<std::string> ours, model_input, what;
    for (const char* genrsa : {"2048", "-3 2048", "-primes 3 2048"}) {
        SCOPED_TRACE(genrsa);
        // Gives "padded-" for the plain key, "padded-e3" for "-3 2048" and "padded-p3" for
        // "-primes 3 2048", so the keys get separate files.
        std::string name = std::string("padded-") + (genrsa[0] == '-' ? genrsa[1] == '3' ? "e3" : "p3" : "");
        private_key key(pkey_private_from_file((openssl_key(name, genrsa) + ".pem").c_str(), false));
        ASSERT_TRUE(key);
        rsa_public_components* c = rsa_public_export_new(rsa_of(key.get()));
        ASSERT_TRUE(c);
        std::string n = tarn_test::hex(c->n, c->n_length), e = tarn_test::hex(c->e, c->e_length);
        free(c);
        // 6 and 254 are the shortest and longest lengths accepted; the refusal test takes 5 and
        // 255, just outside them.
        for (uint32_t length : {6u, 7u, 32u, 200u, 253u, 254u}) {
            bytes msg(length);
            for (uint32_t i = 0; i < length; i++)
                msg[i] = uint8_t(i * 13 + length);
            uint8_t out[256];
            ASSERT_TRUE(pkey_rsa2048_encrypt_padded(key.get(), msg.data(), length, out)) << length;
            // `ours`, `model_input` and `what` get one entry each per case, and the comparison at
            // the end pairs them with the model's answers by index.
            ours.push_back(tarn_test::hex(out, 256));
            model_input.push_back(n + " " + e + " " + tarn_test::hex(msg));
            what.push_back(std::string(genrsa) + ", length " + std::to_string(length));
            // Deterministic: the same message gives the same output.
            uint8_t again[256];
            // With no randomness in the padding, one fixed answer from the model can be compared
            // octet for octet.
            ASSERT_TRUE(pkey_rsa2048_encrypt_padded(key.get(), msg.data(), length, again));
            EXPECT_EQ(bytes(out, out + 256), bytes(again, again + 256));
        }
    }
    const std::vector<std::string> want = tarn_test::run_oracle_lines(
        python() + " " TARN_SOURCE_DIR "/tests/gen/rsa2048_padded_model.py -", model_input);
    for (size_t i = 0; i < ours.size(); i++)
        EXPECT_EQ(ours[i], want[i]) << what[i];
}

TEST(Rsa2048Padded, Refusals)
{
    PKEY_NEED_OPENSSL();
    private_key k2048(pkey_private_from_file((openssl_key("padded-", "2048") + ".pem").c_str(), false));
    private_key k3072(pkey_private_from_file((openssl_key("padded3072", "3072") + ".pem").c_str(), false));
    // A 2047-bit modulus also takes 256 octets, so a test of the byte length would let it through;
    // the size has to be compared in bits.
    private_key k2047(pkey_private_from_file((openssl_key("padded2047", "2047") + ".pem").c_str(), false));
    private_key ed(pkey_private_from_file(openssl_genpkey("ed25519", "-algorithm ED25519").c_str(), false));
    ASSERT_TRUE(k2048 && k3072 && k2047 && ed);
    const uint8_t msg[256] = {};
    uint8_t out[256];
    const struct {
        const char* what;
        const pkey* key;
        uint32_t length;
    } rows[] = {
        {"5-byte message", k2048.get(), 5},
        {"255-byte message", k2048.get(), 255},
        {"empty message", k2048.get(), 0},
        {"3072-bit key", k3072.get(), 32},
        {"2047-bit key", k2047.get(), 32},
        {"not RSA", ed.get(), 32},
    };
    // The rows for unsuitable keys use length 32, which the 2048-bit key accepts in the model
    // test, so the key is the only reason left for their refusal.
    for (const auto& r : rows) {
        errno = 0;
        EXPECT_FALSE(pkey_rsa2048_encrypt_padded(r.key, msg, r.length, out)) << r.what;
        EXPECT_EQ(errno, EINVAL) << r.what;
    }
}

}  // namespace
