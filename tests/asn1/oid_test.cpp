/*
 * Checks the built-in OID table against the registry list it is meant to match, and the lookup
 * that searches it. Ids are 1-based positions in a table sorted by contents length and then
 * CRC-32, and oid_groups gives the range of rows for each length. The tests encode the dotted
 * names independently, verify the sort order and ranges, then look up contents that are present,
 * altered or outside the CRC range of their group.
 */
#include "asn1_util.h"

#include "crypto/runtime/crc.h"

#include <fstream>
#include <sstream>

using namespace asn1_test;

namespace {

// DER contents of a dotted object identifier, computed here on its own.
bytes encode_dotted(const std::string& dotted)
{
    std::vector<uint64_t> arcs;
    std::stringstream ss(dotted);
    std::string part;
    while (std::getline(ss, part, '.'))
        arcs.push_back(std::stoull(part));
    bytes out;
    // Writes v in base 128, high group first, with the top bit set on all octets but the last: 840
    // becomes 86 48. The do loop runs at least once, so 0 still gives one octet.
    auto put = [&](uint64_t v) {
        bytes group;
        do {
            group.insert(group.begin(), uint8_t((v & 0x7F) | (group.empty() ? 0 : 0x80)));
            v >>= 7;
        } while (v != 0);
        out.insert(out.end(), group.begin(), group.end());
    };
    // The first two arcs share one number: 1.2 gives 42, the octet 2A.
    put(arcs[0] * 40 + arcs[1]);
    for (size_t i = 2; i < arcs.size(); i++)
        put(arcs[i]);
    return out;
}

TEST(Oid, RegistryMatchesItsList)
{
    std::ifstream in(TARN_OID_REGISTRY);
    ASSERT_TRUE(in) << TARN_OID_REGISTRY;
    oid_id id;
    std::string name, dotted;
    oid_id count = 0;
    while (in >> id >> name >> dotted) {
        SCOPED_TRACE(name);
        // Ids in the list must run from 1 without gaps or repeats.
        ASSERT_EQ(id, ++count);
        bytes der = encode_dotted(dotted);
        const oid_entry* e = oid_entry_by_id(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(hex(e->contents, e->length), hex(der.data(), der.size()));
        EXPECT_EQ(e->crc32, crc32_value(der.data(), uint32_t(der.size())));
        EXPECT_STREQ(e->name, name.c_str());
        EXPECT_STREQ(oid_name(id), name.c_str());
        EXPECT_EQ(oid_lookup(der.data(), uint32_t(der.size())), id);
    }
    // Reading stops at the end or at a malformed line, so the count shows that the whole table was
    // compared.
    EXPECT_EQ(count, oid_id(OID_COUNT));
}

TEST(Oid, SortOrderAndGroups)
{
    // Rows sorted by length, then CRC-32, strictly; groups as listed.
    for (oid_id id = 2; id <= OID_COUNT; id++) {
        const oid_entry* a = oid_entry_by_id(id - 1);
        const oid_entry* b = oid_entry_by_id(id);
        // Strict order also means that no two rows of one length share a CRC-32.
        ASSERT_TRUE(a->length < b->length || (a->length == b->length && a->crc32 < b->crc32)) << id;
    }
    struct group {
        uint32_t length;
        oid_id first, last;
    };
    // Ids here are 1-based and inclusive, while oid_groups holds 0-based rows with an exclusive
    // end: ids 70 to 73 are first 69, end 73.
    const group groups[] = {{3, 1, 69},     {4, 70, 73},    {5, 74, 125},   {6, 126, 145},
                            {7, 146, 159},  {8, 160, 236},  {9, 237, 327},  {10, 328, 369},
                            {11, 370, 386}, {12, 387, 390}, {14, 391, 391}};
    for (const group& g : groups) {
        EXPECT_EQ(oid_groups[g.length].first, g.first - 1);
        EXPECT_EQ(oid_groups[g.length].end, g.last);
        for (oid_id id = g.first; id <= g.last; id++)
            EXPECT_EQ(oid_entry_by_id(id)->length, g.length);
    }
    for (uint32_t empty : {0u, 1u, 2u, 13u})
        EXPECT_EQ(oid_groups[empty].first, oid_groups[empty].end);
}

TEST(Oid, Lookups)
{
    bytes rsa = unhex("2A 86 48 86 F7 0D 01 01 01");
    EXPECT_EQ(oid_lookup(rsa.data(), uint32_t(rsa.size())), 303u);
    EXPECT_EQ(oid_lookup(rsa.data(), uint32_t(rsa.size())), oid_id(OID_RSA_ENCRYPTION));
    EXPECT_STREQ(oid_name(303), "rsaEncryption");
    // One octet more moves the search to the group of length 10; a changed last octet stays in the
    // group of 9 but must not match.
    bytes longer = rsa;
    longer.push_back(0x01);
    EXPECT_EQ(oid_lookup(longer.data(), uint32_t(longer.size())), 0u);
    bytes changed = rsa;
    changed.back() = 0x7F;
    EXPECT_EQ(oid_lookup(changed.data(), uint32_t(changed.size())), 0u);
    // Length 13 has an empty group, and 15 lies beyond the longest group.
    bytes thirteen(13, 0x01), fifteen(15, 0x01);
    EXPECT_EQ(oid_lookup(thirteen.data(), 13), 0u);
    EXPECT_EQ(oid_lookup(fifteen.data(), 15), 0u);
    EXPECT_EQ(oid_lookup(nullptr, 0), 0u);
    EXPECT_STREQ(oid_name(0), "Unknown");
    // 392 is one past the last id.
    EXPECT_STREQ(oid_name(392), "Unknown");
    EXPECT_EQ(oid_entry_by_id(0), nullptr);
    EXPECT_EQ(oid_entry_by_id(392), nullptr);
    EXPECT_STREQ(oid_name(OID_PRIME256V1), "prime256v1");
    EXPECT_STREQ(oid_name(OID_ID_ED25519), "id-Ed25519");
    EXPECT_STREQ(oid_name(OID_ID_MGF1), "id-mgf1");
}

TEST(Oid, CrcOutsideEveryGroup)
{
    // Contents of each length whose CRC-32 lies above (and below) every row
    // of its group find nothing; a 14-octet group of one row included.
    for (uint32_t len = 3; len <= 14; len++) {
        const oid_group& g = oid_groups[len];
        if (g.first == g.end)
            continue;
        // Rows of a group are sorted by CRC-32, so its first and last rows hold the extremes.
        uint32_t lowest = oid_table[g.first].crc32, highest = oid_table[g.end - 1].crc32;
        bool found_high = false, found_low = false;
        bytes c(len, 0);
        for (uint32_t seed = 0; seed < 200000 && !(found_high && found_low); seed++) {
            // The low three octets of the seed repeat along the contents, each with its position
            // added, so nearby seeds give different contents.
            for (uint32_t i = 0; i < len; i++)
                c[i] = uint8_t((seed >> (8 * (i % 3))) + i);
            uint32_t crc = crc32_value(c.data(), len);
            if (crc > highest && !found_high) {
                found_high = true;
                EXPECT_EQ(oid_lookup(c.data(), len), 0u);
            }
            if (crc < lowest && !found_low) {
                found_low = true;
                EXPECT_EQ(oid_lookup(c.data(), len), 0u);
            }
        }
        // Without a hit on both sides the lookups above would not have been tried, so the search
        // itself must succeed.
        EXPECT_TRUE(found_high && found_low) << len;
    }
}

}  // namespace
