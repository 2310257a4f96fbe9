// Key loading: every form openssl writes, byte-identical signatures and
// cross-verification with openssl and Python's cryptography, the failure
// table, and the wiping of file buffers, PEM bodies and decoded records.
// malloc, calloc and free of this program are wrapped at link time (see
// CMakeLists.txt); the wrappers only watch while a check is armed.
#include "tests/pkey/openssl_evp.h"
#include "tests/pkey/pkey_util.h"

#include "crypto/asn1/asn1.h"
#include "crypto/asn1/internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <malloc.h>
#include <map>
#include <string>

extern "C" void* __real_malloc(size_t n);
extern "C" void* __real_calloc(size_t n, size_t size);
extern "C" void __real_free(void* p);

namespace {

struct freed_block {
    size_t size;
    std::vector<uint8_t> content;  // as it was when released
};

struct watch {
    bool armed = false;
    std::vector<std::pair<void*, size_t>> live;
    std::vector<freed_block> freed;
} load_watch;

void note_allocation(void* p, size_t n)
{
    if (load_watch.armed && p)
        load_watch.live.push_back({p, n});
}

}  // namespace

extern "C" void* __wrap_malloc(size_t n)
{
    void* p = __real_malloc(n);
    note_allocation(p, n);
    return p;
}

extern "C" void* __wrap_calloc(size_t n, size_t size)
{
    void* p = __real_calloc(n, size);
    note_allocation(p, n * size);
    return p;
}

extern "C" void __wrap_free(void* p)
{
    if (load_watch.armed && p) {
        auto it = std::find_if(load_watch.live.begin(), load_watch.live.end(),
                               [p](const auto& e) { return e.first == p; });
        if (it != load_watch.live.end()) {
            bool was = load_watch.armed;
            load_watch.armed = false;  // the vector below allocates
            const uint8_t* b = static_cast<const uint8_t*>(p);
            load_watch.freed.push_back({it->second, std::vector<uint8_t>(b, b + it->second)});
            load_watch.live.erase(it);
            load_watch.armed = was;
        }
    }
    __real_free(p);
}

using namespace pkey_test;

