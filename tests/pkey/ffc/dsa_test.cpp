// DSA: parameter generation, keys, signatures with the three nonce modes,
// CAVP vectors, OpenSSL interop and the size rule of DSA handles.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ffc/internal.h"
#include "tests/pkey/openssl_evp.h"
#include "tests/pkey/pkey_util.h"

#include <errno.h>
#include <string.h>

using namespace pkey_test;

namespace {

using tarn_test::hex;
using tarn_test::unhex;

bytes dsa_even_hex(std::string h)
{
    if (h.size() % 2)
        h = "0" + h;
    return unhex(h);
}

using dsa_params_ptr = tarn_test::owner<dsa_params, std::free>;

// A private DSA key from hex components (y computed when empty).
private_key dsa_private(const std::string& p, const std::string& q, const std::string& g,
                        const std::string& y, const std::string& x, bool check = false)
{
    bytes P = dsa_even_hex(p), Q = dsa_even_hex(q), G = dsa_even_hex(g), Y = y.empty() ? bytes() : dsa_even_hex(y),
          X = dsa_even_hex(x);
    dsa_private_components c{P.data(), Q.data(), G.data(), uint32_t(P.size()),
                             uint32_t(Q.size()), uint32_t(G.size()),
                             Y.empty() ? nullptr : Y.data(), uint32_t(Y.size()), X.data(),
                             uint32_t(X.size())};
    return private_key(pkey_dsa_private_wrap(dsa_private_from_bytes(&c, check, PKEY_FULL_ROOM)));
}

std::string dsa_big_hex(const mp_limb* a, uint32_t n)
{
    uint32_t len = (mp_bit_length(a, n) + 7) / 8;
    bytes b(len ? len : 1);
    (void)mp_to_bytes_be(b.data(), b.size(), a, n);
    return hex(b);
}

// Python big integers as the oracle of a few number-theoretic facts.
std::string dsa_py(const std::string& expr)
{
    std::string out = run_command(python() + " -c 'print(" + expr + ")'");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// A DSA key on parameters made by openssl once per run (p of L bits, q
// of N bits); <base>.pem holds the form dsaparam -genkey writes, with the
// traditional, genpkey -paramfile, DER and public forms beside it.
std::string openssl_dsa_key(int L, int N)
{
    const std::string name = "dsa" + std::to_string(L) + "_" + std::to_string(N);
    const std::string b = "'" + name;
    std::string cmd = "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:" +
                      std::to_string(L) + " -pkeyopt dsa_paramgen_q_bits:" + std::to_string(N) +
                      " -out " + b + ".param' 2>/dev/null && openssl dsaparam -in " + b +
                      ".param' -noout -genkey -out " + b + ".pem' && openssl genpkey -paramfile " +
                      b + ".param' -out " + b + ".gen.pem' && openssl pkey -in " + b +
                      ".pem' -traditional -out " + b + ".trad.pem' && openssl pkey -in " + b +
                      ".pem' -outform DER -out " + b + ".p8.der' && openssl dsa -in " + b +
                      ".pem' -outform DER -out " + b + ".der' 2>/dev/null && openssl pkey -in " + b +
                      ".pem' -pubout -out " + b + ".pub.pem' && openssl pkey -in " + b +
                      ".pem' -pubout -outform DER -out " + b + ".pub.der'";
    return made_once(name, cmd) + "/" + name;
}

const dsa_key* dsa_of(const pkey* k) { return static_cast<const dsa_key*>(k->object); }

}  // namespace

TEST(DsaParams, RoundsTable)
{
    struct row {
        uint32_t bits, rounds;
    } rows[] = {{0, 0},    {15, 0},    {16, 64},   {40, 64},  {41, 63},  {160, 37}, {161, 37},
                {1024, 6}, {2048, 3},  {3072, 2},  {6258, 2}, {6259, 1}, {16384, 1}};
    for (const row& r : rows)
        EXPECT_EQ(ffc_mr_rounds(r.bits), r.rounds) << r.bits;
}

TEST(DsaParams, ArgumentChecks)
{
    struct row {
        uint32_t L, N;
    } rows[] = {{1024, 15}, {1024, 1024}, {1024, 2048}, {16385, 256}, {0, 0}};
    for (const row& r : rows) {
        errno = 0;
        EXPECT_EQ(dsa_params_generate(r.L, r.N), nullptr) << r.L << "/" << r.N;
        EXPECT_EQ(errno, EINVAL);
    }
}

// Small sizes run the sieve without primes (L < 35) and with a few.
TEST(DsaParams, SmallSizes)
{
    for (uint32_t L : {24u, 34u, 64u, 200u}) {
        dsa_params_ptr p(dsa_params_generate(L, 16));
        ASSERT_TRUE(p) << L;
        EXPECT_EQ(p->p.bits, L);
        EXPECT_EQ(p->q.bits, 16u);
        EXPECT_TRUE(dsa_params_check(p.get())) << L;
    }
}

TEST(DsaParams, SieveResiduesMatchDivision)
{
    const uint32_t products[4] = {3u * 5 * 7 * 11 * 13 * 17 * 19 * 23, 4294967291u,
                                  65521u * 65519u, 1u};
    uint32_t norm[4];
    uint64_t recip[4];
    for (int j = 0; j < 4; j++) {
        norm[j] = products[j] << __builtin_clz(products[j]);
        recip[j] = ~0ull / norm[j];
    }
    mp_limb number[9];
    for (int i = 0; i < 9; i++)
        number[i] = 0x9E3779B9u * (i + 1) ^ (0xFFFFFFFFu >> i);
    uint32_t out[4];
    dsa_sieve_residues(out, number, 9, norm, recip);
    for (int j = 0; j < 4; j++) {
        mp_limb copy[9];
        memcpy(copy, number, sizeof copy);
        EXPECT_EQ(out[j], mp_divrem_word(copy, 9, products[j])) << j;
    }
}

// The four sizes a handle accepts: p and q of the asked lengths, q | p - 1,
// p = 3 mod 4, g^q = 1 (Python big integers), our check, and OpenSSL's
// parameter check (pkeyparam -check).
TEST(DsaParams, GeneratedParametersPassBothChecks)
{
    PKEY_NEED_OPENSSL();
    struct row {
        uint32_t L, N;
    } rows[] = {{1024, 160}, {2048, 224}, {2048, 256}, {3072, 256}};
    std::vector<std::string> facts;  // (p - 1) mod q, g^q mod p, g > 1
    for (const row& r : rows) {
        dsa_params_ptr p(dsa_params_generate(r.L, r.N));
        ASSERT_TRUE(p) << r.L;
        const uint32_t w = p->p.words, wq = p->q.words;
        EXPECT_EQ(p->p.bits, r.L);
        EXPECT_EQ(p->q.bits, r.N);
        EXPECT_EQ(p->p.modulus[0] & 3, 3u);
        EXPECT_TRUE(dsa_params_check(p.get()));
        std::string P = dsa_big_hex(p->p.modulus, w), Q = dsa_big_hex(p->q.modulus, wq),
                    G = dsa_big_hex(p->g, w);
        facts.push_back("(0x" + P + " - 1) % 0x" + Q + ", pow(0x" + G + ", 0x" + Q + ", 0x" + P +
                        "), 0x" + G + " > 1");
        asn1_dsa_params rec{};
        dsa_params_components* c = dsa_params_export_new(p.get());
        ASSERT_TRUE(c);
        rec.p = {c->p, c->p_length, 2};
        rec.q = {c->q, c->q_length, 2};
        rec.g = {c->g, c->g_length, 2};
        size_t pem_length = 0;
        char* pem = asn1_dsa_params_to_pem(&rec, &pem_length);
        free(c);
        ASSERT_TRUE(pem);
        std::string path = write_file("gen" + std::to_string(r.L) + ".pem",
                                      std::string(pem, pem_length));
        free(pem);
        EXPECT_EQ(evp_oracle::check(evp_oracle::read_params(path).get(), true), "") << path;
    }
    // Python's answers for the four sets of parameters from one process.
    const std::vector<std::string> answers = tarn_test::run_oracle_lines(
        python() + " -c 'import sys; [print(eval(e)) for e in sys.stdin]'", facts);
    for (size_t i = 0; i < answers.size(); i++)
        EXPECT_EQ(answers[i], "(0, 1, True)") << rows[i].L << ", " << rows[i].N;
}

TEST(DsaKeys, ImportComputesYAndChecks)
{
    dsa_params_ptr p(dsa_params_generate(1024, 160));
    ASSERT_TRUE(p);
    dsa_params_components* c = dsa_params_export_new(p.get());
    ASSERT_TRUE(c);
    std::string P = hex(c->p, c->p_length), Q = hex(c->q, c->q_length), G = hex(c->g, c->g_length);
    free(c);
    // q - 1 is accepted; q, and above, are refused; x = 0 only without the check.
    std::string qm1 = dsa_py("format(0x" + Q + " - 1, \"x\")");
    private_key k(dsa_private(P, Q, G, "", qm1, true));
    ASSERT_TRUE(k);
    EXPECT_TRUE(dsa_private_check(dsa_of(k.get())));
    EXPECT_EQ(dsa_py("0x" + dsa_big_hex(dsa_of(k.get())->y, dsa_of(k.get())->params.p.words) +
                 " == pow(0x" + G + ", 0x" + qm1 + ", 0x" + P + ")"),
              "True");
    errno = 0;
    EXPECT_FALSE(dsa_private(P, Q, G, "", Q));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(dsa_private(P, Q, G, "", "00", false));
    EXPECT_FALSE(dsa_private(P, Q, G, "", "00", true));
    // y = 1 fails every key check.
    private_key one(dsa_private(P, Q, G, "01", "05"));
    ASSERT_TRUE(one);
    EXPECT_FALSE(dsa_private_check(dsa_of(one.get())));
    EXPECT_FALSE(dsa_public_check(dsa_of(one.get())));
    EXPECT_FALSE(dsa_private(P, Q, G, "01", "05", true));
    // g = 1 fails; q not dividing p - 1 fails.
    EXPECT_FALSE(dsa_private(P, Q, "01", "", "05", true));
    std::string q2 = dsa_py("format(0x" + Q + " + 2, \"x\")");
    dsa_params_components bad{};
    bytes PB = unhex(P), QB = dsa_even_hex(q2), GB = unhex(G);
    bad = {PB.data(), QB.data(), GB.data(), uint32_t(PB.size()), uint32_t(QB.size()),
           uint32_t(GB.size())};
    errno = 0;
    EXPECT_EQ(dsa_params_from_bytes(&bad, true), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // p of 2049 significant octets.
    bytes huge(2049, 0xFF);
    dsa_params_components big{huge.data(), QB.data(), GB.data(), 2049, uint32_t(QB.size()),
                              uint32_t(GB.size())};
    errno = 0;
    EXPECT_EQ(dsa_params_from_bytes(&big, false), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(DsaKeys, GeneratedKeyExportsAndReimports)
{
    dsa_params_ptr p(dsa_params_generate(2048, 256));
    ASSERT_TRUE(p);
    const uint8_t extra[] = "additional input";
    byte_span span{extra, sizeof extra};
    private_key k(pkey_dsa_generate_from_params(p.get(), &span, 1));
    ASSERT_TRUE(k);
    EXPECT_EQ(pkey_bits(k.get()), 2048u);
    EXPECT_EQ(pkey_usage(k.get()), 0x03u);
    EXPECT_TRUE(dsa_private_check(dsa_of(k.get())));
    dsa_private_components* c = dsa_private_export_new(dsa_of(k.get()));
    ASSERT_TRUE(c);
    private_key again(pkey_dsa_private_wrap(dsa_private_from_bytes(c, true, PKEY_FULL_ROOM)));
    mem_wipe(c, sizeof *c + dsa_private_export_size(dsa_of(k.get())));
    free(c);
    ASSERT_TRUE(again);
    EXPECT_TRUE(pkey_dsa_equal(k.get(), again.get(), true));
    public_key pub(pkey_public_from_private(k.get()));
    ASSERT_TRUE(pub);
    EXPECT_TRUE(pkey_dsa_equal(k.get(), pub.get(), false));
    EXPECT_TRUE(dsa_public_check(dsa_of(pub.get())));
    // A second key on the same parameters differs.
    private_key other(pkey_generate_like(k.get(), &span, 1));
    ASSERT_TRUE(other);
    EXPECT_FALSE(pkey_dsa_equal(k.get(), other.get(), false));
    // Messages signed by the key verify with the public handle.
    const char msg[] = "message";
    for (uint32_t flags : {0u, 1u, 2u, 3u, 4u, 5u}) {
        buffer sig(pkey_sign(k.get(), 11, msg, 7, flags));
        ASSERT_TRUE(sig) << flags;
        EXPECT_TRUE(pkey_verify(pub.get(), 11, msg, 7, sig->data, sig->length, flags)) << flags;
        EXPECT_FALSE(pkey_verify(pub.get(), 11, msg, 6, sig->data, sig->length, flags)) << flags;
    }
}

TEST(DsaKeys, SizeRuleTable)
{
    // (2048, 160) and (3072, 224) refused by loading, component import,
    // generation and public-from-private.
    PKEY_NEED_OPENSSL();
    struct row {
        uint32_t L, N;
    } rows[] = {{2048, 160}, {3072, 224}};
    for (const row& r : rows) {
        dsa_params_ptr p(dsa_params_generate(r.L, r.N));
        ASSERT_TRUE(p);
        dsa_key* raw = dsa_generate(p.get(), nullptr, 0, PKEY_FULL_ROOM);
        ASSERT_TRUE(raw);
        dsa_private_components* c = dsa_private_export_new(raw);
        ASSERT_TRUE(c);
        // Loading: a traditional DSA private key written by Python.
        std::string script =
            "from cryptography.hazmat.primitives.asymmetric import dsa\n"
            "from cryptography.hazmat.primitives import serialization as s\n"
            "pn=dsa.DSAParameterNumbers(0x" + hex(c->p, c->p_length) + ",0x" +
            hex(c->q, c->q_length) + ",0x" + hex(c->g, c->g_length) +
            ")\nk=dsa.DSAPrivateNumbers(0x" + hex(c->x, c->x_length) +
            ",dsa.DSAPublicNumbers(0x" + hex(c->y, c->y_length) +
            ",pn)).private_key()\nimport sys\nsys.stdout.buffer.write(k.private_bytes(s.Encoding."
            "PEM,s.PrivateFormat.TraditionalOpenSSL,s.NoEncryption()))\n";
        std::string pem = run_command(python() + " -c '" + script + "'");
        ASSERT_NE(pem.find("BEGIN DSA PRIVATE KEY"), std::string::npos) << pem;
        errno = 0;
        EXPECT_FALSE(pkey_private_from_memory(pem.data(), uint32_t(pem.size()), false));
        EXPECT_EQ(errno, EINVAL);
        // Component import.
        dsa_public_components pc{c->p, c->q, c->g, c->p_length, c->q_length, c->g_length, c->y,
                                 c->y_length};
        errno = 0;
        EXPECT_FALSE(pkey_dsa_public_from_components(&pc, false));
        EXPECT_EQ(errno, EINVAL);
        // Generation by size and from the parameters.
        pkey_dsa_gen_params size{r.L, r.N};
        errno = 0;
        EXPECT_FALSE(pkey_dsa_generate(&size, nullptr, 0));
        EXPECT_EQ(errno, EINVAL);
        errno = 0;
        EXPECT_FALSE(pkey_dsa_generate_from_params(p.get(), nullptr, 0));
        EXPECT_EQ(errno, EINVAL);
        // Public-from-private, on a handle forced around the object.
        pkey_full* h = pkey_full_of(pkey_from_object(raw, PKEY_FULL_ROOM));
        h->head.type = PKEY_DSA;
        h->head.method = pkey_method_of(PKEY_DSA);
        h->head.reference_count = 1;
        h->head.object = raw;
        h->secret = raw;
        h->secret_length = raw->size;
        private_key forced(&h->head);
        errno = 0;
        EXPECT_FALSE(pkey_public_from_private(forced.get()));
        EXPECT_EQ(errno, EINVAL);
        mem_wipe(c, sizeof *c + dsa_private_export_size(raw));
        free(c);
    }
    pkey_dsa_gen_params ok{3072, 256};
    private_key k(pkey_dsa_generate(&ok, nullptr, 0));
    EXPECT_TRUE(k);
}

// OpenSSL's keys load in every form; signatures go both ways.
TEST(DsaInterop, OpensslKeysAndSignatures)
{
    PKEY_NEED_OPENSSL();
    struct row {
        int bits, qbits;
    } rows[] = {{1024, 160}, {2048, 224}, {2048, 256}, {3072, 256}};
    for (const row& size : rows) {
        const int bits = size.bits;
        std::string base = openssl_dsa_key(size.bits, size.qbits);
        for (const char* suffix : {".pem", ".gen.pem", ".trad.pem", ".p8.der", ".der"}) {
            private_key k(pkey_private_from_file((base + suffix).c_str(), true));
            ASSERT_TRUE(k) << bits << suffix << " errno " << errno;
            EXPECT_EQ(pkey_type_of(k.get()), PKEY_DSA);
            EXPECT_EQ(pkey_bits(k.get()), uint32_t(bits));
        }
        for (const char* suffix : {".pub.pem", ".pub.der"}) {
            public_key k(pkey_public_from_file((base + suffix).c_str(), true));
            ASSERT_TRUE(k) << bits << suffix;
        }
        private_key k(pkey_private_from_file((base + ".pem").c_str(), false));
        public_key pub(pkey_public_from_file((base + ".pub.pem").c_str(), false));
        ASSERT_TRUE(k && pub);
        const std::string msg = "DSA interop message";
        std::string msg_path = write_file("msg.txt", msg);
        const char* dgst = bits == 1024 ? "sha1" : "sha256";
        int32_t hash = bits == 1024 ? 9 : 11;
        const evp_oracle::evp_key their_key = evp_oracle::read_key(base + ".pem");
        const evp_oracle::evp_key their_pub = evp_oracle::read_key(base + ".pub.pem", true);
        // Ours, in the three nonce modes (DER), verified by OpenSSL and cryptography
        // (one process for the three, a line for each).
        std::string sig_paths, want;
        for (uint32_t flags : {0u, 2u, 4u}) {
            buffer sig(pkey_sign(k.get(), hash, msg.data(), uint32_t(msg.size()), flags));
            ASSERT_TRUE(sig);
            const std::string sig_path =
                write_file("sig" + std::to_string(flags) + ".der", str(sig.get()));
            sig_paths += " \"" + sig_path + "\"";
            want += "flags " + std::to_string(flags) + " ok\n";
            EXPECT_TRUE(evp_oracle::verifies(their_pub.get(), dgst, msg, str(sig.get())))
                << bits << " flags " << flags;
            // The raw form carries the same kind of pair.
            buffer raw(pkey_sign(k.get(), hash, msg.data(), uint32_t(msg.size()), flags | 1));
            ASSERT_TRUE(raw);
            EXPECT_EQ(raw->length, 2 * ((dsa_of(k.get())->params.q.bits + 7) / 8));
            EXPECT_TRUE(pkey_verify(pub.get(), hash, msg.data(), uint32_t(msg.size()), raw->data,
                                    raw->length, 1));
        }
        std::string script =
            "import sys\n"
            "from cryptography.exceptions import InvalidSignature\n"
            "from cryptography.hazmat.primitives import serialization as s, hashes as h\n"
            "k=s.load_pem_public_key(open(\"" + base + ".pub.pem\",\"rb\").read())\n"
            "m=open(\"" + msg_path + "\",\"rb\").read()\n"
            "for f, p in zip((0, 2, 4), sys.argv[1:]):\n"
            "    try:\n"
            "        k.verify(open(p,\"rb\").read(),m,h." + (bits == 1024 ? "SHA1" : "SHA256") + "())\n"
            "        print(\"flags\", f, \"ok\")\n"
            "    except InvalidSignature:\n"
            "        print(\"flags\", f, \"refused\")\n";
        EXPECT_EQ(run_command(python() + " -c '" + script + "'" + sig_paths + " 2>&1"), want) << bits;
        // OpenSSL's signature verified by us.
        const std::string s = evp_oracle::sign(their_key.get(), dgst, msg);
        EXPECT_TRUE(pkey_verify(pub.get(), hash, msg.data(), uint32_t(msg.size()), s.data(),
                                uint32_t(s.size()), 0));
        EXPECT_FALSE(pkey_verify(pub.get(), hash, msg.data(), uint32_t(msg.size() - 1), s.data(),
                                 uint32_t(s.size()), 0));
    }
}

// Mode 1 against the Python model of tests/gen/dsa_rfc6979.py (whose
// signatures OpenSSL verifies), five hashes, "sample" and "test"; the DER
// form (flags 2) carries the same pair.
TEST(DsaSignatures, Rfc6979MatchesTheModel)
{
    PKEY_NEED_OPENSSL();
    const std::map<std::string, int32_t> hashes = {
        {"sha1", 9}, {"sha224", 10}, {"sha256", 11}, {"sha384", 12}, {"sha512", 13}};
    for (int bits : {1024, 2048}) {
        std::string base = openssl_dsa_key(bits, bits == 1024 ? 160 : 256);
        private_key k(pkey_private_from_file((base + ".pem").c_str(), false));
        ASSERT_TRUE(k);
        int st = 0;
        std::string out = run_command(python() + " '" TARN_SOURCE_DIR "/tests/gen/dsa_rfc6979.py' '" +
                                          base + ".pem'",
                                      &st);
        ASSERT_EQ(st, 0) << out;
        std::istringstream in(out);
        std::string hash, msg, expected;
        int lines = 0;
        while (in >> hash >> msg >> expected) {
            int32_t id = hashes.at(hash);
            buffer sig(pkey_sign(k.get(), id, msg.data(), uint32_t(msg.size()), 3));
            ASSERT_TRUE(sig);
            EXPECT_EQ(hex(sig->data, sig->length), expected) << bits << " " << hash << " " << msg;
            buffer der(pkey_sign(k.get(), id, msg.data(), uint32_t(msg.size()), 2));
            ASSERT_TRUE(der);
            asn1_sig_rs rs;
            ASSERT_TRUE(asn1_sig_rs_decode(&rs, der->data, der->length));
            const uint32_t o = sig->length / 2;
            bytes r(sig->data, sig->data + o), s(sig->data + o, sig->data + 2 * o);
            auto trim = [](bytes v) {
                while (!v.empty() && v[0] == 0)
                    v.erase(v.begin());
                return v;
            };
            auto field = [&](const der_field& f) { return trim(bytes(f.data, f.data + f.length)); };
            EXPECT_EQ(hex(field(rs.r)), hex(trim(r)));
            EXPECT_EQ(hex(field(rs.s)), hex(trim(s)));
            lines++;
        }
        EXPECT_EQ(lines, 10);
    }
}

TEST(DsaSignatures, ModesAndEdges)
{
    PKEY_NEED_OPENSSL();
    std::string base = openssl_dsa_key(1024, 160);
    private_key k(pkey_private_from_file((base + ".pem").c_str(), false));
    ASSERT_TRUE(k);
    const dsa_key* key = dsa_of(k.get());
    const char msg[] = "edge";
    // Mode 2 differs each time and verifies; mode 3 (bits 1 and 2) is mode 2.
    buffer a(pkey_sign(k.get(), 11, msg, 4, 5)), b(pkey_sign(k.get(), 11, msg, 4, 5));
    ASSERT_TRUE(a && b);
    EXPECT_NE(str(a.get()), str(b.get()));
    EXPECT_TRUE(pkey_verify(k.get(), 11, msg, 4, a->data, a->length, 1));
    // SHA-512 with a 160-bit q: the digest is truncated to its leftmost bits.
    uint8_t r[20], s[20];
    ASSERT_TRUE(dsa_sign(r, s, 13, msg, 4, 1, key));
    EXPECT_TRUE(dsa_verify(r, s, 13, msg, 4, key));
    uint8_t digest[64];
    hash_digest(13, digest, msg, 4);
    EXPECT_TRUE(dsa_verify_digest(r, s, 13, digest, 64, key));
    uint8_t cut[20];
    memcpy(cut, digest, 20);
    EXPECT_TRUE(dsa_verify_digest(r, s, 9, cut, 20, key));  // same z through SHA-1's size
    // CRC id 6 fails signing; verification checks only the digest length.
    errno = 0;
    EXPECT_FALSE(dsa_sign(r, s, 6, msg, 4, 0, key));
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_FALSE(pkey_sign(k.get(), 6, msg, 4, 1));
    EXPECT_EQ(errno, EINVAL);
    uint8_t crc[8] = {};
    errno = 0;
    EXPECT_FALSE(dsa_verify_digest(r, s, 6, crc, 8, key));
    EXPECT_EQ(errno, 0);
    // Ids outside 0..33 are refused before any table read.
    for (int32_t id : {-1, 34, 1000}) {
        errno = 0;
        EXPECT_FALSE(dsa_verify(r, s, id, msg, 4, key));
        EXPECT_EQ(errno, EINVAL) << id;
    }
    // r or s equal to 0 or q verify false without errno.
    uint8_t q[20], zero[20] = {};
    (void)mp_to_bytes_be(q, 20, key->params.q.modulus, key->params.q.words);
    ASSERT_TRUE(dsa_sign(r, s, 11, msg, 4, 0, key));
    struct row {
        const uint8_t *r, *s;
    } rows[] = {{zero, s}, {r, zero}, {q, s}, {r, q}};
    for (const row& w : rows) {
        errno = 0;
        EXPECT_FALSE(dsa_verify(w.r, w.s, 11, msg, 4, key));
        EXPECT_EQ(errno, 0);
    }
    EXPECT_TRUE(dsa_verify(r, s, 11, msg, 4, key));
}

// NIST CAVP SigGen (exact r and s with the file's k) and SigVer verdicts.
namespace {

const uint8_t* dsa_hook_k = nullptr;
uint32_t hook_k_length = 0;

void file_nonce(mp_limb* k, uint32_t words) noexcept
{
    (void)mp_from_bytes_be(k, words, dsa_hook_k, hook_k_length);
}

struct dsa_cavp_record {
    std::string section;
    std::map<std::string, std::string> fields;
};

// Records with their section; P, Q and G lines carry over to later records.
std::vector<dsa_cavp_record> dsa_read_cavp(const std::string& path)
{
    std::vector<dsa_cavp_record> out;
    std::ifstream in = tarn_test::open_vector_file(path);
    std::string line, section;
    std::map<std::string, std::string> domain, cur;
    auto flush = [&] {
        if (cur.count("Msg")) {
            dsa_cavp_record r{section, domain};
            for (auto& [k, v] : cur)
                r.fields[k] = v;
            out.push_back(r);
        } else {
            for (auto& [k, v] : cur)
                domain[k] = v;
        }
        cur.clear();
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#')
            continue;
        if (line[0] == '[') {
            flush();
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        size_t eq = line.find(" = ");
        if (eq != std::string::npos)
            cur[line.substr(0, eq)] = line.substr(eq + 3);
    }
    flush();
    return out;
}

int32_t cavp_hash(const std::string& section)
{
    std::string h = section.substr(section.rfind(' ') + 1);
    return hash_of(h);
}

}  // namespace

TEST(DsaCavp, SigGenExact)
{
    const std::string dir = tarn_test::vectors_path("cavp/dsa");
    int count = 0;
    for (const dsa_cavp_record& r : dsa_read_cavp(dir + "/SigGen.txt")) {
        auto& f = r.fields;
        private_key k = dsa_private(f.at("P"), f.at("Q"), f.at("G"), f.at("Y"), f.at("X"));
        ASSERT_TRUE(k) << r.section;
        bytes msg = unhex(f.at("Msg")), kb = dsa_even_hex(f.at("K"));
        dsa_hook_k = kb.data();
        hook_k_length = uint32_t(kb.size());
        dsa_nonce_hook = file_nonce;
        buffer sig(pkey_sign(k.get(), cavp_hash(r.section), msg.data(), uint32_t(msg.size()), 1));
        dsa_nonce_hook = nullptr;
        ASSERT_TRUE(sig) << r.section;
        const uint32_t o = sig->length / 2;
        bytes R = dsa_even_hex(f.at("R")), S = dsa_even_hex(f.at("S"));
        auto padded = [o](bytes v) {
            v.insert(v.begin(), o - v.size(), 0);
            return hex(v);
        };
        EXPECT_EQ(hex(sig->data, o), padded(R)) << r.section << " " << f.at("Msg");
        EXPECT_EQ(hex(sig->data + o, o), padded(S)) << r.section;
        count++;
    }
    EXPECT_EQ(count, 300);
}

TEST(DsaCavp, SigVerVerdicts)
{
    const std::string dir = tarn_test::vectors_path("cavp/dsa");
    int count = 0;
    for (const dsa_cavp_record& r : dsa_read_cavp(dir + "/SigVer.rsp")) {
        auto& f = r.fields;
        private_key k = dsa_private(f.at("P"), f.at("Q"), f.at("G"), f.at("Y"), f.at("X"));
        ASSERT_TRUE(k) << r.section;
        const uint32_t o = (dsa_of(k.get())->params.q.bits + 7) / 8;
        bytes R = dsa_even_hex(f.at("R")), S = dsa_even_hex(f.at("S")), msg = unhex(f.at("Msg"));
        bytes sig(2 * o, 0);
        if (R.size() > o || S.size() > o) {
            EXPECT_EQ(f.at("Result")[0], 'F');
            continue;
        }
        std::copy(R.begin(), R.end(), sig.begin() + (o - R.size()));
        std::copy(S.begin(), S.end(), sig.begin() + (2 * o - S.size()));
        bool ok = pkey_verify(k.get(), cavp_hash(r.section), msg.data(), uint32_t(msg.size()),
                              sig.data(), uint32_t(sig.size()), 1);
        EXPECT_EQ(ok, f.at("Result")[0] == 'P') << r.section << " " << f.at("Msg");
        count++;
    }
    EXPECT_GT(count, 200);
}

// The encoder rows: the traditional "DSA PRIVATE KEY", PKCS #8 with y and
// SubjectPublicKeyInfo records write keys that we and OpenSSL read back.
TEST(DsaKeys, EncoderRecordsRoundTrip)
{
    PKEY_NEED_OPENSSL();
    pkey_dsa_gen_params size{2048, 224};
    private_key k(pkey_dsa_generate(&size, nullptr, 0));
    ASSERT_TRUE(k);
    uint32_t length = 0;
    asn1_dsa_private_key trad;
    void* block = pkey_dsa_traditional_record(k.get(), &trad, &length);
    ASSERT_TRUE(block);
    size_t pem_length = 0;
    char* pem = asn1_dsa_private_key_to_pem(&trad, &pem_length);
    ASSERT_TRUE(pem);
    std::string text(pem, pem_length);
    mem_wipe(pem, pem_length);
    free(pem);
    mem_wipe(block, length);
    free(block);
    EXPECT_EQ(text.rfind("-----BEGIN DSA PRIVATE KEY-----", 0), 0u);
    pkcs8_record rec;
    block = pkey_dsa_pkcs8_record(k.get(), &rec, &length);
    ASSERT_TRUE(block);
    byte_buffer* der = pkcs8_to_der(&rec);
    mem_wipe(block, length);
    free(block);
    ASSERT_TRUE(der);
    std::string p8 = str(der);
    buf_free(der);
    spki_record pub;
    block = pkey_dsa_spki_record(k.get(), &pub);
    ASSERT_TRUE(block);
    buffer spki(x509_spki_to_der(&pub));
    free(block);
    ASSERT_TRUE(spki);
    for (const std::string& form : {text, p8}) {
        private_key again(pkey_private_from_memory(form.data(), uint32_t(form.size()), true));
        ASSERT_TRUE(again);
        EXPECT_TRUE(pkey_dsa_equal(again.get(), k.get(), true));
    }
    public_key p(pkey_public_from_memory(spki->data, spki->length, true));
    ASSERT_TRUE(p);
    EXPECT_TRUE(pkey_dsa_equal(p.get(), k.get(), false));
    int st = 0;
    std::string path = write_file("enc_trad.pem", text);
    run_command("openssl pkey -in '" + path + "' -check -noout 2>&1", &st);
    EXPECT_EQ(st, 0);
    // (OpenSSL 3.0 does not read a DSA OneAsymmetricKey that carries y.)
    path = write_file("enc_spki.der", str(spki.get()));
    run_command("openssl pkey -pubin -inform DER -in '" + path + "' -noout 2>&1", &st);
    EXPECT_EQ(st, 0);
}
