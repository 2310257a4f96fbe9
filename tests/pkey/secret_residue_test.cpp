// Each private-key operation once, below a cleared stack: afterwards neither
// the dead stack nor the vector registers may hold a word of the private
// key, the nonce or a value they follow from (Ed25519's and Ed448's a and
// prefix, RSA's CRT parts and Montgomery constants, the shared secret of an
// agreement), in any of the forms tests/gen/secret_forms.py lists: bytes in
// either order, Montgomery forms, the field code's radix limbs. A word
// planted below the call, and one in a register, must be found.
#include "crypto/ec/registry/registry.h"
#include "crypto/ecx/ecx.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/pkey/pkey.h"
#include "tests/ecx/ecx_util.h"
#include "tests/pkey/pkey_util.h"
#include "tests/support/sanitizer.h"
#include "tests/support/stack_search.h"
#include "tests/support/vector_registers.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace pkey_test;

enum class residue_op { sign, derive, decrypt, generate, load, load_file };

struct residue_row {
    std::string name;
    residue_op op;
    std::string genpkey;  // openssl genpkey options of the key (all but generate)
    int32_t hash = HASH_SHA256;
    uint32_t flags = 0;
    std::string form;     // load: the openssl pkey options that write the loaded form
    pkey_type type = PKEY_NONE;  // generate
    uint32_t params[2] = {};     // generate: EC {curve, 0}, DSA {L, N}
    const void* raw_params = nullptr;  // generate: the parameter pointer, when not params
    void (*direct)() = nullptr;  // sign, derive: a call below the key layer in place of its entry
};

std::string ec_key(const std::string& curve)
{
    // OpenSSL's name of the registry's c2pnb176w1.
    return "-algorithm EC -pkeyopt ec_paramgen_curve:" + (curve == "c2pnb176w1" ? "c2pnb176v1" : curve);
}

const char rsa_key[] = "-algorithm RSA -pkeyopt rsa_keygen_bits:2048";
const char dsa_key[] = "dsa";  // made on the shared DSA parameters
const char dh_key[] = "-algorithm DH -pkeyopt group:ffdhe2048";

void ed25519_sign_direct();
void ed25519_sign_with_public_direct();
void ecdh_direct();

