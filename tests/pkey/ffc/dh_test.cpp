// Diffie-Hellman: the named groups, parameters, keys, generation, key
// agreement against OpenSSL, and the edge cases of the records.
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

using dh_params_ptr = tarn_test::owner<dh_params, dh_params_free>;

std::string dh_big_hex(const mp_limb* a, uint32_t n)
{
    // The length is rounded up to whole octets, so the text has no leading zero octets and can be
    // compared directly: the value 2 has 2 bits and gives "02". Zero has no bits and is given one
    // octet, "00".
    uint32_t len = (mp_bit_length(a, n) + 7) / 8;
    bytes b(len ? len : 1);
    (void)mp_to_bytes_be(b.data(), b.size(), a, n);
    return hex(b);
}

bytes big_bytes(const mp_limb* a, uint32_t n)
{
    // Going through the hex form yields the shortest big-endian octets, with zero as a single 00.
    return unhex(dh_big_hex(a, n));
}

std::string dh_py(const std::string& expr)
{
    // The expression stands inside single quotes in the shell command, so it must not contain any
    // itself; Python strings in it use double quotes.
    std::string out = run_command(python() + " -c 'print(" + expr + ")'");
    // Trailing line ends are removed so that callers can compare the result as it is.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

dh_params_ptr params_of(const bytes& p, const bytes& g, const bytes& q = {}, uint32_t bits = 0,
                     bool check = false)
{
    // The components only point into the vectors, which stay alive for the call. An empty q is
    // passed as a null pointer with length 0, meaning no subgroup order is given, and bits 0 asks
    // for the default exponent size.
    dh_params_components c{p.data(), q.empty() ? nullptr : q.data(), g.data(),
                           uint32_t(p.size()), uint32_t(q.size()), uint32_t(g.size()), bits};
    return dh_params_ptr(dh_params_from_bytes(&c, check));
}

// The p of a named group as bytes.
bytes group_p(uint32_t n)
{
    // The index must be from 1 to 12: outside that range the lookup gives null, which is used here
    // unchecked.
    const dh_params* g = dh_group_by_index(n);
    return big_bytes(g->p.modulus, g->p.words);
}

// The result belongs to the key and is valid only as long as it. The cast needs a DH key, since
// the type is not tested.
const dh_key* dh_of(const pkey* k) { return static_cast<const dh_key*>(k->object); }

// The primes of dh_groups.txt, as the RFCs print them.
std::map<uint32_t, std::string> typed_groups()
{
    // If the file cannot be opened the map stays empty, and the comparison with each prime fails
    // rather than being skipped.
    std::map<uint32_t, std::string> out;
    std::ifstream in(TARN_SOURCE_DIR "/crypto/pkey/ffc/dh_groups.txt");
    std::string line;
    uint32_t cur = 0;
    while (std::getline(in, line)) {
        // Drops a comment. Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        if (line.rfind("group", 0) == 0) {
            // The number starts at index 6, after the five letters and one separating character.
            // Lines that follow belong to this group until the next heading.
            cur = uint32_t(std::stoul(line.substr(6)));
            continue;
        }
        // Digits of several lines are joined without spaces and in lower case, the form that hex()
        // output is compared in. The cast matters because isspace is undefined for negative char
        // values.
        for (char ch : line)
            if (!isspace(static_cast<unsigned char>(ch)))
                out[cur] += char(tolower(ch));
    }
    return out;
}

std::string public_pem(const pkey* key)
{
    // The block from the record call is kept until the PEM text has been built. The function
    // returns a value, so it cannot use ASSERT; a null PEM turns into an empty string after the
    // recorded failure.
    spki_record rec;
    void* block = pkey_dh_spki_record(key, &rec);
    EXPECT_TRUE(block);
    size_t length = 0;
    char* pem = x509_spki_to_pem(&rec, &length);
    free(block);
    EXPECT_TRUE(pem);
    std::string out(pem ? pem : "", length);
    free(pem);
    return out;
}

}  // namespace

