// How deep each private operation's work reaches below its entry, per key
// type, against the bound that is cleared after it: the row's private_stack
// for the key layer's entries, ECDH_CLEAR_STACK for ecdh_shared_secret. The
// stack is painted, the operation runs on a key whose handle points to a
// copy of its row with a bound of 0 (so the entry clears nothing and the
// paint shows how far the work reached), and the bound must cover that depth
// with room to spare. Loading is measured as its decoder runs, under the
// entry: the record is decoded and the row builds the key.
#include "crypto/asn1/asn1.h"
#include "crypto/ec/registry/registry.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/pkey.h"
#include "tests/pkey/pkey_util.h"
#include "tests/support/sanitizer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace stack_depth {

using namespace pkey_test;

// Room the bounds keep over the deepest work measured: the entry's own
// frame and stack_wipe's lie between the work's top and the cleared area.
constexpr size_t depth_margin = 1024;

// Deeper than any bound (stack_wipe clears at most 64 KiB).
constexpr size_t depth_span = 128 * 1024;
constexpr uint64_t paint_word = 0x3c5a96e1d2b4f087;

[[gnu::noinline]] void paint()
{
    uint64_t area[depth_span / 8];
    for (uint64_t& w : area)
        w = paint_word;
    asm volatile("" : : "r"(area) : "memory");
}

// How far below top the paint is gone: the lowest word it no longer holds.
// Reads dead stack: not a C++ object, so no sanitizer.
[[gnu::noinline, gnu::no_sanitize_address]] size_t unpainted_depth(uintptr_t top)
{
    const uintptr_t low = (top - depth_span + 4096) & ~uintptr_t(7);
    for (uintptr_t p = low; p < top; p += 8)
        if (*reinterpret_cast<const volatile uint64_t*>(p) != paint_word)
            return top - p;
    return 0;
}

std::function<void()> g_op;

[[gnu::noinline]] void run_op() { g_op(); }

// The bytes of stack the call reached below this frame's top.
[[gnu::noinline]] size_t reach_of(const std::function<void()>& op)
{
    g_op = op;
    const uintptr_t top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    paint();
    run_op();
    return unpainted_depth(top);
}

// The depth of op's work below the point it calls: its reach less the
// reach of a call that does nothing.
size_t depth_of(const std::function<void()>& op)
{
    static const size_t harness = reach_of([] {});
    return reach_of(op) - harness;
}

// A key whose handle points, while it lives, to a copy of its row that
// clears nothing.
class unbounded {
public:
    explicit unbounded(pkey* key) : key_(key), saved_(key->method), row_(*key->method)
    {
        row_.private_stack = 0;
        key_->method = &row_;
    }
    ~unbounded() { key_->method = saved_; }
    unbounded(const unbounded&) = delete;
    unbounded& operator=(const unbounded&) = delete;

private:
    pkey* key_;
    const pkey_method* saved_;
    pkey_method row_;
};

struct depth_row {
    std::string name;
    std::string genpkey;  // openssl genpkey options ("dsa": on the shared DSA parameters)
    bool sign, derive, decrypt;
    int32_t hash = HASH_SHA256;
    uint32_t flags = 0;
    const void* request = nullptr;  // pkey_generate's parameters (EC: the key's curve)
};

const pkey_rsa_gen_params rsa_request = {2048, 0, 1, 0, 0, 0, 0, 0};
const uint32_t dsa_request[2] = {1024, 160};
const uint32_t raw_request[2] = {};