std::vector<residue_row> residue_rows()
{
    std::vector<residue_row> rows;
    const auto add = [&](std::string name, residue_op op, std::string genpkey) -> residue_row& {
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        rows.push_back({name, op, genpkey});
        return rows.back();
    };
    const std::vector<std::string> curves = registry_curve_names(TARN_SOURCE_DIR);
    for (const std::string& c : curves) {
        add(std::string("ecdsa_") + c, residue_op::sign, ec_key(c)).flags = PKEY_SIGN_RAW_RS;
        add(std::string("ecdsa_rfc6979_") + c, residue_op::sign, ec_key(c)).flags =
            PKEY_SIGN_RAW_RS | PKEY_SIGN_NONCE_RFC6979;
        add(std::string("ecdh_") + c, residue_op::derive, ec_key(c));
        add(std::string("ecdh_shared_secret_") + c, residue_op::derive, ec_key(c)).direct = ecdh_direct;
    }
    add("ed25519_sign", residue_op::sign, "-algorithm ED25519").hash = HASH_SHA512;
    add("ed25519_sign_direct", residue_op::sign, "-algorithm ED25519").direct = ed25519_sign_direct;
    add("ed25519_sign_with_public_direct", residue_op::sign, "-algorithm ED25519").direct =
        ed25519_sign_with_public_direct;
    add("ed448_sign", residue_op::sign, "-algorithm ED448").hash = -1;
    add("x25519", residue_op::derive, "-algorithm X25519");
    add("x448", residue_op::derive, "-algorithm X448");
    add("rsa_sign_pkcs1", residue_op::sign, rsa_key);
    add("rsa_sign_pss", residue_op::sign, rsa_key).flags = PKEY_SIGN_PSS_MGF1_HASH;
    add("rsa_decrypt", residue_op::decrypt, rsa_key);
    add("dsa_sign", residue_op::sign, dsa_key).flags = PKEY_SIGN_RAW_RS;
    add("dsa_sign_rfc6979", residue_op::sign, dsa_key).flags = PKEY_SIGN_RAW_RS | PKEY_SIGN_NONCE_RFC6979;
    add("dh_derive", residue_op::derive, dh_key);

    static const pkey_rsa_gen_params rsa_gen = {2048, 0, 1, 0, 0, 0, 0, 0};
    add("generate_rsa", residue_op::generate, "").type = PKEY_RSA;
    rows.back().raw_params = &rsa_gen;
    add("generate_dsa", residue_op::generate, "").type = PKEY_DSA;
    rows.back().params[0] = 1024;
    rows.back().params[1] = 160;
    add("generate_dh", residue_op::generate, "").type = PKEY_DH;
    rows.back().raw_params = reinterpret_cast<const void*>(uintptr_t(8));
    for (uint32_t c = PKEY_CURVE_PRIME192V1; c <= PKEY_CURVE_SM2; c++) {
        add("generate_ec_" + std::to_string(c), residue_op::generate, "").type = PKEY_EC;
        rows.back().params[0] = c;
    }
    for (auto [name, type] : {std::pair{"ed25519", PKEY_ED25519}, {"ed448", PKEY_ED448},
                              {"x25519", PKEY_X25519}, {"x448", PKEY_X448}})
        add(std::string("generate_") + name, residue_op::generate, "").type = type;

    const struct {
        const char* name;
        const char* options;
    } forms[] = {
        {"pkcs8_pem", ""},
        {"pkcs8_der", "-outform DER"},
        {"traditional_pem", "-traditional"},
        {"traditional_der", "-traditional -outform DER"},
    };
    const struct {
        const char* name;
        std::string genpkey;
        bool traditional;
    } keys[] = {
        {"rsa", rsa_key, true},       {"dsa", dsa_key, true},
        {"p256", ec_key("P-256"), true}, {"p521", ec_key("P-521"), true},
        {"brainpoolP512t1", ec_key("brainpoolP512t1"), true},
        {"dh", dh_key, false},        {"ed25519", "-algorithm ED25519", false},
        {"ed448", "-algorithm ED448", false}, {"x25519", "-algorithm X25519", false},
        {"x448", "-algorithm X448", false},
    };
    for (const auto& k : keys)
        add(std::string("load_file_") + k.name, residue_op::load_file, k.genpkey);
    for (const auto& k : keys)
        for (const auto& f : forms)
            if (k.traditional || std::string(f.name).rfind("pkcs8", 0) == 0)
                add(std::string("load_") + k.name + "_" + f.name, residue_op::load, k.genpkey).form =
                    f.options;
    return rows;
}

// ---- The call -------------------------------------------------------------

constexpr uint32_t residue_control = 0x6b3e91d5;
constexpr uint64_t residue_register_control = 0x2f71c0a94e58b3d7;

struct residue_call {
    residue_op op;
    pkey* key;
    const pkey* peer;
    int32_t hash;
    uint32_t flags;
    const std::vector<uint8_t>* input;
    pkey_type type;
    const void* params;
    byte_buffer* result;
    pkey* made;
    void (*direct)();
};
residue_call g_call;

const uint8_t residue_message[] = "secret residue: the message signed";
const byte_span generation_input{"secret residue test", 19};

// A word in the dead stack and one in a register, which the searches must
// find.
[[gnu::noinline]] void plant()
{
    volatile uint32_t area[1024];
    area[0] = residue_control;
    asm volatile("" : : "r"(area) : "memory");
    asm volatile("movq %0, %%xmm7" : : "r"(residue_register_control) : "xmm7");
}

// The calls under the key layer, on the key and peer of its handles.
void ed25519_sign_direct()
{
    residue_call& c = g_call;
    c.result = buf_new(64);
    ed25519_sign(c.result->data, static_cast<const uint8_t*>(pkey_full_of(c.key)->secret),
                 static_cast<const uint8_t*>(c.key->object), residue_message, sizeof residue_message - 1);
}