// The generated constants: R^2 mod p recomputed, -p^-1 mod 2^32 = 1, p as
// typed from the RFCs, and p as OpenSSL knows the groups.
TEST(DhGroups, ConstantsRecomputed)
{
    // Groups 1 to 7 are the MODP primes and 8 to 12 the ffdhe ones, which is why the sizes start
    // again at 2048.
    const uint32_t bits[12] = {1024, 1536, 2048, 3072, 4096, 6144, 8192,
                               2048, 3072, 4096, 6144, 8192};
    auto typed = typed_groups();
    for (uint32_t n = 1; n <= 12; n++) {
        const dh_params* g = dh_group_by_index(n);
        ASSERT_TRUE(g) << n;
        EXPECT_EQ(g->p.bits, bits[n - 1]);
        // The value 1 means that p is -1 modulo 2^32, that is, the lowest word of p is FFFFFFFF.
        EXPECT_EQ(g->p.m0inv, 1u);
        EXPECT_EQ(g->group, n);
        EXPECT_EQ(g->exponent_bits, dh_default_exponent_bits(bits[n - 1]));
        mp_mont_ctx ctx;
        // The Montgomery setup writes its R^2 here, apart from the stored constant, so that the
        // two can be compared.
        std::vector<mp_limb> r2(g->p.words);
        ASSERT_TRUE(mp_mont_init_vartime(&ctx, g->p.modulus, r2.data(), g->p.words));
        EXPECT_EQ(ctx.m0inv, 1u) << n;
        EXPECT_EQ(memcmp(r2.data(), g->p.r2, 4 * g->p.words), 0) << n;
        EXPECT_EQ(dh_big_hex(g->p.modulus, g->p.words), typed[n]) << n;
    }
    EXPECT_EQ(dh_group_by_index(0), nullptr);
    EXPECT_EQ(dh_group_by_index(13), nullptr);
    // The RFC formulas (pi and e) against the typed values.
    int st = 0;
    // The script reports its result through the exit status, and its output is ignored.
    run_command(python() + " '" TARN_SOURCE_DIR "/crypto/pkey/ffc/gen_dh_groups.py' --check '" TARN_SOURCE_DIR
                           "/crypto/pkey/ffc/dh_groups.txt'",
                &st);
    EXPECT_EQ(st, 0);
}

TEST(DhGroups, MatchOpenssl)
{
    PKEY_NEED_OPENSSL();
    // Indexed by group number. Entry 0 is no group and the 1024-bit group 1 has no name here, so
    // the loop starts at 2.
    const char* names[13] = {nullptr,     nullptr,     "modp_1536", "modp_2048", "modp_3072",
                             "modp_4096", "modp_6144", "modp_8192", "ffdhe2048", "ffdhe3072",
                             "ffdhe4096", "ffdhe6144", "ffdhe8192"};
    for (uint32_t n = 2; n <= 12; n++) {
        std::string pem = run_command(
            std::string("openssl genpkey -genparam -algorithm DH -pkeyopt group:") + names[n]);
        byte_buffer* body = pem_decode(pem.data(), pem.size());
        ASSERT_TRUE(body) << names[n];
        // The octets are copied so that the buffer can be freed at once. The decoded record is
        // used only while this copy is alive.
        bytes der(body->data, body->data + body->length);
        free(body);
        asn1_dh_params rec;
        ASSERT_TRUE(asn1_dh_params_decode(&rec, der.data(), der.size())) << names[n];
        bytes p(rec.p.data, rec.p.data + rec.p.length), g(rec.g.data, rec.g.data + rec.g.length);
        dh_params_ptr d = params_of(p, g);
        ASSERT_TRUE(d) << names[n];
        // Only p and g were handed over, so the number shows that the group was found by its
        // values.
        EXPECT_EQ(d->group, n) << names[n];
    }
}

