// Ed25519 against independent peers: OpenSSL's command line verifies our
// signatures and signs messages we verify; Python's cryptography package
// signs the same random messages byte for byte; Ed25519 and Ed448 key files
// load through the key layer and the tool's EdDSA tokens verify with PyJWT,
// cryptography and openssl.
#include "tests/ecx/ecx_util.h"
#include "tests/support/oracle.h"
#include "tests/support/temp_dir.h"

#include "crypto/pkey/pkey.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

using tarn_test::bytes;
using tarn_test::hex;

namespace {

using tarn_test::temp_dir;

// The exit status of cmd, its output dropped.
int run(const std::string& cmd) { return tarn_test::run_command_status(cmd + " >/dev/null 2>&1").status; }

// Callers assert on this, so a missing tool fails the test instead of skipping it.
bool have_tool(const char* probe) { return run(probe) == 0; }

// A file that cannot be opened reads as empty, which the callers' size checks or comparisons then
// catch.
bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces earlier content. The stream closes on return, so a command started next sees the whole
// file.
void write_file(const std::string& path, const bytes& b)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
}

TEST(Ed25519Interop, OpenSslCommandLine)
{
    ASSERT_TRUE(have_tool("openssl version")) << "openssl is needed";
    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string key = dir.file("k.pem"), pub_pem = dir.file("pub.pem");
    // OpenSSL makes the key, so the derivation below is tested on a seed from outside.
    ASSERT_EQ(run("openssl genpkey -algorithm ed25519 -out " + key), 0);
    ASSERT_EQ(run("openssl pkey -in " + key + " -outform DER -out " + dir.file("k.der")), 0);
    ASSERT_EQ(run("openssl pkey -in " + key + " -pubout -out " + pub_pem), 0);
    ASSERT_EQ(run("openssl pkey -in " + key + " -pubout -outform DER -out " + dir.file("pub.der")), 0);
    // PKCS#8 Ed25519 (48 octets) ends with the seed, the public key DER (44) with A.
    bytes der = read_file(dir.file("k.der")), pub_der = read_file(dir.file("pub.der"));
    // The slices below count back 32 octets from the end, which is right only for these fixed
    // layouts: 48 = 16 + 32 and 44 = 12 + 32. The checks also keep the iterators in range.
    ASSERT_EQ(der.size(), 48u);
    ASSERT_EQ(pub_der.size(), 44u);
    bytes seed(der.end() - 32, der.end()), pub(pub_der.end() - 32, pub_der.end());
    uint8_t derived[32];
    ed25519_public_from_private(derived, seed.data());
    EXPECT_EQ(hex(derived, 32), hex(pub));

    // Lengths run from 1 to 3000 octets. Each round overwrites the same files.
    std::mt19937 rng(5);
    for (int i = 0; i < 6; i++) {
        // pkeyutl cannot read an empty message; TEST 1 and the Python case cover it.
        bytes msg(1 + rng() % 3000);
        for (auto& b : msg)
            b = (uint8_t)rng();
        write_file(dir.file("msg"), msg);
        bytes sig(64);
        ed25519_sign(sig.data(), seed.data(), pub.data(), msg.data(), (uint32_t)msg.size());
        write_file(dir.file("sig"), sig);
        // -rawin hands over the message itself rather than a digest. The command names the
        // signature file, not its content, so the same string is run again once that file holds
        // the corrupted signature.
        std::string verify = "openssl pkeyutl -verify -pubin -inkey " + pub_pem + " -rawin -in " +
                             dir.file("msg") + " -sigfile " + dir.file("sig");
        EXPECT_EQ(run(verify), 0) << "OpenSSL refuses our signature, message " << i;
        bytes bad = sig;
        // Octet 40 lies in S, the second half of the signature, so R is unchanged and the refusal
        // is not due to a damaged point encoding.
        bad[40] ^= 4;
        write_file(dir.file("sig"), bad);
        // A refusal for any other reason (a file it cannot read) is not this answer.
        const tarn_test::command_result refused = tarn_test::run_command_status(verify + " 2>&1");
        // Unlike run(), this call keeps the output, so both the status and the exact text can be
        // checked.
        EXPECT_EQ(refused.status, 1) << refused.out;
        EXPECT_EQ(refused.out, "Signature Verification Failure\n")
            << "OpenSSL accepts a corrupted signature";

        // The message file is still the one signed above; only the signature file was corrupted.
        ASSERT_EQ(run("openssl pkeyutl -sign -inkey " + key + " -rawin -in " + dir.file("msg") +
                      " -out " + dir.file("osig")),
                  0);
        bytes osig = read_file(dir.file("osig"));
        ASSERT_EQ(osig.size(), 64u);
        EXPECT_EQ(ed25519_verify(osig.data(), pub.data(), msg.data(), (uint32_t)msg.size()), 1);
        // Ed25519 derives its nonce from the key and the message, with no randomness, so two
        // correct signers must produce identical octets. The comparison is with sig, not the
        // altered copy.
        EXPECT_EQ(hex(osig), hex(sig)) << "deterministic signatures differ";
    }
}