namespace {

const char load_message[] = "header.claims";
const uint32_t message_length = sizeof load_message - 1;

template <class Fn>
void run_watched(Fn fn)
{
    load_watch.live.clear();
    load_watch.live.reserve(1024);
    load_watch.freed.clear();
    load_watch.freed.reserve(1024);
    load_watch.armed = true;
    fn();
    load_watch.armed = false;
}

bool all_zero(const uint8_t* p, size_t n)
{
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

std::string openssl_sign(const std::string& key, const char* sha,
                         const evp_oracle::options& opts = {})
{
    return evp_oracle::sign(evp_oracle::read_key(key).get(), sha, load_message, opts);
}

// openssl's PKCS #1 v1.5 signature of the message, which depends only on the
// key and the hash: asked once a process for each.
const std::string& openssl_rs_signature(const std::string& key, const char* sha)
{
    static std::map<std::string, std::string> made;
    const std::string at = key + "\n" + sha;
    auto it = made.find(at);
    if (it == made.end())
        it = made.emplace(at, openssl_sign(key, sha)).first;
    return it->second;
}

bool openssl_verify(const std::string& pub, const char* sha, const std::string& sig,
                    const evp_oracle::options& opts)
{
    return evp_oracle::verifies(evp_oracle::read_key(pub, true).get(), sha, load_message, sig, opts);
}

const struct {
    const char* alg;
    const char* sha;
    int32_t hash;
} algorithms[] = {{"256", "sha256", 11}, {"384", "sha384", 12}, {"512", "sha512", 13}};

TEST(LoadInterop, RsSignaturesAreByteIdenticalToOpenssl)
{
    PKEY_NEED_OPENSSL();
    const struct {
        const char* name;
        const char* args;
        int primes;
    } keys[] = {{"rsa2048", "2048", 2},
                {"rsa3072", "3072", 2},
                {"rsa4096", "4096", 2},
                {"rsa3p", "-primes 3 2048", 3}};
    for (const auto& k : keys) {
        std::string base = openssl_key(k.name, k.args);
        for (const char* form : {".pem", ".p8.pem", ".der", ".p8.der"}) {
            std::string path = base + form;
            errno = 0;
            private_key key(pkey_private_from_file(path.c_str(), false));
            ASSERT_TRUE(key) << path << ": errno " << errno;
            EXPECT_EQ(pkey_type_of(key.get()), PKEY_RSA);
            EXPECT_EQ(rsa_of(key.get())->prime_count, k.primes) << path;
            EXPECT_EQ(pkey_usage(key.get()), 0x0Fu);
            for (const auto& a : algorithms) {
                buffer sig(pkey_sign(key.get(), a.hash, load_message, message_length, 0));
                ASSERT_TRUE(sig) << path;
                EXPECT_EQ(str(sig.get()), openssl_rs_signature(base + ".pem", a.sha))
                    << path << " RS" << a.alg;
            }
        }
        // The same key from memory, PEM text and DER bytes.
        for (const char* form : {".pem", ".p8.der"}) {
            std::string text = read_file(base + form);
            private_key key(pkey_private_from_memory(text.data(), uint32_t(text.size()), false));
            ASSERT_TRUE(key) << base << form;
            buffer sig(pkey_sign(key.get(), 11, load_message, message_length, 0));
            EXPECT_EQ(str(sig.get()), openssl_rs_signature(base + ".pem", "sha256"));
        }
        std::string pub = read_file(base + ".pub.pem");
        public_key p(pkey_public_from_memory(pub.data(), uint32_t(pub.size()), false));
        ASSERT_TRUE(p);
        const std::string args(k.args);
        EXPECT_EQ(pkey_bits(p.get()), uint32_t(std::stoi(args.substr(args.rfind(' ') + 1))));
        std::string theirs = openssl_sign(base + ".pem", "sha384");
        EXPECT_TRUE(pkey_verify(p.get(), 12, load_message, message_length, theirs.data(),
                                uint32_t(theirs.size()), 0));
    }
}

TEST(LoadInterop, PsSignaturesCrossVerify)
{
    PKEY_NEED_OPENSSL();
    std::string base = openssl_key("rsa2048", "2048");
    private_key key(pkey_private_from_file((base + ".pem").c_str(), false));
    public_key pub(pkey_public_from_file((base + ".pub.pem").c_str(), false));
    ASSERT_TRUE(key && pub);
    const evp_oracle::options pss = {"rsa_padding_mode:pss", "rsa_pss_saltlen:digest"};
    // Python's cryptography checks ours too: one process for the three hashes
    // (PSS, MGF1 over the hash, salt = digest length), a line per signature.
    std::string py_args = "'" + base + ".pub.pem'";
    for (const auto& a : algorithms) {
        buffer sig(pkey_sign(key.get(), a.hash, load_message, message_length, 3));
        ASSERT_TRUE(sig);
        EXPECT_TRUE(openssl_verify(base + ".pub.pem", a.sha, str(sig.get()), pss)) << "PS" << a.alg;
        const std::string sig_path = write_file(std::string("ps") + a.alg + ".bin", str(sig.get()));
        py_args += std::string(" ") + a.alg + " '" + sig_path + "'";
        // Theirs verify with ours.
        std::string theirs = openssl_sign(base + ".pem", a.sha, pss);
        EXPECT_TRUE(pkey_verify(pub.get(), a.hash, load_message, message_length, theirs.data(),
                                uint32_t(theirs.size()), 3))
            << "PS" << a.alg;
        EXPECT_FALSE(pkey_verify(pub.get(), a.hash, load_message, message_length, theirs.data(),
                                 uint32_t(theirs.size()), 0));
    }
    std::string script =
        "import sys\n"
        "from cryptography.exceptions import InvalidSignature\n"
        "from cryptography.hazmat.primitives import hashes, serialization\n"
        "from cryptography.hazmat.primitives.asymmetric import padding\n"
        "k = serialization.load_pem_public_key(open(sys.argv[1],'rb').read())\n"
        "for alg, path in zip(sys.argv[2::2], sys.argv[3::2]):\n"
        "    h = getattr(hashes, 'SHA' + alg)()\n"
        "    try:\n"
        "        k.verify(open(path,'rb').read(), b'" +
        std::string(load_message) +
        "', padding.PSS(mgf=padding.MGF1(h), salt_length=h.digest_size), h)\n"
        "        print('PS' + alg, 'ok')\n"
        "    except InvalidSignature:\n"
        "        print('PS' + alg, 'refused')\n";
    std::string script_path = write_file("pss_verify.py", script);
    std::string out = run_command(python() + " '" + script_path + "' " + py_args + " 2>&1");
    std::string want;
    for (const auto& a : algorithms)
        want += std::string("PS") + a.alg + " ok\n";
    EXPECT_EQ(out, want);
}

TEST(LoadInterop, RsaPssKeys)
{
    PKEY_NEED_OPENSSL();
    for (bool restricted : {false, true}) {
        std::string path = restricted ? openssl_pss_key("lp-restricted", 2048, "sha384", 48)
                                      : openssl_pss_key("lp-open", 2048);
        private_key key(pkey_private_from_file(path.c_str(), false));
        ASSERT_TRUE(key) << path;
        EXPECT_EQ(pkey_type_of(key.get()), PKEY_RSA_PSS);
        EXPECT_EQ(pkey_usage(key.get()), 0x03u);
        public_key pub(pkey_public_from_file((path + ".pub").c_str(), false));
        ASSERT_TRUE(pub) << path;
        EXPECT_EQ(pkey_type_of(pub.get()), PKEY_RSA_PSS);
        const pss_params& pp = pkey_full_of(pub.get())->pss;
        EXPECT_EQ(pp.restricted, restricted ? 1 : 0);
        EXPECT_EQ(pp.hash_id, restricted ? 12 : 9);
        // Signed with the key's parameters (flags 0), checked by openssl.
        int32_t hash = restricted ? 12 : 11;
        buffer sig(pkey_sign(key.get(), hash, load_message, message_length, 0));
        ASSERT_TRUE(sig);
        const evp_oracle::options opts =
            restricted ? evp_oracle::options{"rsa_padding_mode:pss", "rsa_pss_saltlen:48"}
                       : evp_oracle::options{"rsa_padding_mode:pss", "rsa_pss_saltlen:32",
                                             "rsa_mgf1_md:sha1"};
        EXPECT_TRUE(openssl_verify(path + ".pub", restricted ? "sha384" : "sha256", str(sig.get()),
                                   opts))
            << path;
        EXPECT_TRUE(pkey_verify(pub.get(), hash, load_message, message_length, sig->data, sig->length, 0));
        if (restricted) {
            errno = 0;
            EXPECT_EQ(pkey_sign(key.get(), 11, load_message, message_length, 0), nullptr);
            EXPECT_EQ(errno, EINVAL);
        }
    }
}

// A PEM file of exactly `size` bytes: the key, then spaces after END.
std::string pem_of_size(const std::string& pem, size_t size)
{
    std::string s = pem;
    EXPECT_LE(s.size(), size);
    s.append(size - s.size(), ' ');
    return s;
}

TEST(LoadFailures, Table)
{
    PKEY_NEED_OPENSSL();
    std::string base = openssl_key("rsa2048", "2048");
    std::string pem = read_file(base + ".pem");

    std::string exact = write_file("exact.pem", pem_of_size(pem, 16384));
    private_key k(pkey_private_from_file(exact.c_str(), false));
    EXPECT_TRUE(k) << "16384 bytes";

    std::string longer = write_file("long.pem", pem_of_size(pem, 16385));
    errno = 0;
    EXPECT_EQ(pkey_private_from_file(longer.c_str(), false), nullptr);
    EXPECT_EQ(errno, ENOMEM);

    std::string empty = write_file("empty.pem", "");
    errno = 0;
    EXPECT_EQ(pkey_private_from_file(empty.c_str(), false), nullptr);
    EXPECT_EQ(errno, PKEY_EEMPTY);
    errno = 0;
    EXPECT_EQ(pkey_public_from_file(empty.c_str(), false), nullptr);
    EXPECT_EQ(errno, PKEY_EEMPTY);
    // Memory loaders never report an empty file.
    errno = 0;
    EXPECT_EQ(pkey_private_from_memory("", 0, false), nullptr);
    EXPECT_EQ(errno, EINVAL);

    errno = 0;
    EXPECT_EQ(pkey_private_from_file("/nonexistent/key.pem", false), nullptr);
    EXPECT_EQ(errno, ENOENT);
    std::string text = write_file("text.txt", "not a key at all\n");
    errno = 0;
    EXPECT_EQ(pkey_private_from_file(text.c_str(), false), nullptr);
    EXPECT_EQ(errno, EINVAL);

    // The public cap is 8192 bytes.
    std::string pub = read_file(base + ".pub.pem");
    std::string pub_exact = write_file("pub-exact.pem", pem_of_size(pub, 8192));
    public_key p(pkey_public_from_file(pub_exact.c_str(), false));
    EXPECT_TRUE(p);
    std::string pub_long = write_file("pub-long.pem", pem_of_size(pub, 8193));
    errno = 0;
    EXPECT_EQ(pkey_public_from_file(pub_long.c_str(), false), nullptr);
    EXPECT_EQ(errno, ENOMEM);

    // A "PUBLIC KEY" label over an RSA private key: the label is not looked at.
    std::string relabelled = pem;
    for (const char* from : {"BEGIN RSA PRIVATE KEY", "END RSA PRIVATE KEY"}) {
        size_t at = relabelled.find(from);
        ASSERT_NE(at, std::string::npos);
        std::string to = std::string(from).substr(0, 4) == "BEGI" ? "BEGIN PUBLIC KEY" : "END PUBLIC KEY";
        relabelled.replace(at, strlen(from), to);
    }
    private_key r(pkey_private_from_file(write_file("relabelled.pem", relabelled).c_str(), false));
    EXPECT_TRUE(r);
    private_key rm(pkey_private_from_memory(relabelled.data(), uint32_t(relabelled.size()), false));
    EXPECT_TRUE(rm);

    // A corrupted qInv: signing fails with EINVAL and writes nothing.
    auto* rsa = static_cast<rsa_key*>(k->object);
    rsa->primes[1].coefficient[3] ^= 0x100;
    errno = 0;
    EXPECT_EQ(pkey_sign(k.get(), 11, load_message, message_length, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    uint8_t out[256];
    memset(out, 0x5C, sizeof out);
    uint8_t block[256] = {0, 1, 2};
    errno = 0;
    EXPECT_FALSE(rsa_pkcs1_v15_sign(out, 11, load_message, message_length, rsa));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(all_zero(out, 0) && std::all_of(out, out + 256, [](uint8_t b) { return b == 0x5C; }));
    EXPECT_FALSE(rsa_private_op_unblinded(out, block, rsa));
    EXPECT_TRUE(std::all_of(out, out + 256, [](uint8_t b) { return b == 0x5C; }));

    // PS512 on 1024 bits and RS512 on 512 bits.
    private_key k1024(pkey_private_from_file((openssl_key("rsa1024", "1024") + ".pem").c_str(), false));
    private_key k512(pkey_private_from_file((openssl_key("rsa512", "512") + ".pem").c_str(), false));
    ASSERT_TRUE(k1024 && k512);
    errno = 0;
    EXPECT_EQ(pkey_sign(k1024.get(), 13, load_message, message_length, 3), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(pkey_sign(k512.get(), 13, load_message, message_length, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    buffer rs256(pkey_sign(k512.get(), 11, load_message, message_length, 0));
    EXPECT_TRUE(rs256);  // no minimum key size

    // A signature equal to n.
    private_key k2(pkey_private_from_file((base + ".pem").c_str(), false));
    const rsa_key* rsa2 = rsa_of(k2.get());
    uint8_t n[256];
    mp_to_bytes_be(n, 256, rsa2->n.modulus, rsa2->n.words);
    errno = 0;
    EXPECT_FALSE(pkey_verify(k2.get(), 11, load_message, message_length, n, 256, 0));
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_FALSE(pkey_verify(k2.get(), 11, load_message, message_length, n, 256, 3));
    EXPECT_EQ(errno, EINVAL);
}

// EC keys whose curve is an OID of the registry that names no curve
// (rsaEncryption) are keys of an unknown form: EINVAL like an unknown
// algorithm, never the curve registry's own errno, which strerror would
// show as a system error. The same keys on P-256 load.
TEST(LoadFailures, CurveOidThatNamesNoCurve)
{
    const bytes rsa_encryption = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
    const bytes p256 = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
    const bytes ec_public_key = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
    const bytes unknown_algorithm = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x01};
    const bytes d(32, 0x11);
    // P-256's base point.
    const bytes point = tarn_test::unhex(
        "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
        "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
    bytes bits = {0x00};
    bits.insert(bits.end(), point.begin(), point.end());
    auto sec1 = [&](const bytes& curve) {
        return der_sequence({der_integer({1}), tlv(0x04, d), tlv(0xA0, tlv(0x06, curve))});
    };
    auto pkcs8 = [&](const bytes& algorithm, const bytes& curve) {
        return der_sequence({der_integer({0}),
                             der_sequence({tlv(0x06, algorithm), tlv(0x06, curve)}),
                             tlv(0x04, der_sequence({der_integer({1}), tlv(0x04, d)}))});
    };
    auto spki = [&](const bytes& curve) {
        return der_sequence({der_sequence({tlv(0x06, ec_public_key), tlv(0x06, curve)}),
                             tlv(0x03, bits)});
    };
    const struct {
        const char* what;
        bytes der;
        bool is_private, loads;
    } rows[] = {
        {"SEC 1 on rsaEncryption", sec1(rsa_encryption), true, false},
        {"PKCS #8 on rsaEncryption", pkcs8(ec_public_key, rsa_encryption), true, false},
        {"SubjectPublicKeyInfo on rsaEncryption", spki(rsa_encryption), false, false},
        {"PKCS #8 of an unknown algorithm", pkcs8(unknown_algorithm, p256), true, false},
        {"SEC 1 on P-256", sec1(p256), true, true},
        {"PKCS #8 on P-256", pkcs8(ec_public_key, p256), true, true},
        {"SubjectPublicKeyInfo on P-256", spki(p256), false, true},
    };
    for (const auto& r : rows) {
        const std::string path = write_file("curve-oid.der", std::string(r.der.begin(), r.der.end()));
        for (bool check : {false, true}) {
            for (int from_file = 0; from_file < 2; from_file++) {
                errno = 0;
                pkey* k = r.is_private
                              ? (from_file ? pkey_private_from_file(path.c_str(), check)
                                           : pkey_private_from_memory(r.der.data(), uint32_t(r.der.size()), check))
                              : (from_file ? pkey_public_from_file(path.c_str(), check)
                                           : pkey_public_from_memory(r.der.data(), uint32_t(r.der.size()), check));
                EXPECT_EQ(k != nullptr, r.loads) << r.what << (from_file ? ", file" : ", memory");
                if (!r.loads) {
                    EXPECT_EQ(errno, EINVAL) << r.what << (from_file ? ", file" : ", memory");
                }
                if (r.is_private)
                    pkey_private_release(k);
                else
                    pkey_public_release(k);
            }
        }
    }
}

TEST(LoadFailures, RsaPssKeyWithoutParametersGetsTheDefaults)
{
    PKEY_NEED_OPENSSL();
    std::string path = openssl_pss_key("pss-defaults", 1024);
    private_key key(pkey_private_from_file(path.c_str(), false));
    ASSERT_TRUE(key);
    const pss_params& p = pkey_full_of(key.get())->pss;
    EXPECT_EQ(p.hash_id, 9);
    EXPECT_EQ(p.mgf1_hash_id, 9);
    EXPECT_EQ(p.salt_length, 20);
    EXPECT_EQ(p.trailer, 0xBC);
    EXPECT_EQ(p.restricted, 0);
    EXPECT_EQ(pkey_bits(key.get()), 1024u);
}

TEST(LoadRows, EveryKeyAlgorithmHasAMethodAndAnAsn1Row)
{
    // The records a type loads from and fills are read and written by the
    // ASN.1 layer's row of each of its algorithms, and every such row has a
    // type that loads it.
    uint32_t methods = 0;
    for (uint32_t type = 0; type < 256; type++) {
        const pkey_method* m = pkey_method_of(type);
        if (m == nullptr)
            continue;
        methods++;
        EXPECT_NE(m->algorithms[0], 0u) << type;
        for (uint32_t alg : m->algorithms) {
            if (alg != 0) {
                EXPECT_NE(asn1_key_algorithm_of(alg), nullptr) << type << " " << oid_name(alg);
            }
        }
    }
    EXPECT_GT(methods, 0u);
    for (uint32_t i = 0; i < asn1_key_algorithm_count; i++)
        EXPECT_NE(pkey_method_of_algorithm(asn1_key_algorithms[i].oid), nullptr)
            << oid_name(asn1_key_algorithms[i].oid);
}

TEST(LoadWipe, FileBufferIsZeroAfterEveryOutcome)
{
    PKEY_NEED_OPENSSL();
    std::string pem = read_file(openssl_key("rsa2048", "2048") + ".pem");
    const struct {
        const char* what;
        std::string content;
        bool loads;
        int err;
    } rows[] = {
        {"success", pem, true, 0},
        {"decode failure", std::string(3000, 'x'), false, EINVAL},
        {"PEM of no key", "-----BEGIN X-----\nAAAA\n-----END X-----\n", false, EINVAL},
        {"too long", pem_of_size(pem, 16385), false, ENOMEM},
    };
    for (const auto& r : rows) {
        std::string path = write_file("wipe.pem", r.content);
        std::vector<uint8_t> buffer(PKEY_PRIVATE_FILE_CAP, 0xA5);
        errno = 0;
        pkey* key = pkey_load_file_into(buffer.data(), path.c_str(), PKEY_PRIVATE_FILE_CAP, false,
                                        pkey_private_decode_der, nullptr, nullptr, true);
        EXPECT_EQ(key != nullptr, r.loads) << r.what;
        if (!r.loads) {
            EXPECT_EQ(errno, r.err) << r.what;
        }
        size_t read = std::min(r.content.size(), size_t(PKEY_PRIVATE_FILE_CAP));
        EXPECT_TRUE(all_zero(buffer.data(), read)) << r.what;
        // Bytes past what was read were never touched.
        EXPECT_TRUE(std::all_of(buffer.begin() + long(read), buffer.end(),
                                [](uint8_t b) { return b == 0xA5; }))
            << r.what;
        pkey_private_release(key);
    }
}

TEST(LoadWipe, MemoryPemBodyAndDecodedRecordAreZeroWhenFreed)
{
    PKEY_NEED_OPENSSL();
    std::string base = openssl_key("rsa2048", "2048");
    std::string pem = read_file(base + ".p8.pem");
    std::string der = read_file(base + ".p8.der");
    for (bool good : {true, false}) {
        std::string text = pem;
        if (!good)  // a PEM body that is no key: the decode fails after the body was made
            text = "-----BEGIN PRIVATE KEY-----\nMIIBAAAAAAAAAAAAAAAAAAAA\n-----END PRIVATE KEY-----\n";
        pkey* key = nullptr;
        run_watched([&] {
            key = pkey_private_from_memory(text.data(), uint32_t(text.size()), false);
        });
        EXPECT_EQ(key != nullptr, good);
        bool saw_record = false, saw_body = false;
        for (const freed_block& f : load_watch.freed) {
            if (f.size == sizeof(pkcs8_record)) {
                saw_record = true;
                EXPECT_TRUE(all_zero(f.content.data(), f.size)) << "decoded record";
            } else if (f.size > sizeof(byte_buffer)) {
                // A byte_buffer block (the header, then the decoded bytes) or
                // the base64 decoder's work area, which is wiped whole.
                const auto* hdr = reinterpret_cast<const byte_buffer*>(f.content.data());
                EXPECT_TRUE(all_zero(f.content.data() + sizeof(byte_buffer),
                                     std::min<size_t>(hdr->length, f.size - sizeof(byte_buffer))))
                    << "PEM body";
                saw_body |= !good || hdr->length == der.size();
            }
        }
        EXPECT_TRUE(saw_record) << good;
        EXPECT_TRUE(saw_body) << good;
        pkey_private_release(key);
    }
}

TEST(LoadWipe, PrivateReleaseWipesTheSecretRegion)
{
    PKEY_NEED_OPENSSL();
    private_key k(pkey_private_from_file((openssl_key("rsa2048", "2048") + ".pem").c_str(), false));
    ASSERT_TRUE(k);
    pkey* h = k.release();
    pkey_private_retain(h);
    EXPECT_EQ(h->reference_count, 2u);
    const size_t secret_length = pkey_full_of(h)->secret_length;
    EXPECT_EQ(secret_length, rsa_of(h)->size);
    pkey_private_release(h);  // one reference left: nothing freed
    EXPECT_EQ(h->reference_count, 1u);
    size_t room = PKEY_FULL_ROOM;
    run_watched([&] {
        load_watch.live.push_back({h, room + secret_length});
        pkey_private_release(h);
    });
    ASSERT_EQ(load_watch.freed.size(), 1u);
    EXPECT_TRUE(all_zero(load_watch.freed[0].content.data() + room, secret_length));
}

}  // namespace
