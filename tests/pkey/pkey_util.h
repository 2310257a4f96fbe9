// Shared helpers of the key-layer tests: running the oracles (openssl,
// Python), temporary files, keys made once per run, handle owners.
#pragma once

#include "crypto/hash/hash.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/raw/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "tests/pkey/openssl_evp.h"
#include "tests/support/oracle.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pkey_test {

using tarn_test::bytes;

using tarn_test::run_command;

inline bool have_tool(const char* name) { return tarn_test::have_command(name); }

#define PKEY_NEED_OPENSSL() \
    ASSERT_TRUE(::pkey_test::have_tool("openssl")) << "openssl (test oracle) is needed"

inline std::string python()
{
    return "/usr/bin/python3";
}

// A directory for this test process, removed at exit.
inline const std::string& temp_dir() { return tarn_test::process_temp_dir(); }

inline std::string write_file(const std::string& name, const std::string& content)
{
    std::string path = temp_dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The folder of the keys the oracle makes, shared by every test process of a
// build tree (ctest runs each test in a process of its own): each key is made
// once per run instead of once per test.
inline std::string oracle_key_store()
{
#ifdef TARN_ORACLE_KEY_STORE
    return TARN_ORACLE_KEY_STORE;
#else
    return temp_dir() + "/keys";
#endif
}

// The folder that holds what `commands` writes when run inside it. It is
// made once: in a private folder renamed into place whole, so no process
// reads a half-written key or files of two different runs. The name carries
// a hash of the commands, so a changed command makes a new folder.
inline std::string made_once(const std::string& name, const std::string& commands)
{
    uint64_t h = 0xcbf29ce484222325u;  // FNV-1a
    for (unsigned char c : commands)
        h = (h ^ c) * 0x100000001b3u;
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(h));
    const std::string store = oracle_key_store();
    std::string dir = store + "/" + name + "-" + tag;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        return dir;
    run_command("mkdir -p '" + store + "'");
    std::string scratch = store + "/.making-XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr)
        throw std::runtime_error("cannot make a folder in " + store);
    run_command("cd '" + scratch + "' && " + commands);
    // Another process may have made the same folder meanwhile: then its copy
    // stands and ours goes.
    if (rename(scratch.c_str(), dir.c_str()) != 0)
        run_command("rm -rf '" + scratch + "'");
    return dir;
}

// An RSA key made by openssl once per run: `name` plus the generation
// options; the file <name>.pem holds the traditional PEM form, and the
// forms of pkcs8_pem, der and pkcs8_der are written beside it.
inline std::string openssl_key(const std::string& name, const std::string& genrsa_args)
{
    const std::string f = "'" + name;
    std::string cmd = "openssl genrsa -traditional -out " + f + ".pem' " + genrsa_args +
                      " 2>/dev/null && openssl pkey -in " + f + ".pem' -out " + f +
                      ".p8.pem' && openssl rsa -in " + f + ".pem' -outform DER -out " + f +
                      ".der' 2>/dev/null && openssl pkcs8 -topk8 -nocrypt -in " + f +
                      ".pem' -outform DER -out " + f + ".p8.der' && openssl pkey -in " + f +
                      ".pem' -pubout -out " + f + ".pub.pem'";
    return made_once(name, cmd) + "/" + name;
}

// An RSA-PSS key made by openssl genpkey once per run, restricted to
// `hash` (MGF1 over the same hash, the given salt) unless hash is empty;
// <path>.pub holds its public key.
inline std::string openssl_pss_key(const std::string& name, int bits, const std::string& hash = "",
                                   int salt = 0)
{
    const std::string file = name + ".pem";
    std::string cmd = "openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:" +
                      std::to_string(bits) + " -out '" + file + "'";
    if (!hash.empty())
        cmd += " -pkeyopt rsa_pss_keygen_md:" + hash + " -pkeyopt rsa_pss_keygen_mgf1_md:" + hash +
               " -pkeyopt rsa_pss_keygen_saltlen:" + std::to_string(salt);
    cmd += " 2>/dev/null && openssl pkey -in '" + file + "' -pubout -out '" + file + ".pub'";
    return made_once(name, cmd) + "/" + file;
}

// A private key made by `openssl genpkey` once per run (PKCS #8 PEM);
// args are the algorithm's options, such as "-algorithm EC -pkeyopt
// ec_paramgen_curve:P-256".
inline std::string openssl_genpkey(const std::string& name, const std::string& args)
{
    const std::string file = name + ".gen.pem";
    return made_once(name, "openssl genpkey " + args + " -out '" + file + "' 2>/dev/null") + "/" +
           file;
}

// DSA parameters of 1024 bits made by openssl once per run, and a key of the
// given name on them.
inline std::string openssl_dsa_paramfile()
{
    return made_once("dsa1024", "openssl genpkey -genparam -algorithm DSA -pkeyopt "
                                "dsa_paramgen_bits:1024 -pkeyopt dsa_paramgen_q_bits:160 "
                                "-out shared.param 2>/dev/null") +
           "/shared.param";
}
inline std::string openssl_dsa_genpkey(const std::string& name)
{
    return openssl_genpkey(name, "-paramfile '" + openssl_dsa_paramfile() + "'");
}

// `openssl <args>` with stderr dropped, checked as run_command is.
inline std::string openssl(const std::string& args, int* status = nullptr)
{
    return run_command("openssl " + args + " 2>/dev/null", status);
}

// The registry's curve names, each of which signs and agrees: the first word
// of each row of crypto/ec/registry/curve_params.txt under source_dir.
inline std::vector<std::string> registry_curve_names(const std::string& source_dir)
{
    std::vector<std::string> names;
    std::ifstream in(source_dir + "/crypto/ec/registry/curve_params.txt");
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            names.push_back(line.substr(0, line.find(' ')));
    return names;
}