// All twelve are recognised from their bytes; g as 02 or 00 02, not 05.
TEST(DhGroups, RecognisedFromBytes)
{
    for (uint32_t n = 1; n <= 12; n++) {
        dh_params_ptr d = params_of(group_p(n), {2});
        ASSERT_TRUE(d);
        EXPECT_EQ(d->group, n);
        EXPECT_EQ(d->safe, 1);
        // For a safe prime q is (p - 1) / 2, one bit shorter than p.
        EXPECT_EQ(d->q_bits, d->p.bits - 1);
    }
    dh_params_ptr padded = params_of(group_p(8), {0, 2});
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->group, 8u);
    // A named prime with another generator is not the named group. With check false nothing
    // establishes that p is a safe prime either, so safe stays 0.
    dh_params_ptr five = params_of(group_p(8), {5});
    ASSERT_TRUE(five);
    EXPECT_EQ(five->group, 0u);
    EXPECT_EQ(five->safe, 0);
    // One bit off: the general path.
    bytes p = group_p(8);
    // A changed prime still loads with check false, but as group 0.
    p[100] ^= 1;
    dh_params_ptr off = params_of(p, {2});
    ASSERT_TRUE(off);
    EXPECT_EQ(off->group, 0u);
}

TEST(DhParams, DefaultExponentBits)
{
    // The rows sit on both sides of each step, such as 1024 with 160 and 1025 with 200. For small
    // primes the result is held to L - 1, as in 16 giving 15 and 160 giving 159, so that the
    // exponent stays shorter than p.
    struct row {
        uint32_t L, bits;
    } rows[] = {{16, 15},    {160, 159},   {1024, 160},  {1025, 200},  {1536, 200},
                {1537, 225}, {2048, 225},  {2049, 275},  {3072, 275},  {3073, 325},
                {4096, 325}, {6144, 375},  {8192, 400},  {8193, 512},  {16384, 512}};
    for (const row& r : rows)
        EXPECT_EQ(dh_default_exponent_bits(r.L), r.bits) << r.L;
    // Group 1 gets 160; a non-named 1536-bit safe prime found safe by the
    // check gets 200 (group 2's prime with g = 5 is not the named group).
    dh_params_ptr g1 = params_of(group_p(1), {2});
    ASSERT_TRUE(g1);
    EXPECT_EQ(g1->exponent_bits, 160u);
    dh_params_ptr unnamed = params_of(group_p(2), {5}, {}, 0, false);
    ASSERT_TRUE(unnamed);
    // Without knowing that the prime is safe, the short default is not used and the exponent gets
    // 1536 - 1 = 1535 bits.
    EXPECT_EQ(unnamed->exponent_bits, 1535u);
    dh_params_ptr checked = params_of(group_p(2), {5}, {}, 0, true);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->safe, 1);
    EXPECT_EQ(checked->exponent_bits, 200u);
    // Export: the default is written as 0, anything else as it is.
    dh_params_components* c = dh_params_export_new(dh_group_by_index(3));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->exponent_bits, 0u);
    EXPECT_EQ(c->q, nullptr);
    free(c);
    // 256 differs from the default of 225 for 2048 bits, so the export has to carry it explicitly.
    dh_params_ptr g3 = params_of(group_p(3), {2}, {}, 256);
    ASSERT_TRUE(g3);
    c = dh_params_export_new(g3.get());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->exponent_bits, 256u);
    free(c);
    // Exponent bits not below the size of p are refused.
    errno = 0;
    EXPECT_FALSE(params_of(group_p(3), {2}, {}, 2048));
    EXPECT_EQ(errno, EINVAL);
}

