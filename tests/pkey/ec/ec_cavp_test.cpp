// NIST CAVP ECDSA files through the key layer: key pairs (d -> Q), public
// key validity, and exact signatures with the file's nonces.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"
#include "tests/ec/b233/b233_util.h"
#include "tests/ec/k233/k233_tables.h"
#include "tests/pkey/pkey_util.h"
#include "tests/support/each_tier.h"

#include <errno.h>
#include <string.h>

using namespace pkey_test;

namespace {

// One record of a CAVP file: its section ("P-192" or "P-192,SHA-1") and
// its name = value lines.
struct ec_cavp_record {
    std::string section;
    // Keyed by the text left of " = ", such as "Qx", with the value kept as the file's text. A
    // name repeated within a record keeps its last value.
    std::map<std::string, std::string> fields;
};

// Collects name = value lines into cur and closes the record at a blank line, at a section header
// or at the end of the file. Records come back in file order.
std::vector<ec_cavp_record> ec_read_cavp(const std::string& path)
{
    std::vector<ec_cavp_record> out;
    std::ifstream in = tarn_test::open_vector_file(path);
    std::string line, section;
    ec_cavp_record cur;
    auto flush = [&] {
        // Several blank lines in a row, or a blank line after a header, must not produce empty
        // records.
        if (!cur.fields.empty()) {
            cur.section = section;
            out.push_back(cur);
        }
        cur.fields.clear();
    };
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF file in place; it would make blank lines
        // look filled and end up in the values.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#')
            continue;
        if (line[0] == '[') {
            // The pending record has to be closed before section changes, or it would be filed
            // under the next curve.
            flush();
            // For "[P-192,SHA-1]" the bracket is at index 12, so 11 characters from index 1 give
            // "P-192,SHA-1".
            std::string s = line.substr(1, line.find(']') - 1);
            // A header that names no curve leaves section alone, so the records after it still
            // belong to the curve above.
            if (s.rfind("P-", 0) == 0 || s.rfind("K-", 0) == 0 || s.rfind("B-", 0) == 0)
                section = s;
            continue;
        }
        size_t eq = line.find(" = ");
        if (eq != std::string::npos)
            cur.fields[line.substr(0, eq)] = line.substr(eq + 3);
    }
    // The last record may have no blank line after it.
    flush();
    return out;
}

// The curves of the files.
uint32_t curve_of(const std::string& section)
{
    static const std::map<std::string, uint32_t> ids = {
        {"P-192", OID_PRIME192V1}, {"P-224", OID_SECP224R1}, {"P-256", OID_PRIME256V1},
        {"P-384", OID_SECP384R1},  {"P-521", OID_SECP521R1}, {"K-163", OID_SECT163K1},
        {"K-233", OID_SECT233K1},  {"K-283", OID_SECT283K1}, {"K-409", OID_SECT409K1},
        {"K-571", OID_SECT571K1},  {"B-163", OID_SECT163R2}, {"B-233", OID_SECT233R1},
        {"B-283", OID_SECT283R1},  {"B-409", OID_SECT409R1}, {"B-571", OID_SECT571R1}};
    // Drops the hash part: "P-192,SHA-1" becomes "P-192". Without a comma find gives npos and
    // substr keeps the whole name.
    auto it = ids.find(section.substr(0, section.find(',')));
    // 0 stands for a curve that is not in the table, and the checks skip its records.
    return it == ids.end() ? 0 : it->second;
}

// Puts a zero before an odd number of digits, so "abc" is read as the bytes 0a bc.
bytes ec_even_hex(std::string h)
{
    if (h.size() % 2)
        h = "0" + h;
    return tarn_test::unhex(h);
}

// The nonce the test hook hands to the signer.
mp_limb ec_hook_k[EC_MAX_ORDER_WORDS];
// Copies whatever ec_hook_k holds, so check_signatures must load a record's nonce before it signs.
// words may not exceed EC_MAX_ORDER_WORDS.
void hook(mp_limb* k, uint32_t words) noexcept { memcpy(k, ec_hook_k, words * sizeof(mp_limb)); }

}  // namespace