void ed25519_sign_with_public_direct()
{
    residue_call& c = g_call;
    c.result = buf_new(64);
    ed25519_sign_with_public(c.result->data, static_cast<const uint8_t*>(pkey_full_of(c.key)->secret),
                             static_cast<const uint8_t*>(c.key->object), residue_message,
                             sizeof residue_message - 1);
}

void ecdh_direct()
{
    residue_call& c = g_call;
    const auto* priv = static_cast<const ec_private_key*>(c.key->object);
    c.result = buf_new((ec_curve_field_bits(priv->curve) + 7) / 8);
    if (!ecdh_shared_secret(c.result->data, priv, static_cast<const ec_public_key*>(c.peer->object), false)) {
        free(c.result);
        c.result = nullptr;
    }
}

void call_operation()
{
    residue_call& c = g_call;
    if (c.direct) {
        c.direct();
        plant();
        return;
    }
    switch (c.op) {
    case residue_op::sign:
        c.result = pkey_sign(c.key, c.hash, residue_message, sizeof residue_message - 1, c.flags);
        break;
    case residue_op::derive:
        c.result = pkey_derive(c.key, c.peer, 0);
        break;
    case residue_op::decrypt: {
        const pkey_encrypt_params p = {PKEY_ENCRYPT_OAEP, HASH_SHA256, HASH_SHA256, nullptr, 0};
        c.result = pkey_decrypt(c.key, &p, c.input->data(), uint32_t(c.input->size()), nullptr);
        break;
    }
    case residue_op::generate:
        c.made = pkey_generate(c.type, c.params, &generation_input, 1);
        break;
    case residue_op::load:
        c.made = pkey_private_from_memory(c.input->data(), uint32_t(c.input->size()), true);
        break;
    case residue_op::load_file:
        c.made = pkey_private_from_file(reinterpret_cast<const char*>(c.input->data()), true);
        break;
    }
    plant();
}

void call_below()
{
    tarn_test::run_below(call_operation);
}

void release_results()
{
    free(g_call.result);
    g_call.result = nullptr;
    if (g_call.made)
        pkey_private_release(g_call.made);
    g_call.made = nullptr;
}

constexpr size_t residue_span = tarn_test::deep_stack_span;

// The dead stack below this frame, copied before anything else is called.
[[gnu::noinline, gnu::no_sanitize_address]] const uint8_t* stack_snapshot(uintptr_t& low)
{
    return tarn_test::dead_stack_copy<residue_span>(low);
}

// ---- The needles ----------------------------------------------------------

struct residue_needles {
    std::vector<tarn_test::stack_word> words;
    std::vector<std::string> what;
};

// The 4- and 8-byte words of each form secret_forms.py lists; words of
// fewer than three non-zero bytes (the top word of a short number, 1 in
// either byte order) are left out, being too common in a frame to tell
// anything.
// One secret_forms.py --serve process for the whole program, asked a row
// at a time: a process a row would cost more than the row.
class forms_server {
public:
    forms_server()
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            throw std::runtime_error("secret_forms.py: no pipe");
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("secret_forms.py: no process");
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            for (int fd : {in[0], in[1], out[0], out[1]})
                close(fd);
            const std::string py = python();
            execl(py.c_str(), py.c_str(), TARN_SOURCE_DIR "/tests/gen/secret_forms.py", TARN_SOURCE_DIR, "--serve",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }

    ~forms_server()
    {
        fclose(to_);
        fclose(from_);
        waitpid(pid_, nullptr, 0);
    }

    // The answer's lines, each ending in a newline; throws when the
    // process ends before the empty line that closes an answer.
    std::string ask(const std::string& key_file, const std::string& extra)
    {
        fprintf(to_, "%s %s\n", key_file.c_str(), extra.c_str());
        fflush(to_);
        std::string answer;
        char* line = nullptr;
        size_t cap = 0;
        ssize_t n;
        while ((n = getline(&line, &cap, from_)) > 0) {
            if (n == 1 && line[0] == '\n') {
                free(line);
                return answer;
            }
            answer.append(line, size_t(n));
        }
        free(line);
        throw std::runtime_error("secret_forms.py ended without answering for " + key_file);
    }

private:
    pid_t pid_;
    FILE* to_;
    FILE* from_;
};

