// The RSA core and key records: the private operation against Python's
// pow(c, d, n) for multi-prime keys, the re-encryption check, the public
// operation, import limits, export round trips and the key checks.
#include "tests/pkey/pkey_util.h"
#include "tests/support/sanitizer.h"
#include "tests/support/stack_search.h"

#include <cerrno>
#include <cstring>
#include <functional>

using namespace pkey_test;

namespace {

// Tests the RSA records and operations with keys that a Python script generates: python_key runs
// the script and parses its output, the key is imported, and results are compared with powers the
// script computed. Some tests edit the components before import, others change words of the loaded
// record, which reaches the checks behind the import's own. Output buffers are often filled with a
// marker byte and errno is set to zero before a call expected to fail, so both show what that call
// did. The last test passes its key through a file-level pointer, which must be set before the
// signing function runs.
struct model_key {
    bytes der;
    std::vector<std::pair<bytes, bytes>> cases;  // c, c^d mod n
};

// A key made by the Python model (tests/gen/rsa_keys.py).
model_key python_key(const std::string& args)
{
    // Lines that start with "case " become input and result pairs, and any other non-empty line is
    // taken as the DER in hex, so the last such line wins. If the script prints nothing, der stays
    // empty and callers have to notice that themselves.
    std::string out = run_command(python() + " " TARN_SOURCE_DIR "/tests/gen/rsa_keys.py " + args);
    model_key m;
    std::stringstream ss(out);
    std::string line;
    while (std::getline(ss, line)) {
        if (line.rfind("case ", 0) == 0) {
            std::stringstream ls(line.substr(5));
            std::string c, r;
            ls >> c >> r;
            // Two hex digits make one byte, so an odd count gets a zero in front: "abc" becomes
            // "0abc".
            auto pad = [](std::string h) { return h.size() % 2 ? "0" + h : h; };
            m.cases.push_back({tarn_test::unhex(pad(c)), tarn_test::unhex(pad(r))});
        } else if (!line.empty()) {
            m.der = tarn_test::unhex(line);
        }
    }
    return m;
}

// Returns exactly k bytes, right-aligned: {1, 2} with k = 4 gives 00 00 01 02. A longer value
// silently keeps only its last k bytes, so {1, 2, 3} with k = 2 gives 02 03.
bytes left_pad(const bytes& v, size_t k)
{
    bytes out(k - std::min(k, v.size()), 0);
    out.insert(out.end(), v.end() - std::min(k, v.size()), v.end());
    return out;
}

// The model's key: its prime count, and c^d of each of its cases.
void expect_model_cases(const model_key& m, uint32_t primes, const std::string& what)
{
    // A failed ASSERT returns from this helper only; the caller's loop still goes on to its next
    // key.
    ASSERT_FALSE(m.der.empty()) << "the Python model did not run";
    ASSERT_EQ(m.cases.size(), 6u) << what;
    private_key k(pkey_private_from_memory(m.der.data(), uint32_t(m.der.size()), false));
    ASSERT_TRUE(k) << what << ": errno " << errno;
    const rsa_key* rsa = rsa_of(k.get());
    EXPECT_EQ(rsa->prime_count, primes) << what;
    uint32_t bytes_n = rsa_bytes(rsa);
    for (const auto& [c, expected] : m.cases) {
        // The raw operations take no lengths: input and output are both as wide as the modulus, so
        // the model's shorter values are padded first.
        bytes in = left_pad(c, bytes_n), out(bytes_n, 0xEE);
        ASSERT_TRUE(rsa_private_op_unblinded(out.data(), in.data(), rsa)) << what;
        EXPECT_EQ(tarn_test::hex(out), tarn_test::hex(left_pad(expected, bytes_n)))
            << what << ", c = " << tarn_test::hex(c);
    }
}

TEST(RsaCore, MultiPrimePrivateOperationMatchesThePowerOfD)
{
    // Ten primes is the most that the component arrays filled by components_copy::point are used
    // for.
    for (uint32_t primes : {2u, 3u, 4u, 10u})
        expect_model_cases(python_key("multiprime " + std::to_string(primes) + " 2048 " +
                                      std::to_string(100 + primes)),
                           primes, std::to_string(primes) + " primes");
}

// Two primes of different lengths, in both orders: c mod p takes one
// Montgomery reduction when the other prime is below p's R = 2^(32 words(p)),
// else a division (1023 and 1025 bits: the 1023-bit prime's R is 2^1024).
TEST(RsaCore, UnbalancedPrimesMatchThePowerOfD)
{
    for (const char* sizes : {"1023 1025", "1025 1023", "127 521", "521 127"})
        expect_model_cases(python_key(std::string("sized 7 ") + sizes), 2, std::string(sizes) + " bits");
}

TEST(RsaCore, InputMustBeBelowTheModulus)
{
    model_key m = python_key("multiprime 2 1024 5");
    private_key k(pkey_private_from_memory(m.der.data(), uint32_t(m.der.size()), false));
    ASSERT_TRUE(k);
    const rsa_key* rsa = rsa_of(k.get());
    uint32_t kb = rsa_bytes(rsa);
    // The modulus itself is the smallest input that has to be refused, and n - 1 below is the
    // largest that has to pass.
    bytes n(kb);
    mp_to_bytes_be(n.data(), kb, rsa->n.modulus, rsa->n.words);
    bytes out(kb, 0x33);
    errno = 0;
    EXPECT_FALSE(rsa_private_op_unblinded(out.data(), n.data(), rsa));
    EXPECT_EQ(errno, EINVAL);
    // The marker bytes are intact, so the refusal came before anything was written to the output.
    EXPECT_EQ(out, bytes(kb, 0x33));
    errno = 0;
    EXPECT_FALSE(rsa_public_op(out.data(), n.data(), rsa));
    EXPECT_EQ(errno, EINVAL);
    bytes n1 = n;
    n1.back()--;  // n is odd: n - 1 only changes the last byte
    EXPECT_TRUE(rsa_private_op_unblinded(out.data(), n1.data(), rsa));
    // (n - 1)^d = (-1)^d = n - 1 for odd d.
    EXPECT_EQ(out, n1);
}

TEST(RsaCore, CorruptedCrtValuesFailTheReencryptionCheck)
{
    model_key m = python_key("multiprime 3 2048 9");
    for (const char* what : {"exponent", "coefficient", "third coefficient"}) {
        // The key is loaded anew for each case, so exactly one value is wrong at a time. The edit
        // is made on the loaded record, after the import's range checks have run.
        private_key k(pkey_private_from_memory(m.der.data(), uint32_t(m.der.size()), false));
        ASSERT_TRUE(k);
        auto* rsa = static_cast<rsa_key*>(k->object);
        if (!strcmp(what, "exponent"))
            rsa->primes[0].exponent[0] ^= 2;
        else if (!strcmp(what, "coefficient"))
            rsa->primes[1].coefficient[0] ^= 1;
        else
            rsa->primes[2].coefficient[1] ^= 1;
        uint32_t kb = rsa_bytes(rsa);
        bytes in(kb, 0), out(kb, 0x77);
        // With base 5, changing the exponent by 2 multiplies the power modulo that prime by 25 or
        // its inverse, never by 1, so the wrong exponent is sure to show in the result.
        in[kb - 1] = 5;
        errno = 0;
        EXPECT_FALSE(rsa_private_op_unblinded(out.data(), in.data(), rsa)) << what;
        EXPECT_EQ(errno, EINVAL) << what;
        EXPECT_EQ(out, bytes(kb, 0x77)) << what;
    }
}

TEST(RsaCore, PublicOperationWithExponentThree)
{
    bytes n(128, 0xC5);
    n.back() |= 1;
    rsa_public_components c{n.data(), (const uint8_t*)"\x03", uint32_t(n.size()), 1};
    rsa_key* key = rsa_public_from_bytes(&c, false, PKEY_PUBLIC_ROOM);
    ASSERT_NE(key, nullptr);
    // (2^100)^3 = 2^300 stays below n: no reduction hides a wrong power.
    bytes in(128, 0), out(128), expected(128, 0);
    // The numbers are big-endian, so bit b lies in byte 127 - b / 8. Bit 100 is 0x10 in byte 115,
    // and bit 300 is 0x10 in byte 90.
    in[127 - 100 / 8] = 1 << (100 % 8);
    expected[127 - 300 / 8] = 1 << (300 % 8);
    EXPECT_TRUE(rsa_public_op(out.data(), in.data(), key));
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(rsa_encrypt_raw(out.data(), in.data(), key));
    EXPECT_EQ(out, expected);
    rsa_key_free(key, PKEY_PUBLIC_ROOM, false);
}

TEST(RsaKey, PublicImportLimits)
{
    // Every n built from n_length is all 0xFF bytes, hence odd and with its top bit set. The size
    // limit applies to the value, not the encoding: 2049 octets pass when the first is zero. Only
    // an n that is too large gives E2BIG; the other refusals give EINVAL.
    const struct {
        const char* what;
        size_t n_length;
        bool leading_zero;
        bytes e;
        int err;  // 0: imports
    } rows[] = {
        {"2048 octets", 2048, false, {0x01, 0x00, 0x01}, 0},
        {"2048 octets after a zero", 2048, true, {0x01, 0x00, 0x01}, 0},
        {"2049 octets", 2049, false, {0x01, 0x00, 0x01}, E2BIG},
        {"e = 3", 256, false, {0x03}, 0},
        {"e = 1", 256, false, {0x01}, EINVAL},
        {"e = 2", 256, false, {0x02}, EINVAL},
        {"e even", 256, false, {0x01, 0x00, 0x00}, EINVAL},
        {"e = 1 after zeros", 256, false, {0x00, 0x00, 0x01}, EINVAL},
        {"e = 0", 256, false, {0x00}, EINVAL},
        {"e longer than n", 4, false, {0x01, 0x00, 0x00, 0x00, 0x01}, EINVAL},
        {"e = n", 4, false, {0xFF, 0xFF, 0xFF, 0xFF}, EINVAL},
        {"even n", 0, false, {0x03}, EINVAL},
    };
    for (const auto& r : rows) {
        bytes n(r.n_length, 0xFF);
        // A length of zero selects the even modulus 0x1000, which a run of 0xFF bytes cannot
        // express.
        if (r.n_length == 0)
            n = {0x10, 0x00};
        if (r.leading_zero)
            n.insert(n.begin(), 0x00);
        rsa_public_components c{n.data(), r.e.data(), uint32_t(n.size()), uint32_t(r.e.size())};
        errno = 0;
        rsa_key* key = rsa_public_from_bytes(&c, false, PKEY_PUBLIC_ROOM);
        if (r.err == 0) {
            ASSERT_NE(key, nullptr) << r.what << " errno " << errno;
            // A leading zero octet must not count here: 2048 octets give 16384 bits with or
            // without it.
            EXPECT_EQ(key->n.bits, uint32_t(8 * (r.n_length ? r.n_length : 2)) ) << r.what;
            rsa_key_free(key, PKEY_PUBLIC_ROOM, false);
        } else {
            EXPECT_EQ(key, nullptr) << r.what;
            EXPECT_EQ(errno, r.err) << r.what;
        }
    }
}

// The components of a model key, to edit before import.
struct components_copy {
    std::vector<bytes> values;  // n, e, d, then per prime: p, exponent, coefficient
    rsa_private_components c{};

