// The named-curve registry is complete: every row of curve_params.txt loads
// by name and by OID, makes keys that sign, verify and agree, and
// round-trips its key encodings; OpenSSL checks the OIDs, [d]G and the
// shared secrets.
#include "crypto/asn1/asn1.h"
#include "crypto/hash/hash.h"
#include "crypto/pkey/ec/internal.h"
#include "tests/ec/openssl_ec.h"
#include "tests/ec/registry/registry_util.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <errno.h>
#include <fstream>
#include <sstream>
#include <string.h>

namespace {

// One line of the parameters file, split into its columns. The six hex strings stand in ec_param
// order, so EC_N and the like index them directly.
struct param_row {
    std::string name, methods, context, nist, key;
    int field = 0, length = 0, cofactor = 0;
    std::string hex[6];
};

std::vector<param_row> read_params()
{
    std::ifstream in(TARN_SOURCE_DIR "/crypto/ec/registry/curve_params.txt");
    // A function that returns a value cannot use the ASSERT macros. If the file does not open, the
    // loop yields no rows and the callers' row count fails.
    EXPECT_TRUE(in) << "curve_params.txt";
    std::vector<param_row> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Columns are separated by white space, so an empty column would shift the ones after it.
        std::istringstream fields(line);
        param_row r;
        fields >> r.name >> r.field >> r.length >> r.cofactor >> r.methods >> r.context >> r.nist >>
            r.key;
        for (auto& h : r.hex)
            fields >> h;
        std::string extra;
        // Reading past the sixth hex string has to fail; success means the line has a column too
        // many.
        EXPECT_FALSE(fields >> extra) << r.name << ": a field too many";
        // Catches a line that is too short: a missing column shifts the rest and leaves the last
        // string empty. Each byte takes two digits.
        EXPECT_EQ(r.hex[5].size(), 2u * r.length) << r.name;
        rows.push_back(r);
    }
    return rows;
}

// Keys go back through ec_key_free with a last argument that differs between the two kinds, hence
// one deleter for each.
struct private_owner {
    void operator()(ec_private_key* k) const { ec_key_free(k, 0, true); }
};
struct public_owner {
    void operator()(ec_public_key* k) const { ec_key_free(k, 0, false); }
};
using private_ptr = std::unique_ptr<ec_private_key, private_owner>;
using public_ptr = std::unique_ptr<ec_public_key, public_owner>;

// Gives a view of the same object, relying on a private key starting with the public key's layout.
// Nothing is copied, so the result must not be freed or outlive the private key.
const ec_public_key* public_of(const ec_private_key* k)
{
    return reinterpret_cast<const ec_public_key*>(k);
}

std::string public_hex(const ec_public_key* k, uint32_t form)
{
    // The export is a single heap block released with free; the text is built from it before the
    // block goes.
    std::unique_ptr<ec_public_components, decltype(&free)> c(ec_public_export_new(k, form), free);
    if (!c)
        return "export failed";
    return tarn_test::hex(c->point, c->point_length);
}

}  // namespace

TEST(EcRegistryComplete, CountMatchesTheParametersFile)
{
    const std::vector<param_row> rows = read_params();
    EXPECT_EQ(rows.size(), size_t(EC_CURVE_COUNT));
    uint32_t static_rows = 0;
    // Adds one for each row whose context column is anything but "cache"; those are the curves
    // with a static context.
    for (const param_row& r : rows)
        static_rows += r.context != "cache";
    EXPECT_EQ(static_rows, EC_STATIC_COUNT);
}