residue_needles needles_of(const std::string& key_file, const std::string& extra)
{
    static forms_server server;
    const std::string out = server.ask(key_file, extra);
    residue_needles n;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.rfind(' ');
        const std::string what = line.substr(0, space);
        const std::vector<uint8_t> image = tarn_test::unhex(line.substr(space + 1));
        for (unsigned size : {4u, 8u}) {
            for (size_t at = 0; at + size <= image.size(); at += size) {
                uint64_t v = 0;
                memcpy(&v, image.data() + at, size);
                int nonzero = 0;
                for (unsigned b = 0; b < size; b++)
                    nonzero += (v >> (8 * b) & 0xff) != 0;
                if (nonzero < 3)
                    continue;
                n.words.push_back({v, size});
                n.what.push_back(what + ", " + std::to_string(size) + "-byte word at " + std::to_string(at));
            }
        }
    }
    return n;
}

// ---- The test -------------------------------------------------------------

void PrintTo(const residue_row& row, std::ostream* os)
{
    *os << row.name;
}


std::string residue_key(const residue_row& row, const std::string& suffix)
{
    const std::string tag = row.genpkey == dsa_key ? "dsa" : row.genpkey;
    std::string name = "residue";
    for (char c : tag)
        name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
    name += suffix;
    return row.genpkey == dsa_key ? openssl_dsa_genpkey(name) : openssl_genpkey(name, row.genpkey);
}