    // Rebuilds c from values. Call it after every edit, because a resized vector may move its
    // bytes, and after copying the struct, because the copied c still points into the source's
    // vectors. Clearing c first drops the entries of primes that have since been removed.
    void point()
    {
        c = {};
        c.n = values[0].data();
        c.n_length = uint32_t(values[0].size());
        c.e = values[1].data();
        c.e_length = uint32_t(values[1].size());
        c.d = values[2].data();
        c.d_length = uint32_t(values[2].size());
        // Three values come before the primes and each prime adds three, so 12 values give (12 -
        // 3) / 3 = 3 primes.
        uint32_t count = uint32_t((values.size() - 3) / 3);
        // More than ten primes only sets the count: the import must refuse it.
        for (uint32_t i = 0; i < count && i < 10; i++) {
            c.prime[i] = values[3 + 3 * i].data();
            c.prime_length[i] = uint32_t(values[3 + 3 * i].size());
            c.exponent[i] = values[4 + 3 * i].data();
            c.exponent_length[i] = uint32_t(values[4 + 3 * i].size());
            c.coefficient[i] = values[5 + 3 * i].data();
            c.coefficient_length[i] = uint32_t(values[5 + 3 * i].size());
        }
        c.prime_count = uint8_t(count);
    }
};

// Copies the exported components into vectors that can be edited and releases the export with a
// single free. The order of the add calls is the layout that point() and the index-based edits
// rely on. The first prime has no coefficient, so values[5] comes out empty but still keeps its
// place.
components_copy export_of(const rsa_key* key)
{
    rsa_private_components* e = rsa_private_export_new(key);
    EXPECT_NE(e, nullptr);
    components_copy cc;
    auto add = [&](const uint8_t* p, uint32_t n) { cc.values.push_back(bytes(p, p + n)); };
    add(e->n, e->n_length);
    add(e->e, e->e_length);
    add(e->d, e->d_length);
    for (uint32_t i = 0; i < e->prime_count; i++) {
        add(e->prime[i], e->prime_length[i]);
        add(e->exponent[i], e->exponent_length[i]);
        add(e->coefficient[i], e->coefficient_length[i]);
    }
    free(e);
    cc.point();
    return cc;
}

TEST(RsaKey, ExportImportRoundTrip)
{
    for (int primes : {2, 4}) {
        model_key m = python_key("multiprime " + std::to_string(primes) + " 1024 3");
        private_key k(pkey_private_from_memory(m.der.data(), uint32_t(m.der.size()), false));
        ASSERT_TRUE(k);
        const rsa_key* rsa = rsa_of(k.get());
        components_copy cc = export_of(rsa);
        EXPECT_EQ(cc.c.coefficient_length[0], 0u);
        EXPECT_EQ(cc.c.coefficient[0], nullptr);
        EXPECT_GT(cc.c.coefficient_length[1], 0u);
        for (const bytes& v : cc.values) {
            if (!v.empty()) {
                EXPECT_NE(v[0], 0) << "exported with a leading zero";
            }
        }
        // The export size is the sum of the component lengths alone, with no struct or padding
        // counted.
        EXPECT_EQ(rsa_private_export_size(rsa),
                  [&] { size_t s = 0; for (auto& v : cc.values) s += v.size(); return s; }());

        // Leading zeros on import are ignored; the re-export is identical.
        for (bytes& v : cc.values)
            v.insert(v.begin(), {0, 0});
        cc.point();
        rsa_key* again = rsa_private_from_bytes(&cc.c, false, PKEY_FULL_ROOM);
        ASSERT_NE(again, nullptr);
        components_copy cc2 = export_of(again);
        // Exported afresh, since cc now carries two zero bytes in front of every value. That
        // includes the first prime's empty coefficient, which went in as two zero bytes and has to
        // come out empty again.
        components_copy cc1 = export_of(rsa);
        EXPECT_EQ(cc1.values, cc2.values);
        EXPECT_EQ(again->size, rsa->size);
        rsa_key_free(again, PKEY_FULL_ROOM, true);

        rsa_public_components* pub = rsa_public_export_new(rsa);
        ASSERT_NE(pub, nullptr);
        EXPECT_EQ(bytes(pub->n, pub->n + pub->n_length), cc1.values[0]);
        EXPECT_EQ(bytes(pub->e, pub->e + pub->e_length), cc1.values[1]);
        free(pub);

        rsa_key* copy = rsa_public_copy(rsa, PKEY_PUBLIC_ROOM);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->n.bits, rsa->n.bits);
        EXPECT_EQ(copy->e_bits, rsa->e_bits);
        // The copy needs its own modulus storage, so that either key can be freed without the
        // other. The words and the r2 value must still be equal; a word is 4 bytes.
        EXPECT_NE(copy->n.modulus, rsa->n.modulus);
        EXPECT_EQ(memcmp(copy->n.modulus, rsa->n.modulus, 4 * rsa->n.words), 0);
        EXPECT_EQ(memcmp(copy->n.r2, rsa->n.r2, 4 * rsa->n.words), 0);
        rsa_key_free(copy, PKEY_PUBLIC_ROOM, false);
    }
}