// Each curve gets two keys: a goes through the encodings, signing and OpenSSL, while b is the
// other party for ECDH and the stranger for signatures.
TEST(EcRegistryComplete, EveryCurveLoadsSignsAgreesAndRoundTrips)
{
    const std::vector<param_row> rows = read_params();
    // The loop pairs file line i with table row i, so a differing count ends the test before rows
    // are compared.
    ASSERT_EQ(rows.size(), size_t(EC_CURVE_COUNT));
    for (size_t i = 0; i < rows.size(); i++) {
        const param_row& r = rows[i];
        SCOPED_TRACE(r.name);
        // By name: the row in the file's place, with the file's values.
        const ec_curve_record* c = registry_test::curve_named(r.name.c_str());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(ec_curve_row(c), i);
        EXPECT_EQ(c->field_type, r.field);
        EXPECT_EQ(c->length, r.length);
        EXPECT_EQ(c->cofactor, r.cofactor);
        // The stored parameters are padded to the record's length, so equal text also means equal
        // padding.
        for (int p = 0; p < 6; p++)
            EXPECT_EQ(tarn_test::hex(ec_curve_param(c, ec_param(p)), c->length), r.hex[p]) << p;
        EXPECT_EQ(ec_curve_by_id(c->id), c);
        const ec_context* ctx = ec_context_for_key(c);
        ASSERT_NE(ctx, nullptr) << "errno " << errno;
        EXPECT_EQ(ec_static_context(c->id) != nullptr, r.context != "cache");
        if (r.context == "cache") {
            // The method map starts at the first curve id, so the offset has to be taken off. Only
            // cached curves are looked up, as static ones have no entry.
            EXPECT_EQ(ctx->methods, ec_methods_by_oid[c->id - EC_OID_FIRST]);
        }

        const std::string seed = "registry " + r.name;
        // The span points into the seed string, which therefore has to live through both calls.
        const byte_span part{seed.data(), uint32_t(seed.size())};
        // Both keys get the same seed part, yet they must differ: further down a's signature has
        // to fail under b.
        private_ptr a(ec_generate(c, &part, 1, 0)), b(ec_generate(c, &part, 1, 0));
        ASSERT_TRUE(a && b) << "errno " << errno;
        EXPECT_TRUE(ec_private_check(a.get()));

        // By OID: the exported components load back to the same record and key,
        // in every point form.
        for (uint32_t form : {0u, 1u, 2u}) {
            std::unique_ptr<ec_private_components, decltype(&free)> pc(
                ec_private_export_new(a.get(), form), free);
            ASSERT_TRUE(pc) << form;
            private_ptr back(ec_private_from_bytes(pc.get(), true, 0));
            ASSERT_TRUE(back) << form << " errno " << errno;
            EXPECT_EQ(back->curve, c);
            // Both sides are written in form 1 whatever form was loaded, so a compressed import
            // passes only if it recovered the right y.
            EXPECT_EQ(public_hex(public_of(back.get()), 1), public_hex(public_of(a.get()), 1));
            std::unique_ptr<ec_private_components, decltype(&free)> again(
                ec_private_export_new(back.get(), form), free);
            ASSERT_TRUE(again);
            // Comparing the hex with its length shows that leading zero bytes of the scalar
            // survive the round trip.
            EXPECT_EQ(tarn_test::hex(again->scalar, again->scalar_length),
                      tarn_test::hex(pc->scalar, pc->scalar_length));
            std::unique_ptr<ec_public_components, decltype(&free)> qc(
                ec_public_export_new(public_of(a.get()), form), free);
            ASSERT_TRUE(qc);
            public_ptr q(ec_public_from_bytes(qc.get(), true, 0));
            ASSERT_TRUE(q) << form << " errno " << errno;
            EXPECT_EQ(q->curve, c);
            // Exporting the loaded key in the form it came in must give back the very same bytes.
            EXPECT_EQ(public_hex(q.get(), form), tarn_test::hex(qc->point, qc->point_length));
        }

        // ECDSA: a signature verifies under its key only, and not once changed.
        const uint32_t nb = ec_order_bytes(ctx);
        // Sized for the largest curve; a smaller one fills just its order's byte count.
        uint8_t rr[EC_MAX_BYTES], ss[EC_MAX_BYTES];
        const char message[] = "every curve signs";
        // sizeof takes in the terminating zero, so 18 bytes are signed. The verifications pass the
        // same length and would fail with 17.
        ASSERT_TRUE(ecdsa_sign(rr, ss, HASH_SHA256, message, sizeof message, DSS_NONCE_RFC6979, a.get()));
        EXPECT_TRUE(ecdsa_verify(rr, ss, HASH_SHA256, message, sizeof message, public_of(a.get())));
        EXPECT_FALSE(ecdsa_verify(rr, ss, HASH_SHA256, message, sizeof message, public_of(b.get())));
        // Flips the lowest bit of s, its last byte in big-endian order, so s moves by one: a final
        // 06 becomes 07.
        ss[nb - 1] ^= 1;
        EXPECT_FALSE(ecdsa_verify(rr, ss, HASH_SHA256, message, sizeof message, public_of(a.get())));

        // ECDH: both sides derive the same secret.
        const uint32_t fb = ec_field_bytes(ctx);
        uint8_t ab[EC_MAX_BYTES], ba[EC_MAX_BYTES];
        // The last argument is true for one side and false for the other, and the secret has to
        // come out the same.
        ASSERT_TRUE(ecdh_shared_secret(ab, a.get(), public_of(b.get()), true));
        ASSERT_TRUE(ecdh_shared_secret(ba, b.get(), public_of(a.get()), false));
        EXPECT_EQ(tarn_test::hex(ab, fb), tarn_test::hex(ba, fb));

        // OpenSSL names the same curve by the exported OID (it knows every row),
        // and agrees on [d]G and the secret.
        std::unique_ptr<ec_private_components, decltype(&free)> pc(
            ec_private_export_new(a.get(), 1), free);
        ASSERT_TRUE(pc);
        // Below 128 a DER length is one byte, the only form built here.
        ASSERT_LT(pc->oid_length, 128u);
        // The export holds the bare OID contents, so the tag 0x06 and the length go in front:
        // P-256's eight bytes become 06 08 and then the contents.
        std::vector<uint8_t> der = {0x06, uint8_t(pc->oid_length)};
        der.insert(der.end(), pc->curve_oid, pc->curve_oid + pc->oid_length);
        // The parser moves the pointer it is given, so it gets a copy and not the vector's own.
        const unsigned char* cursor = der.data();
        ASN1_OBJECT* obj = TARN_ORACLE_PTR(d2i_ASN1_OBJECT(nullptr, &cursor, long(der.size())));
        const int nid = OBJ_obj2nid(obj);
        // Freed before the assertion, which would otherwise leave the object behind when it
        // returns early.
        ASN1_OBJECT_free(obj);
        ASSERT_NE(nid, NID_undef);
        openssl_ec::group_ptr g(TARN_ORACLE_PTR(EC_GROUP_new_by_curve_name(nid)));
        // The file pads the order to the record's length, and OpenSSL's text has no such zeros: a
        // 161-bit order in 21 bytes starts with 01 and is compared from the 1.
        const size_t nz = r.hex[EC_N].find_first_not_of('0');
        EXPECT_EQ(openssl_ec::bn_text(TARN_ORACLE_PTR(EC_GROUP_get0_order(g.get()))),
                  r.hex[EC_N].substr(nz));
        openssl_ec::bn_ptr d = openssl_ec::to_bn(tarn_test::hex(pc->scalar, pc->scalar_length));
        openssl_ec::point_ptr qa(TARN_ORACLE_PTR(EC_POINT_new(g.get())));
        // The scalar stands in the generator's place and the other pair is null, so this is [d]G
        // alone.
        TARN_ORACLE_OK(EC_POINT_mul(g.get(), qa.get(), d.get(), nullptr, nullptr, nullptr));
        uint8_t oct[1 + 2 * EC_MAX_BYTES];
        const size_t oct_length = EC_POINT_point2oct(g.get(), qa.get(), POINT_CONVERSION_UNCOMPRESSED,
                                                     oct, sizeof oct, nullptr);
        ASSERT_EQ(oct_length, 1 + 2 * size_t(fb));
        EXPECT_EQ(public_hex(public_of(a.get()), 1), tarn_test::hex(oct, oct_length));
        // [d_a]Q_b by OpenSSL from our encoding of Q_b.
        std::unique_ptr<ec_public_components, decltype(&free)> qb(
            ec_public_export_new(public_of(b.get()), 1), free);
        ASSERT_TRUE(qb);
        openssl_ec::point_ptr pb(TARN_ORACLE_PTR(EC_POINT_new(g.get())));
        TARN_ORACLE_OK(EC_POINT_oct2point(g.get(), pb.get(), qb->point, qb->point_length, nullptr));
        openssl_ec::point_ptr shared(TARN_ORACLE_PTR(EC_POINT_new(g.get())));
        // Here the generator's scalar is null and the pair is Q_b with d, which gives [d_a]Q_b.
        TARN_ORACLE_OK(EC_POINT_mul(g.get(), shared.get(), nullptr, pb.get(), d.get(), nullptr));
        const size_t shared_length = EC_POINT_point2oct(g.get(), shared.get(),
                                                        POINT_CONVERSION_UNCOMPRESSED, oct,
                                                        sizeof oct, nullptr);
        ASSERT_EQ(shared_length, 1 + 2 * size_t(fb));
        // The buffer now holds the shared point in place of [d]G. Skipping the leading 04 byte
        // leaves x, which is the whole secret.
        EXPECT_EQ(tarn_test::hex(ab, fb), tarn_test::hex(oct + 1, fb));
    }
}
