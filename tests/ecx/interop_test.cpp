// Ed25519 against independent peers: OpenSSL's command line verifies our
// signatures and signs messages we verify; Python's cryptography package
// signs the same random messages byte for byte.
#include "tests/ecx/ecx_util.h"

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

class temp_dir {
public:
    temp_dir()
    {
        char tmpl[] = "/tmp/tarn_ecx_XXXXXX";
        if (mkdtemp(tmpl))
            path_ = tmpl;
    }
    ~temp_dir()
    {
        if (!path_.empty())
            (void)!system(("rm -rf " + path_).c_str());
    }
    const std::string& path() const { return path_; }
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

int run(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()); }

bool have_tool(const char* probe) { return run(probe) == 0; }

bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const bytes& b)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
}

TEST(Ed25519Interop, OpenSslCommandLine)
{
    if (!have_tool("openssl version"))
        GTEST_SKIP() << "openssl not found";
    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string key = dir.file("k.pem"), pub_pem = dir.file("pub.pem");
    ASSERT_EQ(run("openssl genpkey -algorithm ed25519 -out " + key), 0);
    ASSERT_EQ(run("openssl pkey -in " + key + " -outform DER -out " + dir.file("k.der")), 0);
    ASSERT_EQ(run("openssl pkey -in " + key + " -pubout -out " + pub_pem), 0);
    ASSERT_EQ(run("openssl pkey -in " + key + " -pubout -outform DER -out " + dir.file("pub.der")), 0);
    // PKCS#8 Ed25519 (48 octets) ends with the seed, the public key DER (44) with A.
    bytes der = read_file(dir.file("k.der")), pub_der = read_file(dir.file("pub.der"));
    ASSERT_EQ(der.size(), 48u);
    ASSERT_EQ(pub_der.size(), 44u);
    bytes seed(der.end() - 32, der.end()), pub(pub_der.end() - 32, pub_der.end());
    uint8_t derived[32];
    ed25519_public_from_private(derived, seed.data());
    EXPECT_EQ(hex(derived, 32), hex(pub));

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
        std::string verify = "openssl pkeyutl -verify -pubin -inkey " + pub_pem + " -rawin -in " +
                             dir.file("msg") + " -sigfile " + dir.file("sig");
        EXPECT_EQ(run(verify), 0) << "OpenSSL refuses our signature, message " << i;
        bytes bad = sig;
        bad[40] ^= 4;
        write_file(dir.file("sig"), bad);
        EXPECT_NE(run(verify), 0) << "OpenSSL accepts a corrupted signature";

        ASSERT_EQ(run("openssl pkeyutl -sign -inkey " + key + " -rawin -in " + dir.file("msg") +
                      " -out " + dir.file("osig")),
                  0);
        bytes osig = read_file(dir.file("osig"));
        ASSERT_EQ(osig.size(), 64u);
        EXPECT_EQ(ed25519_verify(osig.data(), pub.data(), msg.data(), (uint32_t)msg.size()), 1);
        EXPECT_EQ(hex(osig), hex(sig)) << "deterministic signatures differ";
    }
}

TEST(Ed25519Interop, PythonCryptographyByteForByte)
{
    if (!have_tool("/usr/bin/python3 -c 'import cryptography'"))
        GTEST_SKIP() << "Python cryptography package not found";
    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    // One line per case: seed hex, message hex; Python answers public key and signature.
    std::mt19937 rng(6);
    std::ostringstream cases;
    std::vector<std::pair<bytes, bytes>> inputs;
    for (int i = 0; i < 300; i++) {
        bytes seed(32), msg(rng() % 200);
        for (auto& b : seed)
            b = (uint8_t)rng();
        for (auto& b : msg)
            b = (uint8_t)rng();
        cases << hex(seed) << " " << hex(msg) << "\n";
        inputs.emplace_back(seed, msg);
    }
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
    ASSERT_EQ(system(("/usr/bin/python3 " + dir.file("sign.py") + " " + dir.file("cases") + " > " +
                      dir.file("out"))
                         .c_str()),
              0);
    std::ifstream out(dir.file("out"));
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

TEST(Ed25519Interop, KeyFilesAndTokens)
{
    GTEST_SKIP() << "loading PEM/DER Ed25519 keys and EdDSA tokens wait on the key layer "
                    "(key handle and raw-key dispatch), not built yet";
}

}  // namespace