TEST(RsaKey, PrivateImportRefusals)
{
    model_key m = python_key("multiprime 3 1024 11");
    private_key k(pkey_private_from_memory(m.der.data(), uint32_t(m.der.size()), false));
    ASSERT_TRUE(k);
    const components_copy base = export_of(rsa_of(k.get()));
    // With three primes the indices are 0 to 2 for n, e and d, 3 to 5 for the first prime, its
    // exponent and coefficient, 6 to 8 for the second and 9 to 11 for the third. So values[8] is
    // qInv and values[11] is t_3. Values set equal to their modulus test the exact upper bound.
    const struct {
        const char* what;
        std::function<void(components_copy&)> edit;
    } rows[] = {
        {"n above 2048 octets", [](components_copy& c) { c.values[0] = bytes(2049, 0xFF); }},
        {"prime count 1", [](components_copy& c) { c.values.resize(6); }},
        {"prime count 11", [](components_copy& c) {
             for (int i = 0; i < 8; i++)
                 c.values.insert(c.values.end(), c.values.begin() + 6, c.values.begin() + 9);
         }},
        {"d longer than n", [](components_copy& c) { c.values[2].insert(c.values[2].begin(), 1); }},
        {"d = n", [](components_copy& c) { c.values[2] = c.values[0]; }},
        {"exponent above its prime", [](components_copy& c) { c.values[4] = c.values[3]; }},
        {"qInv = p", [](components_copy& c) { c.values[8] = c.values[3]; }},
        {"t_3 = r_3", [](components_copy& c) { c.values[11] = c.values[9]; }},
        {"even prime", [](components_copy& c) { c.values[6].back() &= 0xFE; }},
        {"zero prime", [](components_copy& c) { c.values[6] = {0}; }},
        {"zero e", [](components_copy& c) { c.values[1] = {0}; }},
        {"n not the product of the primes", [](components_copy& c) { c.values[0].back() ^= 0x02; }},
    };
    for (const auto& r : rows) {
        // Each row edits its own copy of base, so edits do not add up. The copy's pointers still
        // refer to base until point() runs.
        components_copy c = base;
        r.edit(c);
        c.point();
        errno = 0;
        rsa_key* key = rsa_private_from_bytes(&c.c, false, PKEY_FULL_ROOM);
        EXPECT_EQ(key, nullptr) << r.what;
        EXPECT_EQ(errno, EINVAL) << r.what;
        rsa_key_free(key, PKEY_FULL_ROOM, true);
    }
    // The unedited components must import; otherwise the refusals above could have a cause other
    // than their edit.
    components_copy c = base;
    c.point();
    rsa_key* key = rsa_private_from_bytes(&c.c, false, PKEY_FULL_ROOM);
    EXPECT_NE(key, nullptr);
    rsa_key_free(key, PKEY_FULL_ROOM, true);
}

