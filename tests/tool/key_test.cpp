// The key classes: loading failures as exceptions, queries, signing and
// verification, serialization, components, checks and public parts.
#include "tarn/crypto/key.h"

#include "crypto/asn1/oid_ids.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "tests/support/oracle.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <system_error>

using tarn::crypto::key_private;
using tarn::crypto::key_public;

namespace {

using tarn_test::run_command;

std::string file(const std::string& name, const std::string& content)
{
    std::string path = tarn_test::process_temp_dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An openssl RSA key (traditional PEM), made once.
std::string rsa_key_path(int bits)
{
    std::string path = tarn_test::process_temp_dir() + "/rsa" + std::to_string(bits) + ".pem";
    if (!std::ifstream(path))
        run_command("openssl genrsa -traditional -out '" + path + "' " + std::to_string(bits) +
              " 2>/dev/null && openssl pkey -in '" + path + "' -pubout -out '" + path + ".pub'");
    return path;
}

template <class E>
std::string thrown(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong type: ") + e.what();
    }
    return "nothing thrown";
}

std::string strerror_of(int e) { return std::generic_category().message(e); }

TEST(KeyClasses, LoadingFailures)
{
    ASSERT_TRUE(tarn_test::have_command("openssl")) << "openssl (test oracle) is needed";
    std::string pem = slurp(rsa_key_path(2048));
    const std::string empty = file("empty.pem", "");
    const std::string text = file("text.txt", "not a key\n");
    const std::string exact = file("exact.pem", pem + std::string(16384 - pem.size(), '\n'));
    const std::string longer = file("long.pem", pem + std::string(16385 - pem.size(), '\n'));
    const std::string kp = "tarn::crypto::key_private";
    const std::string kq = "tarn::crypto::key_public";

    EXPECT_EQ(key_private::from_file(exact, false).bits(), 2048u);
    EXPECT_EQ(thrown<std::bad_alloc>([&] { key_private::from_file(longer, false); }),
              std::bad_alloc().what());
    EXPECT_EQ(thrown<std::runtime_error>([&] { key_private::from_file(empty, false); }),
              kp + "() key type was not recognized");
    EXPECT_EQ(thrown<std::system_error>([&] { key_private::from_file(text, false); }),
              kp + "::from_file() could not open specified file: " + strerror_of(EINVAL));
    EXPECT_EQ(thrown<std::system_error>([&] { key_private::from_file("/nonexistent/k", false); }),
              kp + "::from_file() could not open specified file: " + strerror_of(ENOENT));
    EXPECT_EQ(thrown<std::system_error>([&] { key_private::from_memory("not a key", false); }),
              kp + "::from_memory() could not load key: " + strerror_of(EINVAL));
    EXPECT_EQ(thrown<std::system_error>([&] { key_private::from_memory(tarn::secure_string(), false); }),
              kp + "::from_memory() could not load key: " + strerror_of(EINVAL));
    EXPECT_EQ(thrown<std::runtime_error>([&] { key_public::from_file(empty, false); }),
              kq + "() key type was not recognized");
    EXPECT_EQ(thrown<std::system_error>([&] { key_public::from_file(text, false); }),
              kq + "::from_file() could not open specified file: " + strerror_of(EINVAL));
    EXPECT_EQ(thrown<std::system_error>([&] { key_public::from_memory("junk", 4, false); }),
              kq + "::from_memory() could not load key: " + strerror_of(EINVAL));
    std::string pub = slurp(rsa_key_path(2048) + ".pub");
    std::string pub_long = file("pub-long.pem", pub + std::string(8193 - pub.size(), '\n'));
    EXPECT_EQ(thrown<std::bad_alloc>([&] { key_public::from_file(pub_long, false); }),
              std::bad_alloc().what());
}

// EC keys on rsaEncryption, an OID of the registry that names no curve: the
// message of any key of an unknown form, never a private errno shown as a
// system error's text.
TEST(KeyClasses, CurveOidThatNamesNoCurve)
{
    const std::string kp = "tarn::crypto::key_private";
    const std::string kq = "tarn::crypto::key_public";
    const std::string sec1 = file("non-curve.pem",
                                  "-----BEGIN EC PRIVATE KEY-----\n"
                                  "MDICAQEEIBERERERERERERERERERERERERERERERERERERERERERoAsGCSqGSIb3DQEBAQ==\n"
                                  "-----END EC PRIVATE KEY-----\n");
    const std::string spki = file("non-curve.pub.pem",
                                  "-----BEGIN PUBLIC KEY-----\n"
                                  "MFowFAYHKoZIzj0CAQYJKoZIhvcNAQEBA0IABGsX0fLhLEJH+Lzm5WOkQPJ3A32B\n"
                                  "LeszoPShOUXYmMKWT+NC4v4af5uO5+tKfA+eFivOM1drMV7Oy7ZAaDe/UfU=\n"
                                  "-----END PUBLIC KEY-----\n");
    const std::string text = file("unknown-form.txt", "not a key\n");
    for (bool check : {false, true}) {
        const std::string unknown_form =
            thrown<std::system_error>([&] { key_private::from_file(text, check); });
        EXPECT_EQ(unknown_form, kp + "::from_file() could not open specified file: " + strerror_of(EINVAL));
        EXPECT_EQ(thrown<std::system_error>([&] { key_private::from_file(sec1, check); }), unknown_form);
        const std::string pem = slurp(sec1);
        EXPECT_EQ(thrown<std::system_error>([&] { key_private::from_memory(pem.data(), pem.size(), check); }),
                  kp + "::from_memory() could not load key: " + strerror_of(EINVAL));
        EXPECT_EQ(thrown<std::system_error>([&] { key_public::from_file(spki, check); }),
                  kq + "::from_file() could not open specified file: " + strerror_of(EINVAL));
    }
}

TEST(KeyClasses, QueriesSignAndVerify)
{
    ASSERT_TRUE(tarn_test::have_command("openssl")) << "openssl (test oracle) is needed";
    key_private k = key_private::from_file(rsa_key_path(2048), false);
    EXPECT_EQ(k.type(), tarn::crypto::KEY_TYPE_RSA);
    EXPECT_STREQ(k.type_name(), "RSA");
    EXPECT_EQ(k.bits(), 2048u);
    EXPECT_EQ(k.curve(), 0);
    EXPECT_TRUE(k.can_sign());
    EXPECT_TRUE(k.can_verify());
    EXPECT_FALSE(k.can_derive());

    key_public p = key_public::from_file(rsa_key_path(2048) + ".pub", false);
    EXPECT_EQ(p.type(), tarn::crypto::KEY_TYPE_RSA);
    EXPECT_EQ(p.bits(), 2048u);
    tarn::string msg = "header.claims";
    for (int hash : {5, 6, 7, 3, 9, 13, 15, 21}) {
        for (int flags : {0, 1, 3}) {
            tarn::string sig = k.sign(hash, msg, flags);
            EXPECT_EQ(sig.size(), 256u) << hash;
            EXPECT_EQ(p.verify(hash, msg, sig, flags), 1) << hash << " " << flags;
            EXPECT_EQ(k.verify(hash, msg, sig, flags), 1) << hash << " " << flags;
            tarn::string bad = sig;
            bad[7] ^= 1;
            EXPECT_EQ(p.verify(hash, msg, bad, flags), 0);
        }
    }
    // The hash values that name no DigestInfo-capable hash, and those outside 0..21.
    for (int hash : {0, 14, -1, 22, 1000}) {
        EXPECT_EQ(thrown<std::runtime_error>([&] { k.sign(hash, msg, 0); }),
                  "tarn::crypto::key_private::sign() failed")
            << hash;
        EXPECT_EQ(p.verify(hash, msg, tarn::string(256, 'x'), 0), 0) << hash;
    }

    // Copies share the handle; each copy's destructor releases once.
    {
        key_private a = k;
        key_private b(a);
        b = a;
        key_private& same = b;
        b = same;  // self-assignment keeps the one reference
        key_public c(static_cast<const key_public&>(a));
        EXPECT_EQ(b.sign(5, msg, 0), k.sign(5, msg, 0));
    }
    EXPECT_EQ(p.verify(5, msg, k.sign(5, msg, 0), 0), 1);
}

TEST(KeyClasses, RsaPssKeySignsWithItsParameters)
{
    ASSERT_TRUE(tarn_test::have_command("openssl")) << "openssl (test oracle) is needed";
    std::string path = tarn_test::process_temp_dir() + "/pss.pem";
    int st = 0;
    run_command("openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -pkeyopt "
          "rsa_pss_keygen_md:sha256 -pkeyopt rsa_pss_keygen_mgf1_md:sha256 -pkeyopt "
          "rsa_pss_keygen_saltlen:32 -out '" + path + "' 2>/dev/null",
          &st);
    ASSERT_EQ(st, 0);
    key_private k = key_private::from_file(path, false);
    EXPECT_EQ(k.type(), tarn::crypto::KEY_TYPE_RSA_PSS);
    EXPECT_STREQ(k.type_name(), "RSA-PSS");
    EXPECT_EQ(k.bits(), 2048u);
    tarn::string msg = "header.claims";
    tarn::string sig = k.sign(tarn::crypto::KEY_HASH_SHA256, msg, 0);
    EXPECT_EQ(sig.size(), 256u);
    EXPECT_EQ(k.verify(tarn::crypto::KEY_HASH_SHA256, msg, sig, 0), 1);
    // The key is restricted to SHA-256.
    EXPECT_EQ(thrown<std::runtime_error>([&] { k.sign(tarn::crypto::KEY_HASH_SHA384, msg, 0); }),
              "tarn::crypto::key_private::sign() failed");
}

TEST(KeyClasses, KeyHashTable)
{
    const int expected[22] = {-1, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                              17, 18, 20, 21, 22, 27, 28, 29, 30, 32, 33};
    for (int i = 0; i < 22; i++)
        EXPECT_EQ(tarn::crypto::key_hash_id(i), expected[i]) << i;
    for (int i : {-1, 22, 100, -100})
        EXPECT_EQ(tarn::crypto::key_hash_id(i), -2) << i;
}

// A public handle of any type tag, for the type table; its object is an
// all-zero RSA record (0 bits), or for EC a key on sect283k1 (no curve number).
pkey* forged_handle(uint32_t type)
{
    auto* block = static_cast<uint8_t*>(calloc(1, PKEY_FULL_ROOM + sizeof(rsa_key)));
    auto* h = reinterpret_cast<pkey*>(block);
    h->type = type;
    h->method = pkey_method_of(type);
    h->reference_count = 1;
    h->object = block + PKEY_FULL_ROOM;
    if (type == PKEY_EC)
        static_cast<ec_public_key*>(h->object)->curve = ec_curve_by_id(OID_SECT283K1);
    return h;
}

TEST(KeyClasses, TypeTable)
{
    const struct {
        uint32_t type;
        int kept;
        const char* name;
        bool sign, derive;
    } rows[] = {
        {0, 0, "Unknown", false, false},        {1, 1, "RSA", true, false},
        {2, 2, "DSA", true, false},             {3, 3, "Diffie-Hellman", false, true},
        {4, 4, "Elliptic-Curve", true, true},   {5, 5, "Ed25519", true, false},
        {6, 6, "RSA-PSS", true, false},         {7, 7, "Ed448", true, false},
        {8, 8, "X25519", false, true},          {9, 9, "X448", false, true},
        {10, 0, "Unknown", false, false},       {0xFFFFFFFF, 0, "Unknown", false, false},
    };
    for (const auto& r : rows) {
        key_public k(forged_handle(r.type));
        EXPECT_EQ(k.type(), r.kept) << r.type;
        EXPECT_STREQ(k.type_name(), r.name) << r.type;
        EXPECT_EQ(k.can_sign(), r.sign) << r.type;
        EXPECT_EQ(k.can_verify(), r.sign) << r.type;
        EXPECT_EQ(k.can_derive(), r.derive) << r.type;
        EXPECT_EQ(k.curve(), 0) << r.type;
    }
}

TEST(KeyClasses, OperationsOfLaterModulesThrowTheirMessages)
{
    ASSERT_TRUE(tarn_test::have_command("openssl")) << "openssl (test oracle) is needed";
    key_private k = key_private::from_file(rsa_key_path(2048), false);
    key_public p = key_public::from_file(rsa_key_path(2048) + ".pub", false);
    const std::string inval = ": " + strerror_of(EINVAL);
    const std::string kp = "tarn::crypto::key_private", kq = "tarn::crypto::key_public";
    const struct {
        const char* what;
        std::function<void()> fn;
        std::string message;
    } rows[] = {
        // Key hash 12 is Tiger, which no RSA signature algorithm carries.
        {"csr DER", [&] { k.csr(nullptr, 0, nullptr, 0, 12, false); }, kq + "::csr() could not generate a certificate signing request in DER" + inval},
        {"csr PEM", [&] { k.csr(nullptr, 0, nullptr, 0, 12, true); }, kq + "::csr() could not generate a certificate signing request in PEM" + inval},
        {"components encoding 8", [&] { p.components(key_public::components_encoding(8), false); }, kq + "::components() encoding type is not recognized"},
    };
    for (const auto& r : rows) {
        std::string got = r.message.find(": ") != std::string::npos
                              ? thrown<std::system_error>(r.fn)
                              : thrown<std::runtime_error>(r.fn);
        EXPECT_EQ(got, r.message) << r.what;
    }
    EXPECT_EQ(k.csr(nullptr, 0, nullptr, 0, 5, true).substr(0, 35), "-----BEGIN CERTIFICATE REQUEST-----");
    // RSA keys are validated by the key layer.
    EXPECT_EQ(k.check(), 1);
    EXPECT_EQ(p.check(), 1);

    uint8_t seed[4] = {1, 2, 3, 4};
    byte_span part{seed, 4};
    for (int type : {0, 10, -1})
        EXPECT_EQ(thrown<std::runtime_error>([&] { key_private::generate(type, 2048, &part, 1); }),
                  kp + "() key type was not recognized")
            << type;

    // The encoding is tested before the type, then the type before the key layer.
    for (uint32_t type : {0u, 3u, 8u, 9u}) {
        key_public x(forged_handle(type));
        EXPECT_EQ(thrown<std::runtime_error>([&] { x.components(key_public::components_encoding(8), true); }),
                  kq + "::components() encoding type is not recognized");
        EXPECT_EQ(thrown<std::runtime_error>([&] { x.components(key_public::ENCODING_RAW, true); }),
                  kq + "::components() key type is not supported for this function");
    }
}

// A key made by openssl genpkey, made once.
std::string genpkey(const std::string& name, const std::string& args)
{
    std::string path = tarn_test::process_temp_dir() + "/" + name + ".pem";
    if (!std::ifstream(path))
        run_command("openssl genpkey " + args + " -out '" + path + "' 2>/dev/null");
    return path;
}

TEST(KeyClasses, SerializeRoundTripsEveryForm)
{
    ASSERT_TRUE(tarn_test::have_command("openssl")) << "openssl (test oracle) is needed";
    for (const std::string& path :
         {rsa_key_path(2048), genpkey("p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"),
          genpkey("ed25519", "-algorithm ED25519")}) {
        SCOPED_TRACE(path);
        key_private k = key_private::from_file(path, true);
        const tarn::string pkcs8 = k.serialize(true, false);
        for (bool pkcs8_form : {false, true}) {
            for (bool pem : {false, true}) {
                if (!pkcs8_form && k.type() == tarn::crypto::KEY_TYPE_ED25519) {
                    EXPECT_EQ(thrown<std::system_error>([&] { k.serialize(false, pem); }),
                              std::string("tarn::crypto::key_private::serialize() could not "
                                          "serialize key to ") +
                                  (pem ? "PEM" : "DER") + ": " + strerror_of(EINVAL));
                    continue;
                }
                tarn::string out = k.serialize(pkcs8_form, pem);
                tarn::secure_string text(out.data(), out.size());
                key_private back = key_private::from_memory(text, true);
                EXPECT_EQ(back.serialize(true, false), pkcs8);
            }
        }
        const std::string theirs = run_command("openssl pkey -in '" + path + "' -pubout -outform DER");
        key_public pub(k);
        EXPECT_EQ(pub.type(), k.type());
        EXPECT_EQ(pub.bits(), k.bits());
        EXPECT_EQ(std::string(pub.serialize(false)), theirs);
        EXPECT_EQ(std::string(static_cast<const key_public&>(k).serialize(false)), theirs);
        key_public again = key_public::from_memory(pub.serialize(true), true);
        EXPECT_EQ(std::string(again.serialize(false)), theirs);
        EXPECT_EQ(k.check(), 1);
        EXPECT_EQ(pub.check(), 1);
    }
}

TEST(KeyClasses, ComponentsEdgeCases)
{
    ASSERT_TRUE(tarn_test::have_command("openssl")) << "openssl (test oracle) is needed";
    const auto hex = key_public::ENCODING_HEX_LOWER;
    key_private pss = key_private::from_file(genpkey("pss-defaults", "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024"), true);
    ASSERT_EQ(pss.type(), tarn::crypto::KEY_TYPE_RSA_PSS);
    auto c = key_public(pss).components(hex, false);
    EXPECT_EQ(c["hash"], "SHA-1");
    EXPECT_EQ(c["mgf"], "mgf1-SHA-1");
    EXPECT_EQ(c["salt length"], "20");
    EXPECT_EQ(c["restricted"], "false");
    EXPECT_EQ(c["trailing byte"], "bc");
    EXPECT_EQ(c["e"], "010001");
    EXPECT_EQ(c.size(), 7u);

    key_private rsa = key_private::from_file(rsa_key_path(2048), false);
    auto r = rsa.components(key_public::ENCODING_DECIMAL, false);
    EXPECT_EQ(r["e"], "65537");
    EXPECT_EQ(r.size(), 2u);

    // P-256: full width keeps leading zero octets, 64 hex digits each.
    key_private ec = key_private::from_file(genpkey("p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"), true);
    auto full = ec.components(hex, true);
    auto trimmed = ec.components(hex, false);
    EXPECT_EQ(full["curve_oid"], "2a8648ce3d030107");
    EXPECT_EQ(full["x"].size(), 64u);
    EXPECT_EQ(full["y"].size(), 64u);
    for (const char* xy : {"x", "y"}) {
        std::string f(full[xy]), t(trimmed[xy]);
        size_t zeros = f.find_first_not_of('0') / 2 * 2;
        EXPECT_EQ(t, f.substr(zeros)) << xy;
    }
    const std::string spki =
        run_command("openssl pkey -in '" + genpkey("p256", "") + "' -pubout -outform DER");
    ASSERT_GE(spki.size(), 64u);
    std::string point;
    for (unsigned char ch : spki.substr(spki.size() - 64)) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", ch);
        point += two;
    }
    EXPECT_EQ(std::string(full["x"]) + std::string(full["y"]), point);