TEST(Ed25519Interop, PythonCryptographyByteForByte)
{
    ASSERT_TRUE(have_tool("/usr/bin/python3 -c 'import cryptography'")) << "Python cryptography package is needed";
    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    // One line per case: seed hex, message hex; Python answers public key and signature.
    std::mt19937 rng(6);
    std::ostringstream cases;
    std::vector<std::pair<bytes, bytes>> inputs;
    for (int i = 0; i < 300; i++) {
        // Message lengths run from 0 to 199, so the empty message can occur here.
        bytes seed(32), msg(rng() % 200);
        for (auto& b : seed)
            b = (uint8_t)rng();
        for (auto& b : msg)
            b = (uint8_t)rng();
        // An empty message leaves nothing after the space. The script appends '' to the split
        // fields and takes the first two, so such a line still yields a seed and an empty message.
        cases << hex(seed) << " " << hex(msg) << "\n";
        inputs.emplace_back(seed, msg);
    }
    // The temporary stream is closed at the end of the statement, so Python finds a complete file.
    std::ofstream(dir.file("cases")) << cases.str();
    std::ofstream(dir.file("sign.py")) << R"(import sys
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives import serialization as s
for line in open(sys.argv[1]):
    seed, msg = (line.split() + [''])[:2]
    k = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(seed))
    pub = k.public_key().public_bytes(s.Encoding.Raw, s.PublicFormat.Raw)
    print(pub.hex(), k.sign(bytes.fromhex(msg)).hex())
)";
    // run() cannot be used here: the redirection it appends would override this one and leave the
    // output file empty.
    ASSERT_EQ(tarn_test::run_command_status("/usr/bin/python3 " + dir.file("sign.py") + " " +
                                            dir.file("cases") + " > " + dir.file("out"))
                  .status,
              0);
    std::ifstream out(dir.file("out"));
    // Answers are read back in input order. Extraction fails if the script printed fewer lines
    // than there were inputs.
    for (const auto& [seed, msg] : inputs) {
        std::string want_pub, want_sig;
        ASSERT_TRUE(out >> want_pub >> want_sig);
        uint8_t pub[32], sig[64];
        ed25519_public_from_private(pub, seed.data());
        ed25519_sign(sig, seed.data(), pub, msg.data(), (uint32_t)msg.size());
        ASSERT_EQ(hex(pub, 32), want_pub);
        ASSERT_EQ(hex(sig, 64), want_sig);
    }
}

// Key files from openssl load in PEM and DER, and the tool's EdDSA tokens
// verify with PyJWT, with Python cryptography's public-key class and with
// openssl over the signing input; both curves are deterministic, so
// openssl signs the same input to the same bytes.
struct eddsa_curve {
    const char* alg;           // openssl's algorithm name
    pkey_type type;
    size_t public_len;         // the public key ends its SubjectPublicKeyInfo
    size_t signature_len;
    // The result may be null; otherwise the caller owns the buffer and releases it with free.
    byte_buffer* (*public_bytes)(const pkey*) noexcept;
    // Must be one of the keys of the dictionary in check.py, which looks it up by this string.
    const char* python_class;  // cryptography's public-key class
};