TEST(RsaKey, PublicCheck)
{
    model_key m = python_key("multiprime 2 1024 19");
    private_key k(pkey_private_from_memory(m.der.data(), uint32_t(m.der.size()), false));
    ASSERT_TRUE(k);
    const rsa_key* rsa = rsa_of(k.get());
    bytes n(rsa_bytes(rsa));
    mp_to_bytes_be(n.data(), n.size(), rsa->n.modulus, rsa->n.words);
    // 751 times an odd number: a factor the trial division finds.
    bytes n751 = n;
    n751.back() |= 1;
    mp_limb t[40] = {};
    mp_from_bytes_be(t, 32, n751.data(), n751.size());
    // The top word t[32] starts at zero and takes the carry. 751 is below 2^10, so a 1024-bit
    // factor gives at most 1034 bits, which fits in 33 words or 132 bytes.
    mp_mul_word_inplace(t, 33, 751);
    bytes big(132);
    mp_to_bytes_be(big.data(), big.size(), t, 33);
    // 757 times n: the smallest factor passes the trial division.
    mp_from_bytes_be(t, 32, n.data(), n.size());
    // Here only 32 words are multiplied and the returned carry becomes the top word, replacing the
    // one left by the previous product.
    t[32] = mp_mul_word_inplace(t, 32, 757);
    bytes n757(132);
    mp_to_bytes_be(n757.data(), n757.size(), t, 33);
    // A prime modulus: 2^(n-1) = 1 mod n.
    bytes m127 = tarn_test::unhex("7fffffffffffffffffffffffffffffff");
    // (e = 1 and an even e are refused at import: RsaKey.PublicImportLimits.)
    const struct {
        const char* what;
        // A reference: the moduli named in the rows are locals of this test and must outlive the
        // table.
        const bytes& n;
        bytes e;
        bool valid;
    } rows[] = {
        {"e = 9", n, {0x09}, false},
        {"e = 65537", n, {0x01, 0x00, 0x01}, true},
        {"e = 3", n, {0x03}, true},
        {"751 divides n", big, {0x01, 0x00, 0x01}, false},
        {"757 divides n", n757, {0x01, 0x00, 0x01}, true},
        {"n prime", m127, {0x01, 0x00, 0x01}, false},
    };
    // All rows have to import, so each verdict comes from rsa_public_check alone. That includes e
    // = 9, which is odd and in range but still refused by the check.
    for (const auto& r : rows) {
        rsa_public_components c{r.n.data(), r.e.data(), uint32_t(r.n.size()), uint32_t(r.e.size())};
        rsa_key* key = rsa_public_from_bytes(&c, false, PKEY_PUBLIC_ROOM);
        ASSERT_NE(key, nullptr) << r.what;
        errno = 0;
        bool ok = rsa_public_check(key);
        rsa_key_free(key, PKEY_PUBLIC_ROOM, false);
        EXPECT_EQ(ok, r.valid) << r.what;
    }
}