TEST(DhKeys, PublicAndPrivateValues)
{
    const bytes p = group_p(8);
    bytes pm1 = p;
    // The prime is odd, so taking 1 from its last octet cannot borrow.
    pm1.back() -= 1;
    struct row {
        // Accepted values lie strictly between 1 and p - 1. Leading zero octets do not count, so
        // 00 00 02 is the same value as 02.
        bytes y;
        bool accepted;
    } rows[] = {{{1}, false}, {pm1, false}, {p, false}, {{2}, true}, {{0, 0, 2}, true}};
    for (const row& r : rows) {
        dh_public_components c{p.data(), nullptr, (const uint8_t*)"\x02", uint32_t(p.size()), 0, 1,
                               0, r.y.data(), uint32_t(r.y.size())};
        errno = 0;
        public_key k(pkey_dh_public_from_components(&c, true));
        EXPECT_EQ(bool(k), r.accepted) << hex(r.y);
        if (!r.accepted) {
            EXPECT_EQ(errno, EINVAL);
        }
    }
    // x = q refused, q - 1 accepted, on parameters with a subgroup.
    dh_params_ptr d(dh_params_generate(1024, 160));
    ASSERT_TRUE(d);
    bytes P = big_bytes(d->p.modulus, d->p.words), G = big_bytes(d->g, d->p.words),
          Q = big_bytes(d->q, d->q_words);
    bytes qm1 = Q;
    qm1.back() -= 1;  // q is odd
    for (const auto& [x, ok] : {std::pair{Q, false}, std::pair{qm1, true}}) {
        // The public value is passed as null with length 0, so the import has to compute y = g^x
        // itself; Python then confirms it.
        dh_private_components c{P.data(), Q.data(),  G.data(), uint32_t(P.size()),
                                uint32_t(Q.size()), uint32_t(G.size()), 0, nullptr, 0,
                                x.data(), uint32_t(x.size())};
        errno = 0;
        // A refused import gives null, which the wrapper passes on as an empty key with errno
        // still EINVAL.
        private_key k(pkey_dh_private_wrap(dh_private_from_bytes(&c, true, PKEY_FULL_ROOM)));
        EXPECT_EQ(bool(k), ok);
        if (k) {
            EXPECT_TRUE(dh_private_check(dh_of(k.get())));
            EXPECT_EQ(dh_py("0x" + dh_big_hex(dh_of(k.get())->y, d->p.words) + " == pow(0x" + hex(G) +
                         ", 0x" + hex(x) + ", 0x" + hex(P) + ")"),
                      "True");
        } else {
            EXPECT_EQ(errno, EINVAL);
        }
    }
}

TEST(DhGenerate, ArgumentsAndSafePrimes)
{
    // Sizes just outside the accepted range of 16 to 16384, and zero.
    for (uint32_t L : {15u, 16385u, 0u}) {
        errno = 0;
        EXPECT_FALSE(dh_params_generate(L, 0)) << L;
        EXPECT_EQ(errno, EINVAL);
    }
    errno = 0;
    // A subgroup order as long as p itself is refused. A second argument of 0, as used below,
    // gives a safe prime instead.
    EXPECT_FALSE(dh_params_generate(1024, 1024));
    EXPECT_EQ(errno, EINVAL);
    dh_params_ptr tiny(dh_params_generate(16, 0));
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->p.bits, 16u);
    dh_params_ptr d(dh_params_generate(512, 0));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->p.bits, 512u);
    // p = 23 mod 24 does two things. It makes p = 7 mod 8, so 2 is a square and generates the
    // subgroup of order q = (p - 1) / 2, and it keeps both p and q from being multiples of 3,
    // since q is then 11 mod 12.
    EXPECT_EQ(mp_mod_word(d->p.modulus, d->p.words, 24), 23u);
    EXPECT_EQ(d->g[0], 2u);
    // The lowest word alone would miss higher words that are set; a total length of 2 bits makes g
    // exactly 2.
    EXPECT_EQ(mp_bit_length(d->g, d->p.words), 2u);
    EXPECT_EQ(d->exponent_bits, 160u);
    EXPECT_EQ(d->safe, 1);
    std::string P = dh_big_hex(d->p.modulus, d->p.words);
    // A Fermat test on q: with q = (p - 1) // 2, b^(q - 1) must be 1 modulo q for six small bases.
    EXPECT_EQ(dh_py("all(pow(b, (0x" + P + " - 1) // 2 - 1, (0x" + P + " - 1) // 2) == 1 for b in "
                 "(2, 3, 5, 7, 11, 13))"),
              "True");
    EXPECT_TRUE(dh_params_check(d.get()));
}