// Makes one key with openssl, then takes its PEM and DER files in turn through loading, token
// creation and three outside checks of the token.
void check_key_files_and_tokens(const eddsa_curve& c)
{
    ASSERT_TRUE(have_tool("openssl version")) << "openssl is needed";
    ASSERT_TRUE(have_tool("/usr/bin/python3 -c 'import jwt, cryptography'")) << "Python jwt and cryptography packages are needed";
    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string pem = dir.file("k.pem"), der = dir.file("k.der"), pub_pem = dir.file("pub.pem");
    ASSERT_EQ(run(std::string("openssl genpkey -algorithm ") + c.alg + " -out " + pem), 0);
    ASSERT_EQ(run("openssl pkey -in " + pem + " -outform DER -out " + der), 0);
    ASSERT_EQ(run("openssl pkey -in " + pem + " -pubout -out " + pub_pem), 0);
    ASSERT_EQ(run("openssl pkey -in " + pem + " -pubout -outform DER -out " + dir.file("pub.der")), 0);
    bytes pub_der = read_file(dir.file("pub.der"));
    // A 12-octet header precedes the key for both curves: 44 = 12 + 32 for Ed25519 and 69 = 12 +
    // 57 for Ed448.
    ASSERT_EQ(pub_der.size(), 12 + c.public_len);
    std::string pub = hex(pub_der.data() + 12, c.public_len);

    // Both files hold the same private key, so one expected public key serves both rounds.
    for (const std::string& path : {pem, der}) {
        pkey* k = pkey_private_from_file(path.c_str(), true);
        ASSERT_NE(k, nullptr) << path << ": errno " << errno;
        EXPECT_EQ(pkey_type_of(k), c.type);
        byte_buffer* raw = c.public_bytes(k);
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(hex(raw->data, raw->length), pub) << path;
        // The buffer and the key are separate allocations with separate release calls.
        free(raw);
        pkey_private_release(k);

        std::string token_file = dir.file("token");
        // run() drops the output, so the token has to come back through a file.
        ASSERT_EQ(run(std::string(TARN_JWT_BINARY) + " --key-file " + path +
                      " --sub alice --aud api --jti --out " + token_file),
                  0)
            << path;
        std::string token;
        // getline strips the line end, which would otherwise become part of the signature text.
        std::getline(std::ifstream(token_file), token);
        size_t dot1 = token.find('.'), dot2 = token.rfind('.');
        // With a single dot both searches find the same place, and with none both return npos, so
        // inequality means at least two dots.
        ASSERT_NE(dot1, dot2);
        // {"alg":"EdDSA","typ":"JWT"} in base64url.
        EXPECT_EQ(token.substr(0, dot1), "eyJhbGciOiJFZERTQSIsInR5cCI6IkpXVCJ9");

        // No lifetime is passed to the tool, so the 120 seconds checked here are its default. The
        // tampering changes the second-last character because the last may carry unused bits: a
        // 64-octet signature takes 86 characters, 516 bits for 512. Altering only those 4 spare
        // bits could decode to the same signature. If the altered token is accepted, the script
        // exits with 3.
        std::ofstream(dir.file("check.py")) << R"(import sys, jwt, base64
from cryptography.hazmat.primitives.asymmetric import ed25519, ed448
from cryptography.hazmat.primitives.serialization import load_pem_public_key
token = open(sys.argv[1]).read().strip()
pem = open(sys.argv[2]).read()
claims = jwt.decode(token, pem, algorithms=["EdDSA"], audience="api")
assert jwt.get_unverified_header(token) == {"alg": "EdDSA", "typ": "JWT"}
assert claims["sub"] == "alice" and claims["exp"] - claims["iat"] == 120
key = load_pem_public_key(pem.encode())
assert isinstance(key, {"Ed25519PublicKey": ed25519.Ed25519PublicKey,
                       "Ed448PublicKey": ed448.Ed448PublicKey}[sys.argv[3]])
head, body, sig = token.split(".")
key.verify(base64.urlsafe_b64decode(sig + "=" * (-len(sig) % 4)), (head + "." + body).encode())
bad = token[:-2] + ("A" if token[-2] != "A" else "B") + token[-1]
try:
    jwt.decode(bad, pem, algorithms=["EdDSA"], audience="api")
    sys.exit(3)
except jwt.InvalidSignatureError:
    pass
)";
        EXPECT_EQ(run("/usr/bin/python3 " + dir.file("check.py") + " " + token_file + " " + pub_pem +
                      " " + c.python_class),
                  0)
            << "Python refuses the token of " << path;

        // The signature covers header, dot and payload, without the second dot. The text is
        // written with no newline, since one extra octet would make it invalid.
        std::string input = token.substr(0, dot2);
        write_file(dir.file("input"), bytes(input.begin(), input.end()));
        bool ok = false;
        bytes sig = tarn_test::base64url_decode(token.substr(dot2 + 1), &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(sig.size(), c.signature_len);
        write_file(dir.file("sig"), sig);
        EXPECT_EQ(run("openssl pkeyutl -verify -pubin -inkey " + pub_pem + " -rawin -in " +
                      dir.file("input") + " -sigfile " + dir.file("sig")),
                  0)
            << "openssl refuses the token's signature, key " << path;
        // The PEM key signs in the DER round too. Equal octets then show that the tool loaded the
        // same key from either form.
        ASSERT_EQ(run("openssl pkeyutl -sign -inkey " + pem + " -rawin -in " + dir.file("input") +
                      " -out " + dir.file("osig")),
                  0);
        EXPECT_EQ(hex(read_file(dir.file("osig"))), hex(sig));
    }
}

// 32-octet public keys and 64-octet signatures.
TEST(Ed25519Interop, KeyFilesAndTokens)
{
    check_key_files_and_tokens(
        {"ed25519", PKEY_ED25519, 32, 64, pkey_ed25519_public_bytes, "Ed25519PublicKey"});
}

// 57-octet public keys and 114-octet signatures.
TEST(Ed448Interop, KeyFilesAndTokens)
{
    check_key_files_and_tokens(
        {"ed448", PKEY_ED448, 57, 114, pkey_ed448_public_bytes, "Ed448PublicKey"});
}

}  // namespace