TEST(RsaKey, PrivateCheck)
{
    model_key m = python_key("multiprime 2 1024 21");
    private_key k(pkey_private_from_memory(m.der.data(), uint32_t(m.der.size()), false));
    ASSERT_TRUE(k);
    EXPECT_TRUE(rsa_private_check(rsa_of(k.get())));
    // With the check flag, loading runs the same checks.
    private_key checked(pkey_private_from_memory(m.der.data(), uint32_t(m.der.size()), true));
    EXPECT_TRUE(checked);

    // A third prime is needed so that t_3 exists to be corrupted. The intact key passes first,
    // which ties each later failure to its edit.
    model_key three = python_key("multiprime 3 1536 22");
    private_key k3(pkey_private_from_memory(three.der.data(), uint32_t(three.der.size()), false));
    ASSERT_TRUE(k3);
    EXPECT_TRUE(rsa_private_check(rsa_of(k3.get())));
    // Values the import's range checks let through.
    const struct {
        const char* what;
        std::function<void(rsa_key*)> edit;
    } corruptions[] = {
        {"first exponent", [](rsa_key* r) { r->primes[0].exponent[0] ^= 2; }},
        {"second exponent", [](rsa_key* r) { r->primes[1].exponent[1] ^= 1; }},
        {"qInv", [](rsa_key* r) { r->primes[1].coefficient[0] ^= 1; }},
        {"t_3", [](rsa_key* r) { r->primes[2].coefficient[2] ^= 4; }},
        {"d", [](rsa_key* r) { r->d[0] ^= 2; }},
    };
    for (const auto& c : corruptions) {
        private_key copy(pkey_private_from_memory(three.der.data(), uint32_t(three.der.size()),
                                                  false));
        ASSERT_TRUE(copy);
        auto* rsa = static_cast<rsa_key*>(copy->object);
        c.edit(rsa);
        EXPECT_FALSE(rsa_private_check(rsa)) << c.what;
    }

    // Primes the import takes but the check refuses: a one-word 743, a composite.
    const char* big_prime = "170141183460469231731687303715884105727";  // 2^127 - 1
    const struct {
        const char* what;
        std::string args;
    } refused[] = {
        {"prime 743", std::string("primes 65537 743 ") + big_prime},
        {"composite factor",
         std::string("primes 65537 ") + big_prime +
             " 4951760154835678088235319297"},  // (2^61 - 1)(2^31 - 1)
    };
    // Each key is loaded without the check flag and refused by rsa_private_check, then refused by
    // the load itself once the flag is set.
    for (const auto& r : refused) {
        model_key bad = python_key(r.args);
        ASSERT_FALSE(bad.der.empty()) << r.what;
        private_key kb(pkey_private_from_memory(bad.der.data(), uint32_t(bad.der.size()), false));
        ASSERT_TRUE(kb) << r.what;
        EXPECT_FALSE(rsa_private_check(rsa_of(kb.get()))) << r.what;
        errno = 0;
        EXPECT_FALSE(pkey_private_from_memory(bad.der.data(), uint32_t(bad.der.size()), true))
            << r.what;
        EXPECT_EQ(errno, EINVAL) << r.what;
    }
}