// The row's operation once below a cleared stack, and the searches.
void expect_no_residue(const residue_row& row)
{
    PKEY_NEED_OPENSSL();

    // The key, the peer's public key and the input, made before the call.
    std::string key_file;
    private_key key, peer_private;
    public_key peer;
    std::vector<uint8_t> input;
    if (row.op != residue_op::generate) {
        key_file = residue_key(row, "");
        const std::string pem = read_file(key_file);
        if (row.op == residue_op::load_file) {
            input.assign(key_file.begin(), key_file.end());
            input.push_back(0);
        } else if (row.op == residue_op::load) {
            // Made once in the key store, as the key is: the same key and
            // options give the same form in every process of the run.
            const std::string form =
                made_once(row.name + "-form", "openssl pkey -in '" + key_file + "' " + row.form +
                                                  " -out form 2>/dev/null") +
                "/form";
            const std::string data = read_file(form);
            input.assign(data.begin(), data.end());
            ASSERT_FALSE(input.empty());
        } else {
            key.reset(pkey_private_from_memory(pem.data(), uint32_t(pem.size()), true));
            ASSERT_TRUE(key) << key_file;
        }
    }
    if (row.op == residue_op::derive) {
        const std::string pem = read_file(residue_key(row, "_peer"));
        peer_private.reset(pkey_private_from_memory(pem.data(), uint32_t(pem.size()), true));
        ASSERT_TRUE(peer_private);
        peer.reset(pkey_public_from_private(peer_private.get()));
        ASSERT_TRUE(peer);
    }
    if (row.op == residue_op::decrypt) {
        const pkey_encrypt_params p = {PKEY_ENCRYPT_OAEP, HASH_SHA256, HASH_SHA256, nullptr, 0};
        buffer c(pkey_encrypt(key.get(), &p, "the secret message", 18));
        ASSERT_TRUE(c);
        input.assign(c->data, c->data + c->length);
    }

    g_call = {row.op, key.get(), peer.get(), row.hash, row.flags, &input, row.type,
              row.raw_params ? row.raw_params : row.params, nullptr, nullptr, row.direct};
    // Once for what a first call sets up (lazy binding, cached contexts),
    // then alone below a cleared stack.
    call_operation();
    release_results();
    tarn_test::clear_stack<residue_span>();
    static tarn_test::vector_registers regs;
    uintptr_t low;
    const uint8_t* stack;
    if (tarn_test::vector_registers_readable()) {
        tarn_test::call_and_read_registers(call_below, regs);
        stack = stack_snapshot(low);
    } else {
        call_below();
        stack = stack_snapshot(low);
    }
    std::vector<uint8_t> stack_copy(stack, stack + residue_span - 1024);

    // The needles, from the key and what the call returned.
    std::string extra;
    if (row.op == residue_op::sign) {
        ASSERT_TRUE(g_call.result) << "errno " << errno;
        extra = "message=" + tarn_test::hex(residue_message, sizeof residue_message - 1);
        if (row.flags & PKEY_SIGN_RAW_RS)
            extra += " sig=" + tarn_test::hex(g_call.result->data, g_call.result->length);
    } else if (row.op == residue_op::derive) {
        ASSERT_TRUE(g_call.result) << "errno " << errno;
        extra = "shared=" + tarn_test::hex(g_call.result->data, g_call.result->length);
    } else if (row.op == residue_op::decrypt) {
        ASSERT_TRUE(g_call.result) << "errno " << errno;
        ASSERT_EQ(str(g_call.result), "the secret message");
    } else if (row.op == residue_op::load || row.op == residue_op::load_file) {
        ASSERT_TRUE(g_call.made) << "errno " << errno;
    } else {
        ASSERT_TRUE(g_call.made) << "errno " << errno;
        uint32_t length = 0;
        char* pem = pkey_private_to_pem(g_call.made, &length);
        ASSERT_TRUE(pem);
        key_file = write_file(row.name + ".pem", std::string(pem, length));
        free(pem);
    }
    release_results();
    residue_needles n = needles_of(key_file, extra);
    ASSERT_FALSE(n.words.empty());
    const size_t control = n.words.size();
    n.words.push_back({residue_control, 4});
    n.what.push_back("the planted word");
    n.words.push_back({residue_register_control, 8});
    n.what.push_back("the planted register word");
    const tarn_test::word_lookup lookup(n.words);
    const auto describe = [&](size_t k) { return n.what[k]; };

    const std::vector<tarn_test::word_hit> stack_hits =
        tarn_test::search_copy(stack_copy.data(), stack_copy.size(), low, lookup, false);
    const tarn_test::hit_report r = tarn_test::report_hits(stack_hits, control, describe);
    EXPECT_EQ(r.count, 0u) << row.name << ": words left in the dead stack:" << r.text;
    EXPECT_TRUE(r.control_found) << row.name << ": the planted word was not found";

    if (!tarn_test::vector_registers_readable())
        return;
    std::vector<tarn_test::word_hit> in_registers = tarn_test::register_word_hits(regs, lookup);
    bool register_control = false;
    std::string left;
    size_t count = 0;
    for (const tarn_test::word_hit& h : in_registers) {
        if (h.needle == control + 1) {
            register_control = true;
        } else if (h.needle != control && count++ < 12) {
            left += "\n  " + n.what[h.needle] + ", " +
                    (h.depth < 32 ? (regs.wide ? "zmm" : "ymm") + std::to_string(h.depth)
                                  : "k" + std::to_string(h.depth - 32));
        }
    }
    EXPECT_EQ(count, 0u) << row.name << ": words left in the vector registers:" << left;
    EXPECT_TRUE(register_control) << row.name << ": the planted register word was not found";
}

TEST(SecretResidueRows, CoverTheCurveTable)
{
    EXPECT_FALSE(registry_curve_names(TARN_SOURCE_DIR).empty()) << "crypto/ec/registry/curve_params.txt was not read";
}

class SecretResidue : public testing::TestWithParam<residue_row> {};

TEST_P(SecretResidue, LeavesNoSecretWord)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    expect_no_residue(GetParam());
}

// Ed25519 signing under and through the key layer on each Curve25519
// back end, whichever the resolver would choose.
TARN_TEST_EACH_TIER(SecretResidueEd25519, EveryBackend, ecx_test::rows, r)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    ecx_test::row_override force(curve25519_backend_slot, r.row);
    for (const residue_row& row : residue_rows())
        if (row.name.rfind("ed25519_sign", 0) == 0) {
            SCOPED_TRACE(row.name);
            expect_no_residue(row);
        }
}

INSTANTIATE_TEST_SUITE_P(Operations, SecretResidue, testing::ValuesIn(residue_rows()),
                         [](const testing::TestParamInfo<residue_row>& i) { return i.param.name; });

}  // namespace