std::vector<depth_row> depth_rows()
{
    // DH: group 8, ffdhe2048.
    const void* const dh_request = reinterpret_cast<const void*>(uintptr_t(8));
    std::vector<depth_row> rows = {
        {"rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", true, false, true, HASH_SHA256, 0,
         &rsa_request},
        {"dsa", "dsa", true, false, false, HASH_SHA256, PKEY_SIGN_RAW_RS, dsa_request},
        {"dh", "-algorithm DH -pkeyopt group:ffdhe2048", false, true, false, HASH_SHA256, 0,
         dh_request},
        {"ed25519", "-algorithm ED25519", true, false, false, HASH_SHA512, 0, raw_request},
        {"ed448", "-algorithm ED448", true, false, false, -1, 0, raw_request},
        {"x25519", "-algorithm X25519", false, true, false, HASH_SHA256, 0, raw_request},
        {"x448", "-algorithm X448", false, true, false, HASH_SHA256, 0, raw_request},
    };
    for (const std::string& c : registry_curve_names(TARN_SOURCE_DIR)) {
        // OpenSSL's name of the registry's c2pnb176w1.
        const std::string name = c == "c2pnb176w1" ? "c2pnb176v1" : c;
        rows.push_back({"ec_" + c, "-algorithm EC -pkeyopt ec_paramgen_curve:" + name, true, true,
                        false, HASH_SHA256, PKEY_SIGN_RAW_RS});
    }
    for (depth_row& r : rows)
        for (char& ch : r.name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
    return rows;
}

// The key of a row (name as the secret-residue test's, so both share it).
std::string key_file(const depth_row& row, const std::string& suffix)
{
    const std::string tag = row.genpkey == "dsa" ? "dsa" : row.genpkey;
    std::string name = "residue";
    for (char c : tag)
        name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
    name += suffix;
    return row.genpkey == "dsa" ? openssl_dsa_genpkey(name) : openssl_genpkey(name, row.genpkey);
}

private_key load(const std::string& file)
{
    const std::string pem = read_file(file);
    return private_key(pkey_private_from_memory(pem.data(), uint32_t(pem.size()), true));
}

const uint8_t message[] = "stack depth: the message signed";
const byte_span generation_input{"stack depth test", 16};

void PrintTo(const depth_row& row, std::ostream* os) { *os << row.name; }

class StackDepth : public testing::TestWithParam<depth_row> {
protected:
    // One operation: measured once after a first call (for what that sets
    // up: lazy binding, cached contexts), checked against bound.
    void check(const char* what, size_t bound, const std::function<bool()>& op)
    {
        ASSERT_TRUE(op()) << what << ": errno " << errno;
        bool ok = false;
        const size_t depth = depth_of([&] { ok = op(); });
        ASSERT_TRUE(ok) << what << ": errno " << errno;
        RecordProperty(what, std::to_string(depth));
        EXPECT_GE(bound, depth + depth_margin)
            << GetParam().name << " " << what << ": the work reached " << depth
            << " bytes below the entry; " << bound << " are cleared";
    }
};

TEST_P(StackDepth, BoundCoversTheWork)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack and pads the frames";
    PKEY_NEED_OPENSSL();
    const depth_row& row = GetParam();
    const std::string file = key_file(row, "");
    private_key key = load(file);
    ASSERT_TRUE(key) << file;
    const uint32_t bound = key->method->private_stack;
    unbounded open(key.get());

    if (row.sign)
        check("sign", bound, [&] {
            buffer sig(pkey_sign(key.get(), row.hash, message, sizeof message - 1, row.flags));
            return sig != nullptr;
        });
    if (row.genpkey.find("RSA") != std::string::npos) {
        check("sign_pss", bound, [&] {
            buffer sig(pkey_sign(key.get(), row.hash, message, sizeof message - 1,
                                 PKEY_SIGN_PSS_MGF1_HASH));
            return sig != nullptr;
        });
    }
    if (row.flags & PKEY_SIGN_RAW_RS)
        check("sign_rfc6979", bound, [&] {
            buffer sig(pkey_sign(key.get(), row.hash, message, sizeof message - 1,
                                 row.flags | PKEY_SIGN_NONCE_RFC6979));
            return sig != nullptr;
        });
    if (row.derive) {
        private_key peer_private = load(key_file(row, "_peer"));
        ASSERT_TRUE(peer_private);
        public_key peer(pkey_public_from_private(peer_private.get()));
        ASSERT_TRUE(peer);
        check("derive", bound, [&] {
            secret shared(pkey_derive(key.get(), peer.get(), 0));
            return shared != nullptr;
        });
        if (key->type == PKEY_EC) {
            check("derive_randomised", bound, [&] {
                secret shared(pkey_derive(key.get(), peer.get(), PKEY_DERIVE_RANDOMISE));
                return shared != nullptr;
            });
            const auto* priv = static_cast<const ec_private_key*>(key->object);
            const auto* pub = static_cast<const ec_public_key*>(peer->object);
            uint8_t out[EC_MAX_BYTES];
            check("ecdh_shared_secret", ECDH_CLEAR_STACK, [&] {
                return ecdh_shared_secret_uncleared(out, priv, pub, true);
            });
        }
    }
    if (row.decrypt) {
        const pkey_encrypt_params p = {PKEY_ENCRYPT_OAEP, HASH_SHA256, HASH_SHA256, nullptr, 0};
        buffer c(pkey_encrypt(key.get(), &p, "the secret message", 18));
        ASSERT_TRUE(c);
        check("decrypt", bound, [&] {
            secret m(pkey_decrypt(key.get(), &p, c->data, c->length, nullptr));
            return m != nullptr;
        });
    }
    check("generate_like", bound, [&] {
        private_key made(pkey_generate_like(key.get(), &generation_input, 1));
        return made != nullptr;
    });
    // pkey_generate's work: the row's generation from a request (system
    // entropy for the raw types, new domain parameters for DSA, the key's
    // curve by its OID for EC).
    uint32_t ec_request[2] = {0, 0};
    if (key->type == PKEY_EC)
        ec_request[1] = ec_curve_id(static_cast<const ec_private_key*>(key->object)->curve);
    const void* request = key->type == PKEY_EC ? ec_request : row.request;
    check("generate", bound, [&] {
        private_key made(key->method->generate(key->type, request, &generation_input, 1));
        return made != nullptr;
    });
    const std::string pem = read_file(file);
    check("load", bound, [&] {
        secret der(pem_decode(pem.data(), pem.size()));
        if (!der)
            return false;
        pkcs8_record rec;
        if (!asn1_private_key_decode_any_cb(&rec, der->data, der->length, nullptr, nullptr))
            return false;
        private_key made(pkey_method_of_algorithm(rec.algorithm)->private_from_record(&rec, true));
        mem_wipe(&rec, sizeof rec);
        return made != nullptr;
    });
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, StackDepth, testing::ValuesIn(depth_rows()),
                         [](const testing::TestParamInfo<depth_row>& i) { return i.param.name; });

}  // namespace stack_depth