TEST(RsaKey, BlindedDecryption)
{
    model_key m = python_key("multiprime 2 1024 23");
    private_key k(pkey_private_from_memory(m.der.data(), uint32_t(m.der.size()), false));
    ASSERT_TRUE(k);
    const rsa_key* rsa = rsa_of(k.get());
    uint32_t kb = rsa_bytes(rsa);
    // The unblinded result serves as the reference, since blinding must not change the outcome.
    bytes in = left_pad(m.cases[4].first, kb), out(kb), plain(kb);
    ASSERT_TRUE(rsa_private_op_unblinded(plain.data(), in.data(), rsa));

    // A record with storage of the wrong size is refused, not resized: 8 bytes is far below the 8
    // * words + 4 that this key needs.
    rsa_blinding wrong{static_cast<mp_limb*>(calloc(1, 8)), 8};
    errno = 0;
    EXPECT_FALSE(rsa_decrypt_raw(out.data(), in.data(), rsa, &wrong));
    EXPECT_EQ(errno, EINVAL);
    free(wrong.values);

    // An empty record is filled by the first decryption. The storage then belongs to the caller,
    // who releases it at the end of the test.
    rsa_blinding b{nullptr, 0};
    errno = 0;
    ASSERT_TRUE(rsa_decrypt_raw(out.data(), in.data(), rsa, &b));
    EXPECT_EQ(out, plain);
    // Two values of one modulus length each, at 4 bytes a word, and a one-word counter: 260 bytes
    // for 32 words.
    ASSERT_EQ(b.size, 8 * rsa->n.words + 4);
    // A pair serves 32 operations; the 33rd draws a new one.
    const uint32_t nw = rsa->n.words;
    // The counter follows the two values. This pointer stays usable only while later calls keep
    // the same storage in b.
    mp_limb* uses = b.values + 2 * nw;
    EXPECT_EQ(*uses, 31u);
    std::vector<mp_limb> first_a(b.values, b.values + nw);
    for (int i = 2; i <= 40; i++) {
        ASSERT_TRUE(rsa_decrypt_raw(out.data(), in.data(), rsa, &b)) << i;
        EXPECT_EQ(out, plain) << i;
        // The counter reaches 0 at i = 32, then a new pair makes it 64 - 33 = 31 at i = 33, and it
        // ends at 24 for i = 40.
        EXPECT_EQ(*uses, uint32_t(i <= 32 ? 32 - i : 64 - i)) << i;
    }
    // Other inputs under the same pair, against the unblinded operation.
    for (const auto& [c, expected] : m.cases) {
        bytes ci = left_pad(c, kb);
        ASSERT_TRUE(rsa_decrypt_raw(out.data(), ci.data(), rsa, &b));
        EXPECT_EQ(out, left_pad(expected, kb));
    }
    // No storage record: a one-time pair.
    ASSERT_TRUE(rsa_decrypt_raw(out.data(), in.data(), rsa, nullptr));
    EXPECT_EQ(out, plain);
    // A failed re-encryption check leaves out as it was and discards the pair.
    private_key broken(pkey_private_from_memory(m.der.data(), uint32_t(m.der.size()), false));
    // The broken key has the same modulus length, so the existing record fits it and the call gets
    // as far as the re-encryption check.
    static_cast<rsa_key*>(broken->object)->primes[0].exponent[0] ^= 2;
    bytes kept(kb, 0x5A);
    errno = 0;
    EXPECT_FALSE(rsa_decrypt_raw(kept.data(), in.data(), rsa_of(broken.get()), &b));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(kept, bytes(kb, 0x5A));
    EXPECT_EQ(*uses, 0u);
    // With the counter at 0, the intact key has to draw a new pair in the same record and succeed.
    EXPECT_TRUE(rsa_decrypt_raw(out.data(), in.data(), rsa, &b));
    EXPECT_EQ(out, plain);
    EXPECT_NE(std::vector<mp_limb>(b.values, b.values + nw), first_a);
    // The blinding values are secret, so they are cleared before the storage is released. The size
    // is in bytes.
    mem_wipe(b.values, b.size);
    free(b.values);
}

}  // namespace

