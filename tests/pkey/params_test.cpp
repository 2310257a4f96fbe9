// The domain-parameters object: openssl's parameter files read and written
// back byte-identical, the file limits, and the edge cases as one table.
#include "tests/pkey/pkey_util.h"

#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ffc/internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

using namespace pkey_test;

namespace {

using params = tarn_test::owner<pkey_params, pkey_params_free>;

// Makes our PEM comparable with openssl's output: every carriage return goes, and a final newline
// is added if there is none. "A\r\nB" becomes "A\nB\n", while an empty string stays empty.
std::string without_cr(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    if (!s.empty() && s.back() != '\n')
        s += '\n';
    return s;
}

// One parameter file to produce with openssl and the kind it must be read as. The second command
// can differ from the first: the X9.42 set is made by genpkey but converted by dhparam.
struct file_case {
    const char* name;
    uint32_t kind;
    const char* command;  // writes PEM to stdout
    const char* to_der;   // the openssl command that reads it and writes DER
};

const file_case file_cases[] = {
    {"secp384r1", PKEY_EC, "ecparam -name secp384r1", "ecparam"},
    {"prime256v1", PKEY_EC, "ecparam -name prime256v1", "ecparam"},
    {"sect233k1", PKEY_EC, "ecparam -name sect233k1", "ecparam"},
    {"dh-pkcs3", PKEY_DH, "dhparam 1024", "dhparam"},
    {"dh-x942", PKEY_DH, "genpkey -genparam -algorithm DHX -pkeyopt dh_rfc5114:2", "dhparam"},
    {"dsa", PKEY_DSA, "dsaparam 1024", "dsaparam"},
};

// Reads each set from its PEM and its DER file and writes it out in both forms. Whichever file it
// came from, the output must equal openssl's bytes, so nothing about the input form may linger in
// the object.
TEST(KeyParams, OpensslFilesReadAndWrittenBackByteIdentical)
{
    PKEY_NEED_OPENSSL();
    for (const file_case& c : file_cases) {
        SCOPED_TRACE(c.name);
        int st = 0;
        const std::string pem = openssl(std::string(c.command), &st);
        ASSERT_EQ(st, 0) << c.command;
        // The PEM is saved and then converted, not generated a second time: dhparam and dsaparam
        // compute new numbers on each run, and the DER would describe other parameters.
        const std::string pem_path = write_file(std::string(c.name) + ".params.pem", pem);
        const std::string der =
            openssl(std::string(c.to_der) + " -in '" + pem_path + "' -outform DER", &st);
        ASSERT_EQ(st, 0) << c.to_der;
        ASSERT_FALSE(der.empty());
        const std::string der_path = write_file(std::string(c.name) + ".params.der", der);
        // The reader is told the kind but not the encoding, so it has to tell PEM from DER by the
        // contents.
        for (const std::string& path : {pem_path, der_path}) {
            errno = 0;
            params p(pkey_params_from_file(c.kind, path.c_str(), true));
            ASSERT_TRUE(p) << errno;
            EXPECT_EQ(pkey_params_kind(p.get()), c.kind);
            EXPECT_TRUE(pkey_params_check(p.get()));
            buffer out(pkey_params_to_der(p.get()));
            ASSERT_TRUE(out);
            EXPECT_EQ(str(out.get()), der);
            uint32_t length = 0;
            // The text is allocated for the caller and released with free. The check before that
            // is an EXPECT, so a mismatch still reaches the free.
            char* text = pkey_params_to_pem(p.get(), &length);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(without_cr(std::string(text, length)), pem);
            free(text);
            params again(pkey_params_from_memory(c.kind, pem.data(), uint32_t(pem.size()), true));
            ASSERT_TRUE(again);
            EXPECT_TRUE(pkey_params_equal(again.get(), p.get()));
        }
    }
}

// A PEM file of EC parameters padded after its END line to `size` bytes.
std::string padded_file(const std::string& name, size_t size)
{
    // The parameters end at the END line, so the spaces that follow change the file's size and
    // nothing else.
    std::string pem = openssl("ecparam -name secp384r1");
    EXPECT_LE(pem.size(), size);
    // The subtraction is unsigned, so size must be at least the length of the PEM text.
    pem.append(size - pem.size(), ' ');
    return write_file(name, pem);
}

// Each row makes a parameters object and names the errno expected, or 0 and a closer look at the
// result. The inputs are built before the table because its lambdas capture them by reference and
// run only in the loop at the end.
TEST(KeyParams, EdgeCases)
{
    PKEY_NEED_OPENSSL();
    // The two files lie on either side of the limit: 16384 bytes must be read, and one byte more
    // must give ENOMEM.
    const std::string at_cap = padded_file("cap.pem", 16384);
    const std::string over_cap = padded_file("over.pem", 16385);
    const std::string empty = write_file("empty.pem", "");
    const std::string secp384_der = openssl("ecparam -name secp384r1 -outform DER");
    // Both PEM lines are well formed with nothing between them. This is a different case from the
    // empty file, which has its own error code PKEY_EEMPTY.
    const std::string empty_body = "-----BEGIN EC PARAMETERS-----\n-----END EC PARAMETERS-----\n";
    private_key rsa(pkey_private_from_file((openssl_key("rsa512", "512") + ".pem").c_str(), false));
    // openssl_genpkey returns the full path of the file, while openssl_key above returns a base
    // that needs ".pem".
    private_key ec(pkey_private_from_file(
        openssl_genpkey("ec-p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384").c_str(),
        false));
    ASSERT_TRUE(rsa && ec);
    private_key dsa(pkey_private_from_file(openssl_dsa_genpkey("params-dsa").c_str(), false));
    private_key dh(pkey_private_from_file(
        openssl_genpkey("params-ffdhe3072", "-algorithm DH -pkeyopt group:ffdhe3072").c_str(),
        false));
    private_key dhx(pkey_private_from_file(
        openssl_genpkey("params-dhx", "-algorithm DHX -pkeyopt dh_rfc5114:2").c_str(), false));
    ASSERT_TRUE(dsa && dh && dhx);
    // The fields are a curve number and a curve OID, with 0 for not given. Exactly one must be
    // set: {4, 0} and {0, OID_SECP384R1} name the same curve, but giving both is refused even
    // though they agree.
    const pkey_params_ec_args curve4{4, 0}, oid384{0, OID_SECP384R1}, both{4, OID_SECP384R1},
        neither{0, 0}, curve13{13, 0}, not_curve{0, OID_ID_SHA256};
    const pkey_params_dh_args group5{5, 0, 0}, group13{13, 0, 0};
    const pkey_params_dsa_args dsa_bad{160, 160};
    // Filled by the make function of the safe-prime row and read again by its look function, so it
    // has to outlive both.
    std::string dh_der;

    const struct {
        const char* what;
        // Returns an object that the loop takes ownership of, or null with errno set.
        std::function<pkey_params*()> make;
        int err;  // 0: made
        // May be empty, as it is in the rows that expect an error.
        std::function<void(const pkey_params*)> look;
    } rows[] = {
        {"a file of 16384 bytes is read", [&] { return pkey_params_from_file(PKEY_EC, at_cap.c_str(), false); }, 0,
         [](const pkey_params* p) { EXPECT_EQ(pkey_params_curve(p), OID_SECP384R1); }},
        {"a file of 16385 bytes", [&] { return pkey_params_from_file(PKEY_EC, over_cap.c_str(), false); }, ENOMEM, nullptr},
        {"an empty file", [&] { return pkey_params_from_file(PKEY_EC, empty.c_str(), false); }, PKEY_EEMPTY, nullptr},
        {"a missing file", [&] { return pkey_params_from_file(PKEY_EC, "/nonexistent/p.pem", false); }, ENOENT, nullptr},
        {"an empty PEM body", [&] { return pkey_params_from_memory(PKEY_EC, empty_body.data(), uint32_t(empty_body.size()), false); }, EINVAL, nullptr},
        {"DER of secp384r1", [&] { return pkey_params_from_memory(PKEY_EC, secp384_der.data(), uint32_t(secp384_der.size()), false); }, 0,
         [&](const pkey_params* p) {
             params from_curve(pkey_params_create(PKEY_EC, &curve4));
             // Inside a look function a failed ASSERT returns from the lambda only; the loop goes
             // on to the next row.
             ASSERT_TRUE(from_curve);
             EXPECT_TRUE(pkey_params_equal(p, from_curve.get()));
             EXPECT_EQ(pkey_params_bits(p), 384u);
         }},
        {"EC parameters read as DSA", [&] { return pkey_params_from_memory(PKEY_DSA, secp384_der.data(), uint32_t(secp384_der.size()), false); }, EINVAL, nullptr},
        {"EC parameters read as DH", [&] { return pkey_params_from_memory(PKEY_DH, secp384_der.data(), uint32_t(secp384_der.size()), false); }, EINVAL, nullptr},
        {"kind 1", [&] { return pkey_params_from_memory(PKEY_RSA, secp384_der.data(), uint32_t(secp384_der.size()), false); }, EINVAL, nullptr},
        {"EC by curve OID", [&] { return pkey_params_create(PKEY_EC, &oid384); }, 0,
         [](const pkey_params* p) { EXPECT_EQ(pkey_params_curve(p), OID_SECP384R1); }},
        {"EC with both curve and OID", [&] { return pkey_params_create(PKEY_EC, &both); }, EINVAL, nullptr},
        {"EC with neither", [&] { return pkey_params_create(PKEY_EC, &neither); }, EINVAL, nullptr},
        {"EC curve 13", [&] { return pkey_params_create(PKEY_EC, &curve13); }, EINVAL, nullptr},
        {"EC with a hash OID", [&] { return pkey_params_create(PKEY_EC, &not_curve); }, EINVAL, nullptr},
        {"sect233k1 has 233 bits", [&] { pkey_params_ec_args a{7, 0}; return pkey_params_create(PKEY_EC, &a); }, 0,
         [](const pkey_params* p) { EXPECT_EQ(pkey_params_bits(p), 233u); }},
        {"DH group 5 is static, 4096 bits", [&] { return pkey_params_create(PKEY_DH, &group5); }, 0,
         [&](const pkey_params* p) {
             EXPECT_EQ(pkey_params_bits(p), 4096u);
             // The object refers to a shared group, so freeing it must leave the group in place.
             // The lines below create and free a second object while p is alive, then check that a
             // third has the same group pointer and that p still passes its check.
             EXPECT_EQ(p->dh_is_static, 1);
             // Released twice over: the group itself stays.
             pkey_params_free(pkey_params_create(PKEY_DH, &group5));
             params again(pkey_params_create(PKEY_DH, &group5));
             ASSERT_TRUE(again);
             EXPECT_EQ(pkey_params_dh(again.get()), pkey_params_dh(p));
             EXPECT_TRUE(pkey_params_check(p));
         }},
        {"DH group 13", [&] { return pkey_params_create(PKEY_DH, &group13); }, EINVAL, nullptr},
        {"DSA generation with N = L", [&] { return pkey_params_create(PKEY_DSA, &dsa_bad); }, EINVAL, nullptr},
        {"parameters of an RSA key", [&] { return pkey_params_of_key(rsa.get()); }, EINVAL, nullptr},
        {"parameters of a P-384 key", [&] { return pkey_params_of_key(ec.get()); }, 0,
         [](const pkey_params* p) {
             EXPECT_EQ(pkey_params_kind(p), uint32_t(PKEY_EC));
             EXPECT_EQ(pkey_params_curve(p), OID_SECP384R1);
             // The accessors for the other kinds must answer null or 0 on an EC object, so a
             // caller can ask without looking at the kind first.
             EXPECT_EQ(pkey_params_dsa(p), nullptr);
             EXPECT_EQ(pkey_params_dh(p), nullptr);
             EXPECT_EQ(pkey_params_dh_private_bits(p), 0u);
         }},
        {"parameters of a DSA key", [&] { return pkey_params_of_key(dsa.get()); }, 0,
         [](const pkey_params* p) {
             EXPECT_EQ(pkey_params_kind(p), uint32_t(PKEY_DSA));
             EXPECT_EQ(pkey_params_bits(p), 1024u);
             EXPECT_NE(pkey_params_dsa(p), nullptr);
             EXPECT_EQ(pkey_params_dh(p), nullptr);
             EXPECT_TRUE(pkey_params_check(p));
             // openssl reads what we write (its dsaparam takes DER of no kind).
             uint32_t length = 0;
             char* pem = pkey_params_to_pem(p, &length);
             ASSERT_NE(pem, nullptr);
             const std::string path = write_file("params-dsa-ours.pem", std::string(pem, length));
             free(pem);
             // The exit status is the verdict: with -noout openssl prints no parameters but still
             // has to parse the file.
             int st = 0;
             openssl("dsaparam -in '" + path + "' -noout", &st);
             EXPECT_EQ(st, 0);
         }},
        {"parameters of an ffdhe3072 key equal group 9", [&] { return pkey_params_of_key(dh.get()); }, 0,
         [](const pkey_params* p) {
             // The key file came from openssl under the group's name, so equality shows that its
             // numbers were recognised as, or at least match, our own group 9.
             const pkey_params_dh_args g9{9, 0, 0};
             params group(pkey_params_create(PKEY_DH, &g9));
             ASSERT_TRUE(group);
             EXPECT_TRUE(pkey_params_equal(p, group.get()));
             EXPECT_EQ(pkey_params_bits(p), 3072u);
         }},
        {"a safe prime found by the check equals its unchecked reading", [&] {
             // ffdhe2048's prime with g = 97: no named group, so only the check learns p is safe.
             const pkey_params_dh_args g8{8, 0, 0};
             params group(pkey_params_create(PKEY_DH, &g8));
             // This lambda returns a pointer, and the fatal ASSERT macros work only in functions
             // returning void. Failures are therefore recorded with EXPECT, and the steps that
             // follow test for null themselves.
             EXPECT_TRUE(group);
             buffer group_der(group ? pkey_params_to_der(group.get()) : nullptr);
             EXPECT_TRUE(group_der);
             asn1_dh_params rec;
             EXPECT_TRUE(group_der && asn1_dh_params_decode(&rec, group_der->data, group_der->length));
             const uint8_t g97[] = {97};
             // The record points at g97 and does not copy it, so the array has to live until the
             // DER is written on the next line.
             rec.g = {g97, 1, DER_INTEGER};
             buffer der(asn1_pkcs3_dh_params_to_der(&rec));
             EXPECT_TRUE(der);
             // Copied out of the buffer, which is released when this lambda returns; the look
             // function parses the same bytes again.
             dh_der = der ? str(der.get()) : "";
             return pkey_params_from_memory(PKEY_DH, dh_der.data(), uint32_t(dh_der.size()), true);
         }, 0,
         [&](const pkey_params* p) {
             // Group 0 means no named group matched, as the generator 97 is not the one ffdhe2048
             // uses. The safe mark is therefore set by the check alone, and the unchecked reading
             // below must leave it 0.
             EXPECT_EQ(pkey_params_dh(p)->group, 0u);
             EXPECT_EQ(pkey_params_dh(p)->safe, 1);
             params unchecked(pkey_params_from_memory(PKEY_DH, dh_der.data(), uint32_t(dh_der.size()), false));
             ASSERT_TRUE(unchecked);
             EXPECT_EQ(pkey_params_dh(unchecked.get())->safe, 0);
             // Equality has to ignore the safe mark, which records what was checked and is not
             // part of the parameters. It is tested both ways round, since a comparison that used
             // the mark of one side could be lopsided.
             EXPECT_TRUE(pkey_params_equal(p, unchecked.get()));
             EXPECT_TRUE(pkey_params_equal(unchecked.get(), p));
             // What the checked reading writes reads back equal without the check.
             buffer written(pkey_params_to_der(p));
             ASSERT_TRUE(written);
             params again(pkey_params_decode_der(PKEY_DH, written->data, written->length, false));
             ASSERT_TRUE(again);
             EXPECT_TRUE(pkey_params_equal(p, again.get()));
             const pkey_params_dh_args g8{8, 0, 0};
             params group(pkey_params_create(PKEY_DH, &g8));
             ASSERT_TRUE(group);
             // The prime is the same and only the generator differs, so comparing primes alone
             // would wrongly report these as equal.
             EXPECT_FALSE(pkey_params_equal(p, group.get()));
         }},
        {"DH parameters with q differ from those without", [&] { return pkey_params_of_key(dhx.get()); }, 0,
         [&](const pkey_params* p) {
             params other(pkey_params_of_key(dh.get()));
             ASSERT_TRUE(other);
             EXPECT_FALSE(pkey_params_equal(p, other.get()));
             buffer der(pkey_params_to_der(p));
             ASSERT_TRUE(der);
             const std::string path = write_file("params-dhx-ours.der", str(der.get()));
             int st = 0;
             openssl("dhparam -inform DER -in '" + path + "' -noout", &st);
             EXPECT_EQ(st, 0);
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Cleared for each row, so that a code left by an earlier row cannot pass for this one's.
        errno = 0;
        // Takes ownership, and the object is released at the end of the round, after look has run.
        params p(r.make());
        if (r.err) {
            EXPECT_FALSE(p);
            EXPECT_EQ(errno, r.err);
            continue;
        }
        ASSERT_TRUE(p) << errno;
        if (r.look)
            r.look(p.get());
    }
    // Freeing null must be harmless; a crash here is the only way this line can fail.
    pkey_params_free(nullptr);
}

// Passes an object of a kind that has no domain parameters to the functions one by one. Each must
// refuse it with its failure value, and the ones after the comparison must also set errno to
// EINVAL.
TEST(KeyParams, KindMismatchAndOtherKinds)
{
    const pkey_params_ec_args p256{3, 0}, p384{4, 0};
    params a(pkey_params_create(PKEY_EC, &p256));
    params b(pkey_params_create(PKEY_EC, &p384));
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(pkey_params_equal(a.get(), b.get()));
    // Built on the stack and not put in an owner, because pkey_params_free must not be handed
    // memory it did not allocate.
    pkey_params odd{PKEY_RSA, 0, nullptr, nullptr, 0};
    EXPECT_FALSE(pkey_params_equal(a.get(), &odd));
    // errno is cleared before each call, so each EINVAL is known to come from the call just made.
    errno = 0;
    EXPECT_EQ(pkey_params_bits(&odd), 0u);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_FALSE(pkey_params_check(&odd));
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(pkey_params_to_der(&odd), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(pkey_params_to_pem(&odd, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(pkey_params_create(PKEY_EC, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