TEST(DhGenerate, KeysAndAgreement)
{
    // With a subgroup: x in [1, q - 1]; group 3: x of exactly 225 bits.
    dh_params_ptr d(dh_params_generate(1024, 160));
    ASSERT_TRUE(d);
    private_key a(pkey_dh_generate_from_params(d.get(), nullptr, 0));
    ASSERT_TRUE(a);
    // The bit length alone would allow values from q upwards, so the comparison with q follows.
    EXPECT_LE(mp_bit_length(dh_of(a.get())->x, d->p.words), 160u);
    EXPECT_LT(mp_cmp(dh_of(a.get())->x, d->p.words, d->q, d->q_words), 0);
    EXPECT_TRUE(dh_private_check(dh_of(a.get())));
    private_key g3(pkey_dh_generate(3, nullptr, 0));
    ASSERT_TRUE(g3);
    // An exact length means that the top bit of the exponent is set. The 64 words are the 2048
    // bits of group 3.
    EXPECT_EQ(mp_bit_length(dh_of(g3.get())->x, 64), 225u);
    EXPECT_EQ(pkey_bits(g3.get()), 2048u);
    EXPECT_EQ(pkey_usage(g3.get()), 0x10u);
    errno = 0;
    EXPECT_FALSE(pkey_dh_generate(0, nullptr, 0));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(pkey_dh_generate(13, nullptr, 0));
    // Two keys on the same parameters agree; Python computes the same.
    private_key b(pkey_method_of(PKEY_DH)->generate_like(g3.get(), nullptr, 0));
    ASSERT_TRUE(b);
    secret s1(pkey_dh_derive(g3.get(), b.get(), false)), s2(pkey_dh_derive(b.get(), g3.get(), false));
    ASSERT_TRUE(s1 && s2);
    // The secret has the full length of p. Python's 0512x likewise pads to 512 hex digits, so a
    // secret with leading zeros compares equal too.
    EXPECT_EQ(s1->length, 256u);
    EXPECT_EQ(str(s1.get()), str(s2.get()));
    const dh_key* kb = dh_of(b.get());
    EXPECT_EQ(dh_py("format(pow(0x" + dh_big_hex(kb->y, 64) + ", 0x" + dh_big_hex(dh_of(g3.get())->x, 64) +
                 ", 0x" + hex(group_p(3)) + "), \"0512x\")"),
              hex(s1->data, s1->length));
    // Peers 1, p - 1 and p are refused; a peer longer than p too.
    bytes p = group_p(3), pm1 = p;
    pm1.back() -= 1;
    // One octet longer than p, with a nonzero first octet, so the extra length is not mere zero
    // padding.
    bytes longer(257, 1);
    uint8_t out[256];
    for (const bytes& peer : {bytes{1}, pm1, p, longer}) {
        errno = 0;
        EXPECT_FALSE(dh_shared_secret(out, dh_of(g3.get()), peer.data(), uint32_t(peer.size())));
        EXPECT_EQ(errno, EINVAL);
    }
    // Different parameters do not agree.
    errno = 0;
    // Key a is on the generated 1024-bit parameters and b on group 3.
    EXPECT_FALSE(pkey_dh_derive(a.get(), b.get(), false));
    EXPECT_EQ(errno, EINVAL);
    // Components round trip; equality needs the same q presence.
    dh_public_components* c = pkey_dh_public_components(b.get());
    ASSERT_TRUE(c);
    // The components are freed only after the import has read them.
    public_key pub(pkey_dh_public_from_components(c, true));
    free(c);
    ASSERT_TRUE(pub);
    EXPECT_TRUE(pkey_dh_equal(b.get(), pub.get(), false));
    public_key pub2(pkey_public_from_private(b.get()));
    ASSERT_TRUE(pub2);
    EXPECT_TRUE(pkey_dh_equal(pub.get(), pub2.get(), false));
    EXPECT_TRUE(dh_public_check(dh_of(pub2.get())));
}