namespace {

// sign_twice takes no arguments, so the key reaches it through this pointer. It does not own the
// key; the test's private_key does.
pkey* stack_signer;

// A PKCS #1 v1.5 and a PSS signature, as the tool makes them.
void sign_twice()
{
    static const char message[] = "header.claims";
    for (uint32_t flags : {uint32_t(PKEY_SIGN_PKCS1), uint32_t(PKEY_SIGN_PSS_MGF1_HASH)})
        free(pkey_sign(stack_signer, 13, message, sizeof message - 1, flags));
}

// 16-byte pieces of a prime in the forms the exponentiation kernels hold
// it: 32-bit words, 52-bit limbs in 64-bit lanes, 28-bit limbs in 32- and
// 64-bit lanes.
void add_prime_needles(std::vector<bytes>& needles, const mp_mont_ctx& p)
{
    // Reads count bits of the modulus from bit position at, lowest first, across word borders;
    // bits beyond the modulus length read as zero, which fills up the top limb.
    auto bits_at = [&p](uint32_t at, uint32_t count) {
        uint64_t v = 0;
        for (uint32_t j = 0; j < count && at + j < p.bits; j++)
            v |= uint64_t((p.modulus[(at + j) / 32] >> ((at + j) % 32)) & 1) << j;
        return v;
    };
    auto add = [&needles](const void* data) {
        const uint8_t* b = static_cast<const uint8_t*>(data);
        needles.push_back(bytes(b, b + 16));
    };
    // Windows of four words start at every second word, so any five consecutive words contain a
    // whole window. A 32-word prime gives 15 of them.
    for (uint32_t i = 0; i + 4 <= p.words; i += 2)
        add(p.modulus + i);
    for (uint32_t width : {52u, 28u}) {
        // Rounded up: a 1024-bit prime takes 20 limbs of 52 bits or 37 limbs of 28 bits.
        const uint32_t limbs = (p.bits + width - 1) / width;
        for (uint32_t i = 0; i + 2 <= limbs; i++) {
            uint64_t lanes[2] = {bits_at(width * i, width), bits_at(width * (i + 1), width)};
            add(lanes);
        }
        if (width == 28) {
            // Four 28-bit limbs packed in 32-bit lanes fill the same 16 bytes as two limbs in
            // 64-bit lanes, but the byte pattern differs, so they need needles of their own.
            for (uint32_t i = 0; i + 4 <= limbs; i += 2) {
                uint32_t words[4];
                for (uint32_t j = 0; j < 4; j++)
                    words[j] = uint32_t(bits_at(28 * (i + j), 28));
                add(words);
            }
        }
    }
}

}  // namespace

// No piece of a prime stays in the dead frames of a signature, in any form
// a kernel holds it (the exponentiations' frames reach far down).
TEST(RsaWipe, NoPrimeLeftOnTheStack)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    model_key m = python_key("multiprime 2 2048 31");
    private_key k(pkey_private_from_memory(m.der.data(), uint32_t(m.der.size()), false));
    ASSERT_TRUE(k);
    std::vector<bytes> needles;
    const rsa_key* rsa = rsa_of(k.get());
    for (uint32_t i = 0; i < rsa->prime_count; i++)
        add_prime_needles(needles, rsa->primes[i].ctx);
    stack_signer = k.get();
    // A first run binds the library calls: the dynamic linker's lazy binding
    // saves the vector registers on the stack, which is not ours to clear.
    tarn_test::run_below(sign_twice);
    // Removes what loading the key and the first run left behind, so that a match can only come
    // from the second run.
    tarn_test::clear_stack<tarn_test::deep_stack_span>();
    tarn_test::run_below(sign_twice);
    // Must directly follow the second run, because any call in between could overwrite the dead
    // frames and hide a leftover piece.
    EXPECT_EQ(tarn_test::stack_holds<tarn_test::deep_stack_span>(needles), 0);
}