namespace {

// The three file checks over the files' curves (only: one curve id, or 0 for
// all); each returns the number of records checked.
size_t check_key_pairs(const std::string& dir, uint32_t only)
{
    size_t checked = 0;
    for (const ec_cavp_record& r : ec_read_cavp(dir + "/KeyPair.rsp")) {
        uint32_t id = curve_of(r.section);
        // Records without a d have no key pair to compare.
        if (!id || (only && id != only) || !r.fields.count("d"))
            continue;
        const oid_entry* oid = oid_entry_by_id(id);
        bytes d = ec_even_hex(r.fields.at("d"));
        // Apart from the curve's OID, c gives just the scalar, with a null pointer and zero length
        // beside it. The point compared with Qx and Qy below is therefore the one the import
        // computed.
        ec_private_components c{oid->contents, nullptr, oid->length, 0, d.data(),
                                uint32_t(d.size())};
        private_key k(pkey_ec_private_wrap(ec_private_from_bytes(&c, true, PKEY_FULL_ROOM)));
        EXPECT_TRUE(k) << r.section << " d " << r.fields.at("d");
        // The function returns a count, so ASSERT cannot be used; a failed record is reported and
        // left out of the count.
        if (!k)
            continue;
        std::unique_ptr<ec_point_xy, decltype(&free)> xy(pkey_ec_point_xy_trimmed(k.get()), free);
        EXPECT_TRUE(xy);
        if (!xy)
            continue;
        EXPECT_EQ(tarn_test::hex(xy->x, xy->x_length), tarn_test::hex(ec_even_hex(r.fields.at("Qx"))));
        EXPECT_EQ(tarn_test::hex(xy->y, xy->y_length), tarn_test::hex(ec_even_hex(r.fields.at("Qy"))));
        checked++;
    }
    return checked;
}

size_t check_public_keys(const std::string& dir, uint32_t only)
{
    size_t checked = 0;
    for (const ec_cavp_record& r : ec_read_cavp(dir + "/PKV.rsp")) {
        uint32_t id = curve_of(r.section);
        if (!id || (only && id != only))
            continue;
        const oid_entry* oid = oid_entry_by_id(id);
        bytes x = ec_even_hex(r.fields.at("Qx")), y = ec_even_hex(r.fields.at("Qy"));
        ec_point_xy xy{oid->contents, x.data(), y.data(), oid->length, uint32_t(x.size()),
                       uint32_t(y.size())};
        // Cleared so that the EINVAL expected for a refused key must come from this call and not
        // from an earlier one.
        errno = 0;
        public_key k(pkey_ec_public_from_xy(&xy, true));
        // The first letter decides, P for a valid key; whatever follows it in the line is ignored.
        bool valid = r.fields.at("Result")[0] == 'P';
        EXPECT_EQ(bool(k), valid) << r.section << " Qx " << r.fields.at("Qx");
        if (k) {
            EXPECT_TRUE(ec_public_check(static_cast<const ec_public_key*>(k->object)));
        } else {
            EXPECT_EQ(errno, EINVAL);
        }
        checked++;
    }
    return checked;
}

size_t check_signatures(const std::string& dir, uint32_t only)
{
    static const std::map<std::string, int32_t> hashes = {
        {"SHA-1", 9}, {"SHA-224", 10}, {"SHA-256", 11}, {"SHA-384", 12}, {"SHA-512", 13}};
    size_t checked = 0;
    // The hook is global and stays set for the whole loop, so every signature made here takes its
    // nonce from ec_hook_k. It is cleared after the loop so that later tests get their nonces in
    // the usual way.
    ecdsa_nonce_hook = hook;
    for (const ec_cavp_record& r : ec_read_cavp(dir + "/SigGen.txt")) {
        uint32_t id = curve_of(r.section);
        if (!id || (only && id != only))
            continue;
        // The part after the comma: "P-224,SHA-256" gives "SHA-256". A name outside the table
        // makes at() throw.
        int32_t hash = hashes.at(r.section.substr(r.section.find(',') + 1));
        const oid_entry* oid = oid_entry_by_id(id);
        bytes d = ec_even_hex(r.fields.at("d"));
        ec_private_components c{oid->contents, nullptr, oid->length, 0, d.data(),
                                uint32_t(d.size())};
        ec_private_key* key = ec_private_from_bytes(&c, false, 0);
        EXPECT_TRUE(key) << r.section;
        if (!key)
            continue;
        const ec_context* ctx = ec_context_of(key->curve);
        bytes k = ec_even_hex(r.fields.at("k"));
        EXPECT_TRUE(mp_from_bytes_be(ec_hook_k, ec_order_words(ctx), k.data(), k.size()));
        bytes msg = tarn_test::unhex(r.fields.at("Msg"));
        // r and s are numbers mod n, so their length follows the order and not the field. K-233
        // has a 30-byte field but a 232-bit order, hence 29 bytes.
        const uint32_t nb = ec_order_bytes(ctx);
        uint8_t rr[EC_MAX_BYTES], ss[EC_MAX_BYTES];
        EXPECT_TRUE(ecdsa_sign(rr, ss, hash, msg.data(), uint32_t(msg.size()), 0, key));
        bytes want_r = ec_even_hex(r.fields.at("R")), want_s = ec_even_hex(r.fields.at("S"));
        // Binary curves' files pad r and s to the field's length.
        for (bytes* v : {&want_r, &want_s})
            while (v->size() > nb && v->front() == 0)
                v->erase(v->begin());
        // Shorter values get zeros in front until they have nb bytes. The subtraction needs a size
        // of at most nb, which holds for r and s below n once their extra leading zeros are gone.
        want_r.insert(want_r.begin(), nb - want_r.size(), 0);
        want_s.insert(want_s.begin(), nb - want_s.size(), 0);
        EXPECT_EQ(tarn_test::hex(rr, nb), tarn_test::hex(want_r)) << r.section;
        EXPECT_EQ(tarn_test::hex(ss, nb), tarn_test::hex(want_s)) << r.section;
        // The file's (r, s) under the file's Q, and not under a changed message.
        bytes qx = ec_even_hex(r.fields.at("Qx")), qy = ec_even_hex(r.fields.at("Qy"));
        ec_point_xy xy{oid->contents, qx.data(), qy.data(), oid->length, uint32_t(qx.size()),
                       uint32_t(qy.size())};
        public_key pub(pkey_ec_public_from_xy(&xy, true));
        EXPECT_TRUE(pub) << r.section;
        if (pub) {
            const auto* q = static_cast<const ec_public_key*>(pub->object);
            // ecdsa_verify takes no lengths for r and s, so it must be given the padded values.
            EXPECT_TRUE(ecdsa_verify(want_r.data(), want_s.data(), hash, msg.data(),
                                     uint32_t(msg.size()), q))
                << r.section;
            // msg is changed in place, which is possible because this is its last use for the
            // record.
            msg[0] ^= 1;
            EXPECT_FALSE(ecdsa_verify(want_r.data(), want_s.data(), hash, msg.data(),
                                      uint32_t(msg.size()), q))
                << r.section;
        }
        ec_key_free(key, 0, true);
        checked++;
    }
    ecdsa_nonce_hook = nullptr;
    return checked;
}

}  // namespace