    key_private ed = key_private::from_file(genpkey("ed25519", "-algorithm ED25519"), true);
    EXPECT_EQ(ed.components(key_public::ENCODING_RAW, false)["raw"].size(), 32u);
    EXPECT_EQ(thrown<std::runtime_error>([&] { ed.components(key_public::components_encoding(8), false); }),
              "tarn::crypto::key_public::components() encoding type is not recognized");
}

TEST(KeyClasses, Generate)
{
    uint8_t seed[4] = {1, 2, 3, 4};
    byte_span part{seed, 4};
    const std::string kp = "tarn::crypto::key_private::generate() could not generate key: ";
    const struct {
        int type;
        uint32_t parameter;
        unsigned bits;  // 0: refused with err
        int err;
        int curve;
    } rows[] = {
        {tarn::crypto::KEY_TYPE_RSA, 1024, 1024, 0, 0},
        {tarn::crypto::KEY_TYPE_RSA_PSS, 1024, 1024, 0, 0},
        {tarn::crypto::KEY_TYPE_RSA, 100000, 0, EINVAL, 0},
        {tarn::crypto::KEY_TYPE_DSA, 1024, 1024, 0, 0},  // (1024, 160)
        {tarn::crypto::KEY_TYPE_DSA, 1536, 0, EINVAL, 0},
        {tarn::crypto::KEY_TYPE_DH, 1, 1024, 0, 0},
        {tarn::crypto::KEY_TYPE_DH, 13, 0, EINVAL, 0},
        {tarn::crypto::KEY_TYPE_EC, 3, 256, 0, 3},
        {tarn::crypto::KEY_TYPE_EC, 5, 521, 0, 5},
        {tarn::crypto::KEY_TYPE_EC, 13, 0, EINVAL, 0},
        {tarn::crypto::KEY_TYPE_ED25519, 0, 256, 0, 0},
        {tarn::crypto::KEY_TYPE_ED448, 7, 448, 0, 0},
        {tarn::crypto::KEY_TYPE_X25519, 0, 256, 0, 0},
        {tarn::crypto::KEY_TYPE_X448, 0, 448, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        if (r.err) {
            EXPECT_EQ(thrown<std::system_error>([&] { key_private::generate(r.type, r.parameter, &part, 1); }),
                      kp + strerror_of(r.err));
            continue;
        }
        key_private k = key_private::generate(r.type, r.parameter, &part, 1);
        EXPECT_EQ(k.type(), r.type);
        EXPECT_EQ(k.bits(), r.bits);
        EXPECT_EQ(k.curve(), r.curve);
        if (k.can_sign()) {
            using namespace tarn::crypto;
            int hash = r.type == KEY_TYPE_ED448     ? KEY_HASH_NONE
                       : r.type == KEY_TYPE_ED25519 ? KEY_HASH_SHA512
                                                    : KEY_HASH_SHA256;
            tarn::string sig = k.sign(hash, "message", 7, 0);
            EXPECT_NE(k.verify(hash, "message", 7, sig.data(), sig.size(), 0), 0);
        }
    }
    // Without additional input the key layer refuses.
    EXPECT_EQ(thrown<std::system_error>([&] { key_private::generate(tarn::crypto::KEY_TYPE_X25519, 0, nullptr, 0); }),
              kp + strerror_of(EINVAL));
}

}  // namespace