// A handle of the given type around nothing: for refusals that come before
// any key data is read.
inline pkey_full forged(uint32_t type)
{
    pkey_full h{};
    h.head.type = type;
    h.head.method = pkey_method_of(type);
    h.head.reference_count = 1;
    return h;
}

using private_key = tarn_test::owner<pkey, pkey_private_release>;
using public_key = tarn_test::owner<pkey, pkey_public_release>;
using buffer = tarn_test::owner<byte_buffer, std::free>;
// A buffer that may hold a secret: wiped on release.
using secret = tarn_test::owner<byte_buffer, buf_free>;

inline std::string str(const byte_buffer* b)
{
    return b ? std::string(reinterpret_cast<const char*>(b->data), b->length) : std::string();
}

inline const rsa_key* rsa_of(const pkey* k)
{
    return static_cast<const rsa_key*>(k->object);
}

// A DER element: tag, definite length, contents.
inline bytes tlv(uint8_t tag, const bytes& contents)
{
    bytes out = {tag};
    size_t n = contents.size();
    if (n < 0x80)
        out.push_back(uint8_t(n));
    else if (n < 0x100)
        out.insert(out.end(), {0x81, uint8_t(n)});
    else
        out.insert(out.end(), {0x82, uint8_t(n >> 8), uint8_t(n)});
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// A DER INTEGER of a big-endian magnitude (a zero byte added when the top bit is set).
inline bytes der_integer(bytes v)
{
    while (v.size() > 1 && v[0] == 0)
        v.erase(v.begin());
    if (v.empty() || (v[0] & 0x80))
        v.insert(v.begin(), 0);
    return tlv(0x02, v);
}

inline bytes der_sequence(const std::vector<bytes>& items)
{
    bytes body;
    for (const bytes& i : items)
        body.insert(body.end(), i.begin(), i.end());
    return tlv(0x30, body);
}

// A public handle of n and e through the PKCS #1 RSAPublicKey loader.
inline public_key rsa_public_handle(const bytes& n, const bytes& e)
{
    bytes der = der_sequence({der_integer(n), der_integer(e)});
    return public_key(pkey_public_from_memory(der.data(), uint32_t(der.size()), false));
}

// Hash id of a name such as "SHA-256" or "SHA256".
inline int32_t hash_of(const std::string& name) { return hash_id_from_name(name.c_str()); }

// Keys of every type made by openssl genpkey once per run, shared by the
// tests of the key components (the whole layer's and each family's) and of
// the encoders, which take every curve form openssl writes (named prime,
// Koblitz, Brainpool, binary) and an RSA key of three primes.
struct shared_key {
    const char* name;
    const char* genpkey;
    uint32_t type;
};

inline const shared_key shared_keys[] = {
    {"rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", PKEY_RSA},
    {"rsa3primes", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_keygen_primes:3",
     PKEY_RSA},
    {"pss-sha256",
     "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_pss_keygen_md:sha256 "
     "-pkeyopt rsa_pss_keygen_mgf1_md:sha256 -pkeyopt rsa_pss_keygen_saltlen:32",
     PKEY_RSA_PSS},
    {"pss-open", "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024", PKEY_RSA_PSS},
    {"ec-p192", "-algorithm EC -pkeyopt ec_paramgen_curve:prime192v1", PKEY_EC},
    {"ec-p224", "-algorithm EC -pkeyopt ec_paramgen_curve:P-224", PKEY_EC},
    {"ec-p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", PKEY_EC},
    {"ec-p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", PKEY_EC},
    {"ec-p521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521", PKEY_EC},
    {"ec-k256", "-algorithm EC -pkeyopt ec_paramgen_curve:secp256k1", PKEY_EC},
    {"ec-bp384", "-algorithm EC -pkeyopt ec_paramgen_curve:brainpoolP384r1", PKEY_EC},
    {"ec-b233", "-algorithm EC -pkeyopt ec_paramgen_curve:sect233r1", PKEY_EC},
    {"ed25519", "-algorithm ED25519", PKEY_ED25519},
    {"ed448", "-algorithm ED448", PKEY_ED448},
    {"x25519", "-algorithm X25519", PKEY_X25519},
    {"x448", "-algorithm X448", PKEY_X448},
    {"dh-ffdhe2048", "-algorithm DH -pkeyopt group:ffdhe2048", PKEY_DH},
    {"dhx-rfc5114", "-algorithm DHX -pkeyopt dh_rfc5114:2", PKEY_DH},
    {"dsa1024", nullptr, PKEY_DSA},  // on openssl_dsa_paramfile()
};

// The shared key of that name; a name not in the table fails the test.
inline const shared_key& shared_key_named(const std::string& name)
{
    for (const shared_key& c : shared_keys)
        if (name == c.name)
            return c;
    throw std::invalid_argument("no shared key named " + name);
}

inline std::string shared_key_path(const shared_key& c)
{
    return c.genpkey ? openssl_genpkey(c.name, c.genpkey) : openssl_dsa_genpkey(c.name);
}

inline private_key load_shared_key(const shared_key& c, bool check = true)
{
    std::string path = shared_key_path(c);
    EXPECT_FALSE(path.empty()) << c.name;
    return private_key(pkey_private_from_file(path.c_str(), check));
}

// OpenSSL's SubjectPublicKeyInfo of the key file.
inline std::string openssl_spki_of(const shared_key& c)
{
    return evp_oracle::spki_der(evp_oracle::read_key(shared_key_path(c)).get());
}

}  // namespace pkey_test