TEST(CavpEcdsa, KeyPairs)
{
    const std::string dir = tarn_test::vectors_path("cavp/ecdsa");
    // 0 selects all curves. The count must be positive, or a file that yielded no records would
    // pass without checking anything.
    EXPECT_GT(check_key_pairs(dir, 0), 0u);
}

TEST(CavpEcdsa, PublicKeyValidity)
{
    const std::string dir = tarn_test::vectors_path("cavp/ecdsa");
    EXPECT_GT(check_public_keys(dir, 0), 0u);
}

TEST(CavpEcdsa, SignaturesWithTheFilesNonces)
{
    const std::string dir = tarn_test::vectors_path("cavp/ecdsa");
    EXPECT_GT(check_signatures(dir, 0), 0u);
}

// The three checks on one curve with one table of its entries forced.
static void check_tier(const std::string& dir, uint32_t curve, const binary_curve_ops* ops,
                       dispatch_slot<const binary_curve_ops>& slot)
{
    // f stays in scope for all three checks, so key derivation, validation and signing run with
    // the same table.
    tarn_test::slot_override<const binary_curve_ops> f(slot, ops);
    // Each file must have records for this one curve, otherwise the tier would go untested
    // unnoticed.
    EXPECT_GT(check_key_pairs(dir, curve), 0u);
    EXPECT_GT(check_public_keys(dir, curve), 0u);
    EXPECT_GT(check_signatures(dir, curve), 0u);
}

TARN_TEST_EACH_TIER(CavpEcdsa, B233EveryTier, b233_test::all_tables, t)
{
    const std::string dir = tarn_test::vectors_path("cavp/ecdsa");
    check_tier(dir, OID_SECT233R1, t.ops, b233_ops_slot);
}

TARN_TEST_EACH_TIER(CavpEcdsa, K233EveryTier, k233_test::all_tables, t)
{
    const std::string dir = tarn_test::vectors_path("cavp/ecdsa");
    // The slot must be the one belonging to the curve: k233_ops_slot goes with sect233k1, as
    // b233_ops_slot does with sect233r1 above.
    check_tier(dir, OID_SECT233K1, t.ops, k233_ops_slot);
}