// Keys and parameter files of OpenSSL load; secrets equal pkeyutl -derive
// (padded to the length of p, as ours) in both directions.
TEST(DhInterop, OpensslKeysAndDerive)
{
    PKEY_NEED_OPENSSL();
    const std::string dir = temp_dir();
    // The oid is the algorithm expected when a key on these parameters is written. Only the dhx
    // row has parameters with q, hence its different identifier.
    struct row {
        const char* name;
        const char* gen;
        uint32_t oid;
    } rows[] = {
        {"ffdhe", "-algorithm DH -pkeyopt group:ffdhe2048", OID_DH_KEY_AGREEMENT},
        {"dhx", "-algorithm DHX -pkeyopt group:dh_2048_256", OID_DHPUBLICNUMBER},
        {"modp", "-algorithm DH -pkeyopt group:modp_2048", OID_DH_KEY_AGREEMENT},
    };
    for (const row& r : rows) {
        std::string base = dir + "/" + r.name;
        int st = 0;
        // The steps are joined with &&, so one status covers them all and the test stops if any
        // file could not be made.
        run_command(std::string("openssl genpkey ") + r.gen + " -out '" + base + ".pem' && openssl pkey -in '" +
                        base + ".pem' -outform DER -out '" + base + ".der' && openssl pkey -in '" + base +
                        ".pem' -pubout -out '" + base + ".pub.pem' && openssl pkey -in '" + base +
                        ".pem' -pubout -outform DER -out '" + base + ".pub.der'",
                    &st);
        ASSERT_EQ(st, 0) << r.name;
        for (const char* suffix : {".pem", ".der"}) {
            private_key k(pkey_private_from_file((base + suffix).c_str(), true));
            ASSERT_TRUE(k) << r.name << suffix << " errno " << errno;
            EXPECT_EQ(pkey_type_of(k.get()), PKEY_DH);
        }
        public_key their(pkey_public_from_file((base + ".pub.pem").c_str(), true));
        ASSERT_TRUE(their) << r.name;
        // Our key on their parameters.
        private_key theirs_private(pkey_private_from_file((base + ".pem").c_str(), false));
        ASSERT_TRUE(theirs_private);
        // A fresh key on parameters that came from OpenSSL's file, so both sides can derive with
        // each other.
        private_key ours(pkey_method_of(PKEY_DH)->generate_like(theirs_private.get(), nullptr, 0));
        ASSERT_TRUE(ours);
        // OpenSSL's side reads keys by path, so our public key goes through a PEM file. This also
        // tests our encoder against its reader.
        std::string our_pub = write_file(std::string(r.name) + ".ours.pub.pem", public_pem(ours.get()));
        secret mine(pkey_dh_derive(ours.get(), their.get(), false));
        ASSERT_TRUE(mine) << r.name;
        // The opposite half of the exchange: their private key with our public one. Padding is
        // asked for because a secret with a leading zero octet would otherwise come out shorter
        // than ours, roughly once in 256 runs.
        std::string theirs = evp_oracle::derive(evp_oracle::read_key(base + ".pem").get(),
                                                evp_oracle::read_key(our_pub, true).get(), true);
        EXPECT_EQ(hex(mine->data, mine->length), hex(theirs.data(), theirs.size())) << r.name;
        // OpenSSL's public key file through our loader matches the private one.
        public_key reload(pkey_public_from_file(our_pub.c_str(), true));
        ASSERT_TRUE(reload);
        EXPECT_TRUE(pkey_dh_equal(reload.get(), ours.get(), false));
        // Their private key used by our code must give the same secret as our private key with
        // their public one.
        secret other(pkey_dh_derive(theirs_private.get(), reload.get(), false));
        ASSERT_TRUE(other);
        EXPECT_EQ(str(other.get()), str(mine.get()));
        // The encoder records name the algorithm by the presence of q.
        pkcs8_record rec;
        uint32_t length = 0;
        void* block = pkey_dh_pkcs8_record(ours.get(), &rec, &length);
        ASSERT_TRUE(block);
        EXPECT_EQ(rec.algorithm, r.oid);
        byte_buffer* der = pkcs8_to_der(&rec);
        // The block holds the private value, so it is wiped over its full length before being
        // freed, and only after the DER has been made from it.
        mem_wipe(block, length);
        free(block);
        ASSERT_TRUE(der);
        private_key again(pkey_private_decode_der(der->data, der->length, true, nullptr, nullptr));
        buf_free(der);
        ASSERT_TRUE(again);
        // The key must survive being written as PKCS #8 and read back, private value included.
        EXPECT_TRUE(pkey_dh_equal(again.get(), ours.get(), true));
    }
    // dhparam files (PKCS #3 and X9.42) load as parameters.
    for (const char* args : {"512", "-dsaparam 1024"}) {
        // Both passes write to the same path; each file is read before the next one replaces it.
        std::string path = dir + "/dhparam.pem";
        int st = 0;
        run_command(std::string("openssl dhparam -out '") + path + "' " + args + " 2>/dev/null", &st);
        ASSERT_EQ(st, 0);
        std::string pem = read_file(path);
        byte_buffer* der = pem_decode(pem.data(), pem.size());
        ASSERT_TRUE(der);
        asn1_dh_params rec;
        ASSERT_TRUE(asn1_dh_params_decode(&rec, der->data, der->length));
        // The components take pointers from the decoded record, so der is freed only after the
        // parameters have been built. A q of length 0 is passed as null.
        dh_params_components c{rec.p.data, rec.q.length ? rec.q.data : nullptr, rec.g.data,
                               rec.p.length, rec.q.length, rec.g.length,
                               rec.private_value_length};
        // A 512-bit prime loads here as bare parameters, even with the check on. The lower limit
        // tested in SmallPrimeRefusedWithoutCheck applies to loading keys from files.
        dh_params_ptr d(dh_params_from_bytes(&c, true));
        EXPECT_TRUE(d) << args;
        free(der);
    }
}

TEST(DhInterop, SmallPrimeRefusedWithoutCheck)
{
    PKEY_NEED_OPENSSL();
    std::string base = temp_dir() + "/x768";
    int st = 0;
    // Makes a key on a 768-bit prime with a 160-bit subgroup, in three steps that must all succeed
    // for the status to be 0.
    run_command("openssl genpkey -genparam -algorithm DHX -pkeyopt dh_paramgen_prime_len:768 -pkeyopt "
                "dh_paramgen_subprime_len:160 -out '" + base + ".param' 2>/dev/null && openssl genpkey -paramfile '" +
                    base + ".param' -out '" + base + ".pem' && openssl pkey -in '" + base +
                    ".pem' -pubout -out '" + base + ".pub'",
                &st);
    ASSERT_EQ(st, 0);
    errno = 0;
    // The check argument is false, so the refusal does not depend on the optional checks. The
    // private and the public loader must both give EINVAL.
    EXPECT_FALSE(pkey_private_from_file((base + ".pem").c_str(), false));
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_FALSE(pkey_public_from_file((base + ".pub").c_str(), false));
    EXPECT_EQ(errno, EINVAL);
}
