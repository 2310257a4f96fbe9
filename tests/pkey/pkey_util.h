// Shared helpers of the key-layer tests: running the oracles (openssl,
// Python), temporary files, keys made once per process, handle owners.
#pragma once

#include "crypto/hash/hash.h"
#include "crypto/pkey/internal.h"
#include "tests/support/oracle.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pkey_test {

using tarn_test::bytes;

// The output of a shell command. Without `status` the test fails unless it
// exits with 0; with it, *status gets the exit status for the caller to check.
inline std::string run_command(const std::string& cmd, int* status = nullptr)
{
    if (!status)
        return tarn_test::run_oracle(cmd);
    tarn_test::command_result r = tarn_test::run_command_status(cmd);
    *status = r.status;
    return r.out;
}

inline bool have_tool(const char* name)
{
    int st = 0;
    std::string cmd = "command -v ";
    cmd += name;
    cmd += " >/dev/null 2>&1";
    run_command(cmd, &st);
    return st == 0;
}

#define PKEY_NEED_OPENSSL()                                   \
    if (!::pkey_test::have_tool("openssl"))                   \
        GTEST_SKIP() << "openssl (test oracle) not installed"

inline std::string python()
{
    return "/usr/bin/python3";
}

// A directory for this test process, removed at exit.
inline const std::string& temp_dir()
{
    static const std::string dir = [] {
        char path[] = "/tmp/tarn-pkey-XXXXXX";
        const char* d = mkdtemp(path);
        std::string s = d ? d : "/tmp";
        static char removal[64];
        if (d) {
            std::snprintf(removal, sizeof removal, "rm -rf '%s'", d);
            std::atexit([] { (void)!std::system(removal); });
        }
        return s;
    }();
    return dir;
}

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

// An RSA key made by openssl once per process: `name` plus the generation
// options; the file <name>.pem holds the traditional PEM form, and the
// forms of pkcs8_pem, der and pkcs8_der are written beside it.
inline std::string openssl_key(const std::string& name, const std::string& genrsa_args)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(name);
    if (it != made.end())
        return it->second;
    std::string base = temp_dir() + "/" + name;
    std::string cmd = "openssl genrsa -traditional -out '" + base + ".pem' " + genrsa_args +
                      " 2>/dev/null && openssl pkey -in '" + base + ".pem' -out '" + base +
                      ".p8.pem' && openssl rsa -in '" + base + ".pem' -outform DER -out '" +
                      base + ".der' 2>/dev/null && openssl pkcs8 -topk8 -nocrypt -in '" + base +
                      ".pem' -outform DER -out '" + base + ".p8.der' && openssl pkey -in '" +
                      base + ".pem' -pubout -out '" + base + ".pub.pem'";
    run_command(cmd);
    made[name] = base;
    return base;
}

// An RSA-PSS key made by openssl genpkey once per process, restricted to
// `hash` (MGF1 over the same hash, the given salt) unless hash is empty;
// <path>.pub holds its public key.
inline std::string openssl_pss_key(const std::string& name, int bits, const std::string& hash = "",
                                   int salt = 0)
{
    std::string path = temp_dir() + "/" + name + ".pem";
    if (std::ifstream(path))
        return path;
    std::string cmd = "openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:" +
                      std::to_string(bits) + " -out '" + path + "'";
    if (!hash.empty())
        cmd += " -pkeyopt rsa_pss_keygen_md:" + hash + " -pkeyopt rsa_pss_keygen_mgf1_md:" + hash +
               " -pkeyopt rsa_pss_keygen_saltlen:" + std::to_string(salt);
    run_command(cmd + " 2>/dev/null && openssl pkey -in '" + path + "' -pubout -out '" + path +
                ".pub'");
    return path;
}

// A private key made by `openssl genpkey` once per process (PKCS #8 PEM);
// args are the algorithm's options, such as "-algorithm EC -pkeyopt
// ec_paramgen_curve:P-256".
inline std::string openssl_genpkey(const std::string& name, const std::string& args)
{
    std::string path = temp_dir() + "/" + name + ".gen.pem";
    if (std::ifstream(path))
        return path;
    run_command("openssl genpkey " + args + " -out '" + path + "' 2>/dev/null");
    return path;
}

// DSA parameters of 1024 bits made by openssl once per run, and a key of the
// given name on them.
inline std::string openssl_dsa_paramfile()
{
    static std::string path;
    if (path.empty()) {
        std::string p = temp_dir() + "/dsa1024-shared.param";
        run_command("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 "
                    "-pkeyopt dsa_paramgen_q_bits:160 -out '" + p + "' 2>/dev/null");
        path = p;
    }
    return path;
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

// A handle of the given type around nothing: for refusals that come before
// any key data is read.
inline pkey_full forged(uint32_t type)
{
    pkey_full h{};
    h.head.type = type;
    h.head.reference_count = 1;
    return h;
}

struct private_deleter {
    void operator()(pkey* k) const { pkey_private_release(k); }
};
struct public_deleter {
    void operator()(pkey* k) const { pkey_public_release(k); }
};
using private_key = std::unique_ptr<pkey, private_deleter>;
using public_key = std::unique_ptr<pkey, public_deleter>;

struct buffer_deleter {
    void operator()(byte_buffer* b) const { free(b); }
};
using buffer = std::unique_ptr<byte_buffer, buffer_deleter>;
// A buffer that may hold a secret: wiped on release.
struct secret_deleter {
    void operator()(byte_buffer* b) const { buf_free(b); }
};
using secret = std::unique_ptr<byte_buffer, secret_deleter>;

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

}  // namespace pkey_test
