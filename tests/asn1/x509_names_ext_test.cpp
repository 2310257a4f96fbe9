// Distinguished names, general names, extension checking and extension
// records on hand-made inputs.
#include "asn1_util.h"

#include "crypto/asn1/x509_internal.h"

#include <cstring>
#include <deque>

using namespace asn1_test;

namespace {

// Runs steps under a checked reader with the log captured when log is set;
// the code it failed with, 0 when it passed through der_finish.
template <class Steps>
uint32_t run_logged(const bytes& data, Steps steps, std::vector<log_line>* log)
{
    // The log vector doubles as the switch: with a null pointer the reader gets no callback at
    // all, which CheckingTable relies on to see strict results, and otherwise the same pointer is
    // handed to capture_log as its context.
    der_reader r;
    der_reader_init(&r, data.data(), uint32_t(data.size()), log ? capture_log : nullptr, log);
    try {
        // The steps and der_finish share one try block, so bytes the steps leave unread are
        // reported as a code just like an error thrown inside them. Other exception types are not
        // caught here.
        steps(&r);
        der_finish(&r);
    } catch (const der_error& e) {
        return e.code;
    }
    return 0;
}

// Gives the characters alone, with no tag, length or terminating zero. Callers wrap the result in
// whichever string tag the case needs, including wrong ones.
bytes name_text(const std::string& s)
{
    return bytes(s.begin(), s.end());
}

// Builds SET { SEQUENCE { OID, value } } with exactly one attribute. The tag is written as given
// and the value is not checked against it, so the same helper makes both valid names and names the
// reader must refuse.
bytes name_rdn(oid_id attribute, uint8_t tag, const bytes& value)
{
    return tlv(0x31, seq({oid(attribute), tlv(tag, value)}));
}

// The value is the complete inner encoding, which goes inside the extension's OCTET STRING. A
// non-critical extension leaves the BOOLEAN out, because DER omits a field equal to its default;
// an explicit FALSE has to be built by hand, as the "critical FALSE" row does, and is refused with
// 13.
bytes name_ext(oid_id id, const bytes& value, bool critical = false)
{
    return seq({oid(id), critical ? h("0101FF") : bytes{}, tlv(0x04, value)});
}

// A private OID 1.3.6.1.4.1.55555.n (not in the registry).
bytes private_oid(unsigned n)
{
    // The arc 55555 is written in base 128, high group first: 3 * 16384 + 50 * 128 + 3, giving 83
    // B2 03 with the top bit set on all but the last byte. The final arc is a single byte, so n
    // must stay below 128 or its top bit would announce a further byte.
    return tlv(0x06, {0x2B, 0x06, 0x01, 0x04, 0x01, 0x83, 0xB2, 0x03, uint8_t(n)});
}

// Non-critical, with a NULL as its value. Different n give different OIDs, which lets the tests
// tell a repeated unknown extension from several distinct ones.
bytes private_ext(unsigned n)
{
    return seq({private_oid(n), tlv(0x04, h("0500"))});
}

// One v1 SCT: version 0, log id, timestamp, extensions, hash and signature
// algorithms, signature.
bytes sct(uint64_t timestamp, size_t ext_len = 0, size_t sig_len = 4)
{
    // The fixed fields take 1 + 32 + 8 + 2 + 1 + 1 + 2 = 47 bytes, so the default SCT with its 4
    // signature bytes is 51 long. An all-zero entry of 42 bytes, as in CheckingTable, therefore
    // ends after the first byte of the extensions length at offset 41.
    bytes s{0x00};
    s.insert(s.end(), 32, 0xAB);
    // Most significant byte first, as TLS structures store integers: shifts run from 56 down to 0.
    for (int i = 7; i >= 0; i--)
        s.push_back(uint8_t(timestamp >> (8 * i)));
    // Lengths are two bytes, high byte first, so ext_len and sig_len must stay at or below 65535;
    // larger values would be cut while the full data is still appended.
    s.push_back(uint8_t(ext_len >> 8));
    s.push_back(uint8_t(ext_len));
    s.insert(s.end(), ext_len, 0xEE);
    s.push_back(4);
    s.push_back(3);
    s.push_back(uint8_t(sig_len >> 8));
    s.push_back(uint8_t(sig_len));
    s.insert(s.end(), sig_len, 0x55);
    return s;
}

// Adds the two-byte big-endian length of a TLS vector. An SCT list needs it twice, once around
// each SCT and once around the joined entries. The body must be at most 65535 bytes, since higher
// length bits are dropped.
bytes with_be16_length(const bytes& body)
{
    bytes out{uint8_t(body.size() >> 8), uint8_t(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

TEST(X500Names, AttributeTable)
{
    // Index 0 is the answer for an attribute outside the table, and valid indexes run from 1 to
    // 17. The organization identifier has an OID id of its own yet still maps to 0.
    EXPECT_EQ(x500_attr_from_oid(OID_COMMON_NAME), 1u);
    EXPECT_EQ(x500_attr_from_oid(OID_DOMAIN_COMPONENT), 4u);
    EXPECT_EQ(x500_attr_from_oid(OID_TITLE), 17u);
    EXPECT_EQ(x500_attr_from_oid(OID_ORGANIZATION_IDENTIFIER), 0u);
    EXPECT_EQ(x500_attr_from_oid(0), 0u);
    EXPECT_EQ(x500_attr_oid(12), oid_id(OID_ORGANIZATION_NAME));
    EXPECT_EQ(x500_attr_oid(0), 0u);
    // 18 is the first index past the table. Here it gives no OID, and x509 attribute info below
    // falls back to the entry of index 0, compared by pointer, so a lookup by index does not run
    // off the end.
    EXPECT_EQ(x500_attr_oid(18), 0u);
    EXPECT_STREQ(x500_attr_info(5)->long_name, "E-Mail Address");
    EXPECT_EQ(x500_attr_info(5)->max_length, 255u);
    EXPECT_EQ(x500_attr_info(18), x500_attr_info(0));
    // The bits set are 12, 18, 19, 20, 22, 26, 28 and 30, which equal the ASN.1 tag numbers of the
    // string types from UTF8String to BMPString. This agrees with RdnReading, where an unknown
    // attribute takes a VisibleString (26) and refuses an INTEGER (2).
    EXPECT_EQ(x500_attr_info(0)->allowed_types, 0x545C1000u);
    // Matching covers the whole name and is case-sensitive. "C", "CN" and "CNX" guard against
    // prefix matches in either direction, and "cn", "Title" and the empty string must give 0.
    const std::pair<const char*, uint32_t> names[] = {
        {"CN", 1}, {"C", 2}, {"DC", 4}, {"EMAIL", 5}, {"GN", 7}, {"L", 9}, {"OU", 11},
        {"O", 12}, {"SN", 15}, {"ST", 16}, {"cn", 0}, {"CNX", 0}, {"Title", 0}, {"", 0},
    };
    for (const auto& [name, index] : names) {
        EXPECT_EQ(x500_attr_from_short_name(name), index) << name;
    }
    EXPECT_EQ(x500_attr_from_short_name(nullptr), 0u);
}

TEST(X500Names, RdnReading)
{
    // 64 characters at two bytes each make 128 bytes, which is the common name's limit of 64
    // characters in BMPString form.
    bytes bmp128;
    for (int i = 0; i < 64; i++)
        bmp128.insert(bmp128.end(), {0x00, 'a'});
    // One more whole character gives 65 characters in 130 bytes. A value of 129 bytes would be
    // half a character and could fail for that reason instead of its length.
    bytes bmp130 = bmp128;
    bmp130.insert(bmp130.end(), {0x00, 'b'});
    // The byte limit for a common name depends on the string type: 64 for PrintableString, 64 * 4
    // = 256 for UTF8String and 64 * 2 = 128 for BMPString and TeletexString, each tested at the
    // limit and just past it. In these rows 12 means too long, 19 a missing element or a tag not
    // accepted there, 20 data after the expected end, and 10 characters outside the type's
    // alphabet.
    const struct {
        const char* what;
        bytes input;
        uint32_t code;
    } rows[] = {
        {"CN 64 PrintableString", name_rdn(OID_COMMON_NAME, 0x13, name_text(std::string(64, 'a'))), 0},
        {"CN 65 PrintableString", name_rdn(OID_COMMON_NAME, 0x13, name_text(std::string(65, 'a'))), 12},
        {"CN 256 bytes UTF8String", name_rdn(OID_COMMON_NAME, 0x0C, name_text(std::string(256, 'a'))), 0},
        {"CN 257 bytes UTF8String", name_rdn(OID_COMMON_NAME, 0x0C, name_text(std::string(257, 'a'))), 12},
        {"CN 128 bytes BMPString", name_rdn(OID_COMMON_NAME, 0x1E, bmp128), 0},
        {"CN 130 bytes BMPString", name_rdn(OID_COMMON_NAME, 0x1E, bmp130), 12},
        {"C as UTF8String", name_rdn(OID_COUNTRY_NAME, 0x0C, name_text("GB")), 19},
        {"C as IA5String", name_rdn(OID_COUNTRY_NAME, 0x16, name_text("GB")), 0},
        {"C as IA5String of 3", name_rdn(OID_COUNTRY_NAME, 0x16, name_text("GBR")), 12},
        {"C as TeletexString", name_rdn(OID_COUNTRY_NAME, 0x14, name_text("GB")), 19},
        {"CN 128 bytes TeletexString", name_rdn(OID_COMMON_NAME, 0x14, name_text(std::string(128, 'a'))), 0},
        {"CN 129 bytes TeletexString", name_rdn(OID_COMMON_NAME, 0x14, name_text(std::string(129, 'a'))), 12},
        {"unknown OID with INTEGER", name_rdn(OID_ORGANIZATION_IDENTIFIER, 0x02, h("01")), 19},
        {"unknown OID VisibleString", name_rdn(OID_ORGANIZATION_IDENTIFIER, 0x1A, name_text(std::string(300, 'v'))), 0},
        {"DC as PrintableString", name_rdn(OID_DOMAIN_COMPONENT, 0x13, name_text("com")), 19},
        {"bad PrintableString", name_rdn(OID_COMMON_NAME, 0x13, name_text("a*b")), 10},
        {"two values in one SET",
         tlv(0x31, cat({seq({oid(OID_COMMON_NAME), tlv(0x13, name_text("a"))}),
                        seq({oid(OID_COMMON_NAME), tlv(0x13, name_text("b"))})})),
         20},
        {"no value", tlv(0x31, seq({oid(OID_COMMON_NAME)})), 19},
        {"value and more", tlv(0x31, seq({oid(OID_COMMON_NAME), tlv(0x13, name_text("a")), h("0500")})), 20},
        {"no SET", seq({oid(OID_COMMON_NAME), tlv(0x13, name_text("a"))}), 19},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // run_reader supplies the reader and returns the failure code, so x509_rdn_read can be
        // passed directly. SCOPED_TRACE names the row when the codes differ.
        EXPECT_EQ(run_reader(row.input, x509_rdn_read), row.code);
    }
}

TEST(X500Names, WriteAndExtract)
{
    // An empty list must report size 0 and leave the output alone, which the unchanged sentinel
    // shows even though a real buffer was passed.
    uint8_t sentinel = 0xEE;
    x500_name_list none{nullptr, 0};
    EXPECT_EQ(x509_name_write(&sentinel, &none), 0u);
    EXPECT_EQ(sentinel, 0xEE);

    const uint8_t gb[] = {'G', 'B'};
    const uint8_t cn[] = {'T', 'a', 'r', 'n'};
    // The last two members, the OID pointer and its length, stay empty when writing: the expected
    // bytes below contain the right OIDs, so the writer takes them from the attribute index.
    // Reading fills them in.
    const x500_name_attribute attrs[] = {
        {X500_COUNTRY, gb, 2, 0x13, nullptr, 0},
        {X500_COMMON_NAME, cn, 4, 0x0C, nullptr, 0},
    };
    x500_name_list list{attrs, 2};
    // A null output asks only for the size. The second call must return the same number, because
    // the buffer was allocated from the first.
    uint32_t size = x509_name_write(nullptr, &list);
    bytes out(size);
    ASSERT_EQ(x509_name_write(out.data(), &list), size);
    // The output is the RDNs one after the other, without the SEQUENCE header that encloses them
    // in a complete Name. x509_name_attributes takes the same headerless form.
    EXPECT_EQ(out, cat({name_rdn(OID_COUNTRY_NAME, 0x13, name_text("GB")), name_rdn(OID_COMMON_NAME, 0x0C, name_text("Tarn"))}));

    x500_name_attribute back[2];
    ASSERT_TRUE(x509_name_attributes(back, out.data(), size, 2));
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(back[i].attribute, attrs[i].attribute);
        EXPECT_EQ(back[i].value_tag, attrs[i].value_tag);
        EXPECT_EQ(bytes(back[i].value, back[i].value + back[i].value_length),
                  bytes(attrs[i].value, attrs[i].value + attrs[i].value_length));
        // The extracted OID is compared with the contents bytes in the registry, so it must
        // exclude the 06 tag and the length.
        const oid_entry* e = oid_entry_by_id(x500_attr_oid(attrs[i].attribute));
        EXPECT_EQ(bytes(back[i].oid, back[i].oid + back[i].oid_length),
                  bytes(e->contents, e->contents + e->length));
    }
    // A count beyond the name, or contents that are no name, fail cleanly.
    x500_name_attribute three[3];
    // A successful call need not reset errno, so it is cleared first; otherwise an EINVAL left
    // from earlier could satisfy the check.
    errno = 0;
    EXPECT_FALSE(x509_name_attributes(three, out.data(), size, 3));
    EXPECT_EQ(errno, EINVAL);
    // Skipping the first byte makes the SET's length, 0x0B, stand where its tag 0x31 should be, so
    // the very first element is refused even though only one is asked for.
    EXPECT_FALSE(x509_name_attributes(three, out.data() + 1, size - 1, 1));
    EXPECT_TRUE(x509_name_attributes(three, nullptr, 0, 0));  // count 0 yields nothing
}

TEST(GeneralNames, Reading)
{
    auto name = [](const char* what) { return name_text(what); };
    // The subtree flag changes which address lengths pass: 4 or 16 bytes normally, 8 or 32 in a
    // name constraint, where a mask of equal size follows the address. Tag 0x84 is refused because
    // a directoryName wraps a SEQUENCE and must be constructed, 0xA4. In "registeredID malformed"
    // the last byte 0x80 has its continuation bit set, so the arc never ends.
    const struct {
        const char* what;
        bytes input;
        bool subtree;
        uint32_t code;
    } rows[] = {
        {"dNSName", tlv(0x82, name("example.com")), false, 0},
        {"dNSName with a byte above 0x7F", tlv(0x82, h("61C362")), false, 10},
        {"rfc822Name", tlv(0x81, name("a@example.com")), false, 0},
        {"URI", tlv(0x86, name("https://example.com/")), false, 0},
        {"iPAddress of 4", tlv(0x87, h("0A000001")), false, 0},
        {"iPAddress of 16", tlv(0x87, bytes(16, 1)), false, 0},
        {"iPAddress of 8 outside subtrees", tlv(0x87, bytes(8, 1)), false, 13},
        {"iPAddress of 8 in a subtree", tlv(0x87, bytes(8, 1)), true, 0},
        {"iPAddress of 32 in a subtree", tlv(0x87, bytes(32, 1)), true, 0},
        {"iPAddress of 4 in a subtree", tlv(0x87, h("0A000001")), true, 13},
        {"iPAddress of 5", tlv(0x87, bytes(5, 1)), false, 13},
        {"registeredID", tlv(0x88, h("2B0601")), false, 0},
        {"registeredID malformed", tlv(0x88, h("2B80")), false, 10},
        {"directoryName", tlv(0xA4, seq({name_rdn(OID_COMMON_NAME, 0x13, name("x"))})), false, 0},
        {"directoryName empty", tlv(0xA4, seq({})), false, 19},
        {"directoryName and more", tlv(0xA4, cat({seq({name_rdn(OID_COMMON_NAME, 0x13, name("x"))}), h("0500")})),
         false, 20},
        {"primitive 0x84", tlv(0x84, name("x")), false, 19},
        {"otherName", tlv(0xA0, cat({oid(OID_COMMON_NAME), tlv(0xA0, tlv(0x0C, name("x")))})), false, 0},
        {"otherName two values", tlv(0xA0, cat({oid(OID_COMMON_NAME), tlv(0xA0, cat({tlv(0x0C, name("x")), h("0500")}))})),
         false, 20},
        {"otherName trailing", tlv(0xA0, cat({oid(OID_COMMON_NAME), tlv(0xA0, tlv(0x0C, name("x"))), h("0500")})),
         false, 20},
        {"x400Address", tlv(0xA3, cat({h("0500"), seq({h("0201 01")})})), false, 0},
        {"ediPartyName", tlv(0xA5, tlv(0xA1, tlv(0x0C, name("p")))), false, 0},
        {"ediPartyName with assigner", tlv(0xA5, cat({tlv(0xA0, tlv(0x0C, name("a"))), tlv(0xA1, tlv(0x0C, name("p")))})),
         false, 0},
        {"ediPartyName without partyName", tlv(0xA5, tlv(0xA0, tlv(0x0C, name("a")))), false, 19},
        {"ediPartyName trailing", tlv(0xA5, cat({tlv(0xA1, tlv(0x0C, name("p"))), h("0500")})), false, 20},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The lambda exists to pass the row's subtree flag along, since run_reader hands its
        // callback just the reader.
        EXPECT_EQ(run_reader(row.input, [&](der_reader* r) { x509_general_name_read(r, row.subtree); }),
                  row.code);
    }
}

TEST(GeneralNames, WriteAndParse)
{
    const uint8_t dns[] = {'a', '.', 'b'};
    // Holds the RDN without the surrounding SEQUENCE. The writer adds both the 30 header and the
    // A4 wrapper, as the comparison with tlv(0xA4, tlv(0x30, dir)) shows; including the SEQUENCE
    // here would nest it twice.
    bytes dir = name_rdn(OID_COMMON_NAME, 0x13, name_text("x"));
    const uint8_t ip[] = {10, 0, 0, 1};
    bytes x400 = h("0500");
    // The form decides which members matter. A registered ID is given by its oid with a null
    // value, while the others give value and length. For an x400Address the value is the contents,
    // and the writer supplies the outer tag.
    const x509_general_name names[] = {
        {X509_GN_DNS_NAME, dns, 3, 0, 0, 0},
        {X509_GN_DIRECTORY_NAME, dir.data(), uint32_t(dir.size()), 0, 0, 0},
        {X509_GN_IP_ADDRESS, ip, 4, 0, 0, 0},
        {X509_GN_REGISTERED_ID, nullptr, 0, 0, 0, OID_SERVER_AUTH},
        {X509_GN_X400_ADDRESS, x400.data(), uint32_t(x400.size()), 0, 0, 0},
    };
    x509_general_name_list one{names, 1};
    bytes out(x509_general_names_write(nullptr, &one));
    x509_general_names_write(out.data(), &one);
    // Tag 82, length 3, then the bytes of "a.b".
    EXPECT_EQ(out, h("8203612E62"));
    x509_general_name_list two{names + 1, 1};
    out.assign(x509_general_names_write(nullptr, &two), 0);
    x509_general_names_write(out.data(), &two);
    EXPECT_EQ(out, tlv(0xA4, tlv(0x30, dir)));

    x509_general_name_list all{names, 5};
    out.assign(x509_general_names_write(nullptr, &all), 0);
    ASSERT_EQ(x509_general_names_write(out.data(), &all), out.size());
    x509_general_name back[5];
    // The last argument is the number of records to fill, and the array must have room for that
    // many. All five forms were written by one call, so this also checks that each name ends
    // exactly where the next begins.
    ASSERT_TRUE(x509_general_names_parse(back, out.data(), uint32_t(out.size()), 5));
    EXPECT_EQ(back[0].type, X509_GN_DNS_NAME);
    EXPECT_EQ(bytes(back[0].value, back[0].value + back[0].length), bytes(dns, dns + 3));
    EXPECT_EQ(back[1].type, X509_GN_DIRECTORY_NAME);
    // For a directory name the record describes the inner SEQUENCE: its tag 0x30, its contents
    // without the header, and the number of RDNs in it. The x400Address further down keeps the
    // context tag 0xA3 instead.
    EXPECT_EQ(back[1].tag, 0x30u);
    EXPECT_EQ(back[1].count, 1u);
    EXPECT_EQ(bytes(back[1].value, back[1].value + back[1].length), dir);
    x500_name_attribute attr;
    // Writes one attribute per RDN counted in the record, so a single object is enough here
    // because count is 1. A record of another form, such as the dNSName in back[0], is refused.
    ASSERT_TRUE(x509_directory_name_attributes(&attr, &back[1]));
    EXPECT_EQ(attr.attribute, X500_COMMON_NAME);
    EXPECT_FALSE(x509_directory_name_attributes(&attr, &back[0]));
    EXPECT_EQ(back[2].type, X509_GN_IP_ADDRESS);
    EXPECT_EQ(back[2].length, 4u);
    EXPECT_EQ(back[3].type, X509_GN_REGISTERED_ID);
    EXPECT_EQ(back[3].oid, oid_id(OID_SERVER_AUTH));
    EXPECT_EQ(back[4].type, X509_GN_X400_ADDRESS);
    EXPECT_EQ(back[4].tag, 0xA3u);
    EXPECT_EQ(bytes(back[4].value, back[4].value + back[4].length), x400);
    // Form 0 and forms above 8 write nothing; the parser refuses to go past
    // the input.
    const x509_general_name bad[] = {{X509_GN_OTHER_NAME, dns, 3, 0, 0, 0}, {9, dns, 3, 0, 0, 0}};
    x509_general_name_list bad_list{bad, 2};
    EXPECT_EQ(x509_general_names_write(nullptr, &bad_list), 0u);
    x509_general_name six[6];
    EXPECT_FALSE(x509_general_names_parse(six, out.data(), uint32_t(out.size()), 6));
    // Two faults in one input: 84 is the primitive form of a tag that must be constructed, and its
    // length claims five bytes where none follow.
    bytes primitive_84 = h("8405");
    EXPECT_FALSE(x509_general_names_parse(six, primitive_84.data(), 2, 1));
}

// Every error of extension checking, and the accepted cases beside them.
TEST(Extensions, CheckingTable)
{
    std::vector<bytes> privates;
    // One more than the 32 extensions with unlisted OIDs that the reader accepts, so first(32)
    // must pass and first(33) must fail with 22.
    for (unsigned i = 0; i < 33; i++)
        privates.push_back(private_ext(i));
    auto first = [&](size_t n) {
        bytes out;
        for (size_t i = 0; i < n; i++)
            out.insert(out.end(), privates[i].begin(), privates[i].end());
        return out;
    };
    // SCT timestamps count milliseconds since 1970. The second value is 253402300800 seconds, the
    // first moment of the year 10000, just beyond the four-digit years that certificate times can
    // express; it is refused with 9.
    bytes sct_ok = sct(1700000000000);
    bytes sct_late = sct(253402300800000);
    // Each SCT gets its own length, then the joined list gets one, and the whole goes into an
    // OCTET STRING. name_ext adds the extension's own OCTET STRING around that, so the list sits
    // two deep.
    auto sct_list = [](std::initializer_list<bytes> scts) {
        bytes body;
        for (const bytes& s : scts) {
            bytes e = with_be16_length(s);
            body.insert(body.end(), e.begin(), e.end());
        }
        return tlv(0x04, with_be16_length(body));
    };
    // The SCT grows from 51 to 52 bytes while its signature length still says 4. sct_list computes
    // the entry and list lengths afterwards and includes the extra byte, so the signature length
    // is the only one that disagrees.
    bytes bad_sig_len = sct(1, 0, 4);
    bad_sig_len.back() = 0;
    bad_sig_len.push_back(0);  // one byte more than the signature length says
    // The bytes are 04, the DER length, two bytes of list length, then the entries. For the
    // 51-byte SCT these lengths are 55 and 53, so raising byte 1 to 56 and byte 3 to 54 takes in
    // the extra byte without a carry. What fails is then the single byte left after the last
    // entry, too short to be an entry length.
    bytes stray = sct_list({sct_ok});
    stray.push_back(0x00);
    stray[1]++;
    stray[3]++;  // the outer TLS length covers the stray byte
    bytes dns = tlv(0x82, name_text("a.example"));
    // A subtree is a SEQUENCE around its base name. Eight bytes are an IPv4 address with its mask,
    // the length accepted inside nameConstraints.
    bytes subtree_ip8 = seq({tlv(0x87, bytes(8, 1))});
    // The outer A0 is the distribution point field and the inner A0 chooses the full name form;
    // the relative name row uses A1 in the inner place.
    bytes dp_name = tlv(0xA0, tlv(0xA0, dns));

    // Only two rows differ with a log, both BIT STRINGs with a needless zero octet at the end:
    // keyUsage 0303008000 carries the same bit as the compact 03020780. Having no bit set
    // (03020000) stays an error either way. Codes beyond the earlier tables are 21 for a repeated
    // extension or policy, 22 for too many extensions, 7 for TLS lengths that do not add up, and
    // 13 for a value the extension forbids.
    const struct {
        const char* what;
        bytes extensions;  // contents of the Extensions SEQUENCE
        uint32_t code;
        uint32_t code_with_log;  // with a log callback (warnings instead of errors)
    } rows[] = {
        {"empty list", {}, 19, 19},
        {"two subjectKeyIdentifier", cat({name_ext(OID_SUBJECT_KEY_IDENTIFIER, h("0401AA")),
                                          name_ext(OID_SUBJECT_KEY_IDENTIFIER, h("0401AA"))}), 21, 21},
        {"two different private", first(2), 0, 0},
        {"same private twice", cat({privates[3], privates[3]}), 21, 21},
        {"32 private", first(32), 0, 0},
        {"33 private", first(33), 22, 22},
        {"critical FALSE", seq({oid(OID_KEY_USAGE), h("010100"), tlv(0x04, h("03020780"))}), 13, 13},
        {"critical TRUE", name_ext(OID_KEY_USAGE, h("03020780"), true), 0, 0},
        {"keyUsage minimal", name_ext(OID_KEY_USAGE, h("03020780")), 0, 0},
        {"keyUsage non-compact", name_ext(OID_KEY_USAGE, h("0303008000")), 10, 0},
        {"keyUsage no bit", name_ext(OID_KEY_USAGE, h("03020000")), 10, 10},
        {"keyUsage empty", name_ext(OID_KEY_USAGE, h("030100")), 10, 10},
        {"keyUsage four octets", name_ext(OID_KEY_USAGE, h("030407808080")), 13, 13},
        {"keyUsage trailing", name_ext(OID_KEY_USAGE, h("030207800500")), 20, 20},
        {"subjectAltName empty", name_ext(OID_SUBJECT_ALT_NAME, h("3000")), 19, 19},
        {"subjectAltName", name_ext(OID_SUBJECT_ALT_NAME, seq({dns})), 0, 0},
        {"extKeyUsage empty", name_ext(OID_EXT_KEY_USAGE, h("3000")), 19, 19},
        {"extKeyUsage", name_ext(OID_EXT_KEY_USAGE, seq({oid(OID_SERVER_AUTH)})), 0, 0},
        {"nameConstraints ip 8", name_ext(OID_NAME_CONSTRAINTS, seq({tlv(0xA0, subtree_ip8)})), 0, 0},
        {"nameConstraints ip 4", name_ext(OID_NAME_CONSTRAINTS, seq({tlv(0xA0, seq({tlv(0x87, h("0A000001"))}))})), 13, 13},
        {"nameConstraints minimum", name_ext(OID_NAME_CONSTRAINTS, seq({tlv(0xA1, seq({dns, h("800100")}))})), 20, 20},
        {"nameConstraints neither", name_ext(OID_NAME_CONSTRAINTS, h("3000")), 19, 19},
        {"nameConstraints empty permitted", name_ext(OID_NAME_CONSTRAINTS, seq({h("A000")})), 19, 19},
        {"policyConstraints empty", name_ext(OID_POLICY_CONSTRAINTS, h("3000")), 19, 19},
        {"policyConstraints", name_ext(OID_POLICY_CONSTRAINTS, h("3003810101")), 0, 0},
        {"policyMappings anyPolicy", name_ext(OID_POLICY_MAPPINGS, seq({seq({oid(OID_ANY_POLICY), oid(OID_SERVER_AUTH)})})), 13, 13},
        {"policyMappings anyPolicy second", name_ext(OID_POLICY_MAPPINGS, seq({seq({oid(OID_SERVER_AUTH), oid(OID_ANY_POLICY)})})), 13, 13},
        {"certificatePolicies", name_ext(OID_CERTIFICATE_POLICIES, seq({seq({oid(OID_ANY_POLICY)}), seq({oid(OID_SERVER_AUTH), seq({seq({oid(OID_CLIENT_AUTH), tlv(0x16, name_text("x"))})})})})), 0, 0},
        {"certificatePolicies repeated", name_ext(OID_CERTIFICATE_POLICIES, seq({seq({oid(OID_ANY_POLICY)}), seq({oid(OID_ANY_POLICY)})})), 21, 21},
        {"certificatePolicies empty qualifiers", name_ext(OID_CERTIFICATE_POLICIES, seq({seq({oid(OID_ANY_POLICY), h("3000")})})), 19, 19},
        {"tls feature 00FFFF", name_ext(OID_ID_PE_TLSFEATURE, seq({integer("05"), integer("00FFFF")})), 0, 0},
        {"tls feature 010000", name_ext(OID_ID_PE_TLSFEATURE, seq({integer("010000")})), 12, 12},
        {"tls feature empty list", name_ext(OID_ID_PE_TLSFEATURE, h("3000")), 0, 0},
        {"SCT list", name_ext(OID_CT_PRECERT_SCTS, sct_list({sct_ok, sct(5, 3, 70)})), 0, 0},
        {"SCT late timestamp", name_ext(OID_CT_PRECERT_SCTS, sct_list({sct_late})), 9, 9},
        {"SCT signature length", name_ext(OID_CT_PRECERT_SCTS, sct_list({bad_sig_len})), 7, 7},
        {"SCT stray byte", name_ext(OID_CT_PRECERT_SCTS, stray), 7, 7},
        {"SCT list of 2 bytes", name_ext(OID_CT_PRECERT_SCTS, tlv(0x04, h("0000"))), 7, 7},
        {"SCT entry of 0", name_ext(OID_CT_PRECERT_SCTS, tlv(0x04, h("00020000"))), 7, 7},
        {"SCT v1 of 42 bytes", name_ext(OID_CT_PRECERT_SCTS, sct_list({bytes(42, 0)})), 7, 7},
        {"SCT other version", name_ext(OID_CT_PRECERT_SCTS, sct_list({h("01")})), 0, 0},
        {"authorityKeyIdentifier", name_ext(OID_AUTHORITY_KEY_IDENTIFIER, seq({tlv(0x80, h("0102")), tlv(0xA1, dns), tlv(0x82, h("05"))})), 0, 0},
        {"authorityKeyIdentifier issuer without serial", name_ext(OID_AUTHORITY_KEY_IDENTIFIER, seq({tlv(0xA1, dns)})), 19, 19},
        {"authorityKeyIdentifier serial alone", name_ext(OID_AUTHORITY_KEY_IDENTIFIER, seq({tlv(0x82, h("05"))})), 20, 20},
        {"basicConstraints", name_ext(OID_BASIC_CONSTRAINTS, seq({h("0101FF"), integer("03")})), 0, 0},
        {"basicConstraints trailing", name_ext(OID_BASIC_CONSTRAINTS, seq({h("0101FF"), integer("03"), h("0500")})), 20, 20},
        {"inhibitAnyPolicy", name_ext(OID_INHIBIT_ANY_POLICY, integer("00")), 0, 0},
        {"subjectKeyIdentifier not OCTET STRING", name_ext(OID_SUBJECT_KEY_IDENTIFIER, integer("01")), 19, 19},
        {"ocsp nocheck", name_ext(OID_ID_PKIX_OCSP_NOCHECK, h("0500")), 0, 0},
        {"precert poison not NULL", name_ext(OID_CT_PRECERT_POISON, h("0400")), 19, 19},
        {"authorityInfoAccess", name_ext(OID_AUTHORITY_INFO_ACCESS, seq({seq({oid(OID_SERVER_AUTH), tlv(0x86, name_text("http://x/"))})})), 0, 0},
        {"authorityInfoAccess empty", name_ext(OID_AUTHORITY_INFO_ACCESS, h("3000")), 19, 19},
        {"CRL DP", name_ext(OID_C_RL_DISTRIBUTION_POINTS, seq({seq({dp_name})})), 0, 0},
        {"CRL DP relative name", name_ext(OID_C_RL_DISTRIBUTION_POINTS, seq({seq({tlv(0xA0, tlv(0xA1, seq({oid(OID_COMMON_NAME), tlv(0x13, name_text("x"))})))})})), 0, 0},
        {"CRL DP neither", name_ext(OID_C_RL_DISTRIBUTION_POINTS, seq({seq({h("81020560")})})), 19, 19},
        {"CRL DP reasons non-compact", name_ext(OID_C_RL_DISTRIBUTION_POINTS, seq({seq({dp_name, h("8103006000")})})), 10, 0},
        {"CRL DP reasons compact", name_ext(OID_FRESHEST_CRL, seq({seq({dp_name, h("81020560"), tlv(0xA2, dns)})})), 0, 0},
        {"unknown value unexamined", seq({oid(OID_SUBJECT_INFO_ACCESS), tlv(0x04, h("FFFF"))}), 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The row holds extensions already joined together, so this adds the one SEQUENCE header
        // around them. An empty row becomes 3000, which is refused with 19.
        bytes input = tlv(0x30, row.extensions);
        auto steps = [](der_reader* r) {
            // Each run begins with a zeroed state, so presence bits and counts from one row or
            // from the run without a log cannot reach the next.
            x509_ext_state state{};
            der_field f;
            x509_extensions_read(r, &state, &f);
        };
        // The same bytes are read twice, without and with a log, because the callback itself
        // decides whether a non-compact encoding is an error or a warning.
        EXPECT_EQ(run_logged(input, steps, nullptr), row.code);
        std::vector<log_line> log;
        EXPECT_EQ(run_logged(input, steps, &log), row.code_with_log);
        if (row.code != row.code_with_log) {
            // Size 1 must be asserted before log[0] is read. It also proves that the tolerated
            // encoding is reported once and not silently accepted.
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].level, ASN1_LOG_WARNING);
            EXPECT_NE(log[0].text.find("uses non-compact encoding"), std::string::npos);
        }
    }
    // The bits and counts the state keeps.
    x509_ext_state state{};
    bytes input = seq({name_ext(OID_SUBJECT_ALT_NAME, seq({dns}), true), name_ext(OID_KEY_USAGE, h("03020780"), true),
                       privates[0]});
    der_field f;
    // The return value counts all three extensions, known or not, while the state splits them: two
    // presence bits for the listed ones and other_count 1 for the private one. The inner
    // expectation runs within the callback, and the outer assertion separately checks that the
    // reader did not fail.
    ASSERT_EQ(run_reader(input, [&](der_reader* r) { EXPECT_EQ(x509_extensions_read(r, &state, &f), 3u); }), 0u);
    EXPECT_EQ(state.presence, uint32_t(X509_EXT_SUBJECT_ALT_NAME | X509_EXT_KEY_USAGE));
    EXPECT_EQ(state.critical_count, 2u);
    EXPECT_EQ(state.san_critical, 1);
    EXPECT_EQ(state.other_count, 1u);
    EXPECT_EQ(x509_extension_bit(OID_ID_PKIX_OCSP_NOCHECK), 0x40000u);
    EXPECT_EQ(x509_extension_bit(OID_AUTHORITY_KEY_IDENTIFIER), 0x1u);
    // Having a registry id does not give an extension a presence bit. One without a bit has its
    // value left unread, which is why the last table row passes with FFFF as its value.
    EXPECT_EQ(x509_extension_bit(OID_SUBJECT_INFO_ACCESS), 0u);
}

namespace {

// Sizes the output with a null pointer, then writes it and checks that both passes agree. The
// names and subject_empty feed the automatic subjectAltName, and key_id is the fallback for a
// subjectKeyIdentifier record without a value; the defaults switch both off.
bytes write_records(const x509_extension* list, uint16_t count, const x509_general_name* names = nullptr,
                    uint16_t name_count = 0, bool subject_empty = false, const uint8_t* key_id = nullptr)
{
    x509_extensions_out ctx{list, count, names, name_count, uint8_t(subject_empty), key_id};
    bytes out(x509_extensions_write(nullptr, &ctx));
    EXPECT_EQ(x509_extensions_write(out.data(), &ctx), out.size());
    return out;
}

x509_extension parse_one(bytes input)
{
    // The static container keeps every input alive until the program ends, and push_back on a
    // deque does not move the elements already in it. A local copy would leave the returned record
    // pointing at freed bytes.
    static std::deque<bytes> kept;  // records point into their input
    kept.push_back(std::move(input));
    const bytes& extension = kept.back();
    // Zeroed so that members the parser does not set have a known value. A failed parse marks the
    // test as failed but still returns the record.
    x509_extension e{};
    EXPECT_TRUE(x509_extract(extension.data(), uint32_t(extension.size()),
                             [&](der_reader* r) { x509_extension_parse(r, &e); }));
    return e;
}

}  // namespace

TEST(Extensions, RecordsWrite)
{
    x509_extension e{};
    e.ext_id = OID_KEY_USAGE;
    // The high byte of the mask is the first content octet, and the writer drops trailing zero
    // bits. So 0x8000 becomes 80 with 7 unused bits, 0x0080 needs both octets 00 80, and 0x0600
    // becomes 06 with 1 unused bit, as its lowest set bit is bit 1. A zero mask leaves just the
    // unused count.
    const struct {
        uint16_t bits;
        const char* value;
    } usages[] = {{0x8000, "03020780"}, {0x0080, "0303070080"}, {0, "030100"}, {0x0600, "03020106"}};
    for (const auto& u : usages) {
        e.key_usage = u.bits;
        EXPECT_EQ(write_records(&e, 1), name_ext(OID_KEY_USAGE, h(u.value))) << u.value;
    }
    x509_extension bc{};
    bc.ext_id = OID_BASIC_CONSTRAINTS;
    // A path length of 255 means none is written, and a false CA flag is the DER default, so
    // nothing remains but an empty SEQUENCE.
    bc.basic_constraints = {0, 255};
    EXPECT_EQ(write_records(&bc, 1), name_ext(OID_BASIC_CONSTRAINTS, h("3000")));
    bc.basic_constraints = {1, 200};
    bc.critical = 1;
    // 200 is 0xC8, whose top bit would make the INTEGER negative, so a zero byte goes in front: 02
    // 02 00 C8. With the three bytes of the BOOLEAN the SEQUENCE holds 7.
    EXPECT_EQ(write_records(&bc, 1), name_ext(OID_BASIC_CONSTRAINTS, h("30070101FF020200C8"), true));
    // 0x03E8 is 1000, too large for the one-byte member, and it is read as 255. The missing
    // BOOLEAN leaves the CA flag at 0.
    x509_extension parsed = parse_one(name_ext(OID_BASIC_CONSTRAINTS, seq({integer("03E8")})));
    EXPECT_EQ(parsed.basic_constraints.path_len, 255);
    EXPECT_EQ(parsed.basic_constraints.ca, 0);

    x509_extension pc{};
    pc.ext_id = OID_POLICY_CONSTRAINTS;
    // The first member is 255 and is left out, as with the path length. The second is 0x80 under
    // tag 81, and it too needs a leading zero byte to stay positive, giving 81 02 00 80.
    pc.policy_constraints = {255, 0x80};
    EXPECT_EQ(write_records(&pc, 1), name_ext(OID_POLICY_CONSTRAINTS, h("3004810200 80")));

    // Automatic subjectAltName: critical only behind an empty subject.
    const uint8_t dns[] = {'x'};
    x509_general_name name{X509_GN_DNS_NAME, dns, 1, 0, 0, 0};
    // No record is passed at all; the extension comes from the separate name list. A certificate
    // with an empty subject is identified by its alternative names alone, hence the critical flag.
    EXPECT_EQ(write_records(nullptr, 0, &name, 1, true), name_ext(OID_SUBJECT_ALT_NAME, h("3003820178"), true));
    EXPECT_EQ(write_records(nullptr, 0, &name, 1, false), name_ext(OID_SUBJECT_ALT_NAME, h("3003820178")));

    // A null subjectKeyIdentifier takes the computed identifier.
    uint8_t key_id[20];
    for (int i = 0; i < 20; i++)
        key_id[i] = uint8_t(i);
    x509_extension ski{};
    ski.ext_id = OID_SUBJECT_KEY_IDENTIFIER;
    // The zeroed record has no value of its own, so the 20 bytes of key_id are written as an OCTET
    // STRING inside the extension's OCTET STRING.
    EXPECT_EQ(write_records(&ski, 1, nullptr, 0, false, key_id),
              name_ext(OID_SUBJECT_KEY_IDENTIFIER, tlv(0x04, bytes(key_id, key_id + 20))));
}

TEST(Extensions, ParseWriteRoundTrip)
{
    bytes dns = tlv(0x82, name_text("a.example"));
    bytes dir = tlv(0xA4, seq({name_rdn(OID_COMMON_NAME, 0x13, name_text("x"))}));
    // The inputs are already in the one form the writer produces, with minimal integers, compact
    // bit strings and defaults left out; another valid spelling would not come back byte for byte.
    // The last entry has no presence bit of its own, so its value must be carried through unread,
    // together with its critical flag.
    const bytes inputs[] = {
        name_ext(OID_SUBJECT_ALT_NAME, seq({dns, tlv(0x87, h("0A000001"))})),
        name_ext(OID_ISSUER_ALT_NAME, seq({dir})),
        name_ext(OID_EXT_KEY_USAGE, seq({oid(OID_SERVER_AUTH), oid(OID_CLIENT_AUTH)})),
        name_ext(OID_KEY_USAGE, h("03020186"), true),
        name_ext(OID_BASIC_CONSTRAINTS, seq({h("0101FF"), integer("00")}), true),
        name_ext(OID_POLICY_CONSTRAINTS, h("3006800100810103")),
        name_ext(OID_NAME_CONSTRAINTS, seq({tlv(0xA0, seq({dns})), tlv(0xA1, seq({tlv(0x87, bytes(8, 0))}))}), true),
        name_ext(OID_INHIBIT_ANY_POLICY, integer("7F")),
        name_ext(OID_AUTHORITY_KEY_IDENTIFIER, seq({tlv(0x80, h("0102")), tlv(0xA1, dir), tlv(0x82, h("05"))})),
        name_ext(OID_AUTHORITY_KEY_IDENTIFIER, seq({tlv(0x80, h("0102"))})),
        name_ext(OID_SUBJECT_KEY_IDENTIFIER, tlv(0x04, h("0A0B"))),
        name_ext(OID_ID_PKIX_OCSP_NOCHECK, h("0500")),
        name_ext(OID_CT_PRECERT_POISON, h("0500")),
        name_ext(OID_CT_PRECERT_SCTS, tlv(0x04, with_be16_length(with_be16_length(sct(9))))),
        name_ext(OID_ID_PE_TLSFEATURE, seq({integer("05")})),
        seq({oid(OID_SUBJECT_INFO_ACCESS), h("0101FF"), tlv(0x04, h("0500"))}),
    };
    for (const bytes& in : inputs) {
        x509_extension e = parse_one(in);
        // Comparing whole encodings also catches a lost critical flag or a changed order of
        // entries. The hex of the input identifies the failing case.
        EXPECT_EQ(write_records(&e, 1), in) << hex(in.data(), in.size());
    }
}

TEST(Extensions, Extractors)
{
    bytes dns = tlv(0x82, name_text("a.example"));
    x509_extension san = parse_one(name_ext(OID_SUBJECT_ALT_NAME, seq({dns, tlv(0x87, h("0A000001"))})));
    // The extractors write as many entries as the record's count says, so the caller reads it
    // first and provides an array of at least that size.
    EXPECT_EQ(san.seq.count, 2u);
    x509_general_name names[2];
    ASSERT_TRUE(x509_ext_subject_alt_names(names, &san));
    EXPECT_EQ(names[1].type, X509_GN_IP_ADDRESS);
    errno = 0;
    // The issuer and subject forms share the same contents, but the extractor checks which
    // extension the record came from and refuses the other kind. The same holds for the freshest
    // CRL call further down.
    EXPECT_FALSE(x509_ext_issuer_alt_names(names, &san));  // another kind
    EXPECT_EQ(errno, EINVAL);

    x509_extension eku = parse_one(name_ext(OID_EXT_KEY_USAGE, seq({oid(OID_SERVER_AUTH), oid(OID_CLIENT_AUTH)})));
    oid_id ids[2];
    ASSERT_TRUE(x509_ext_oid_list(ids, &eku));
    EXPECT_EQ(ids[0], oid_id(OID_SERVER_AUTH));
    EXPECT_EQ(ids[1], oid_id(OID_CLIENT_AUTH));

    x509_extension nc = parse_one(name_ext(OID_NAME_CONSTRAINTS, seq({tlv(0xA1, seq({tlv(0x87, bytes(8, 7))}))})));
    x509_general_name excluded;
    // The permitted output may be null because this extension has excluded names only. The 8-byte
    // address shows that the entry is read under the subtree length rule.
    ASSERT_TRUE(x509_ext_name_constraints(nullptr, &excluded, &nc));
    EXPECT_EQ(excluded.length, 8u);

    x509_extension cp = parse_one(name_ext(OID_CERTIFICATE_POLICIES,
                                      seq({seq({oid(OID_ANY_POLICY)}),
                                           seq({oid(OID_SERVER_AUTH), seq({seq({oid(OID_CLIENT_AUTH), tlv(0x16, name_text("x"))})})})})));
    x509_policy_info policies[2];
    ASSERT_TRUE(x509_ext_policies(policies, &cp));
    // Tag 0 marks a policy without qualifiers, while the second policy reports the SEQUENCE tag of
    // its own. Policies are returned as raw OID contents, so oid_lookup is needed to turn them
    // into ids.
    EXPECT_EQ(policies[0].qualifiers.tag, 0);
    EXPECT_EQ(oid_lookup(policies[1].policy.data, policies[1].policy.length), oid_id(OID_SERVER_AUTH));
    EXPECT_EQ(policies[1].qualifiers.tag, 0x30);

    x509_extension pm = parse_one(name_ext(OID_POLICY_MAPPINGS, seq({seq({oid(OID_SERVER_AUTH), oid(OID_CLIENT_AUTH)})})));
    x509_policy_mapping mapping;
    ASSERT_TRUE(x509_ext_policy_mappings(&mapping, &pm));
    // The issuer's policy comes first in the encoding and the subject's second, so the second OID
    // is the one expected here; swapped members would show up at once.
    EXPECT_EQ(oid_lookup(mapping.subject_domain_policy.data, mapping.subject_domain_policy.length),
              oid_id(OID_CLIENT_AUTH));

    x509_extension aia = parse_one(name_ext(OID_AUTHORITY_INFO_ACCESS, seq({seq({oid(OID_SERVER_AUTH), tlv(0x86, name_text("http://x/"))})})));
    x509_access_description ad;
    ASSERT_TRUE(x509_ext_access_descriptions(&ad, &aia));
    EXPECT_EQ(ad.method, oid_id(OID_SERVER_AUTH));
    EXPECT_EQ(ad.location.type, X509_GN_URI);

    x509_extension dp = parse_one(name_ext(OID_C_RL_DISTRIBUTION_POINTS,
                                      seq({seq({tlv(0xA0, tlv(0xA0, cat({dns, dns}))), h("8103056000"), tlv(0xA2, dns)})})));
    x509_distribution_point point;
    ASSERT_TRUE(x509_ext_crl_distribution_points(&point, &dp));
    EXPECT_EQ(point.full_name_count, 2u);
    EXPECT_EQ(point.crl_issuer_count, 1u);
    // The reasons 03 05 60 00 are 5 unused bits and the octets 60 00, with the first octet in the
    // high byte: 0x6000. Extraction accepts this although the trailing zero octet makes it
    // non-compact.
    EXPECT_EQ(point.reasons, 0x6000);
    EXPECT_FALSE(x509_ext_freshest_crl(&point, &dp));

    // The second entry has version 2 and is just two bytes long. It must be counted and returned
    // without its contents being taken for the version 0 layout.
    bytes list = with_be16_length(cat({with_be16_length(sct(0x0102030405, 3, 6)), with_be16_length(h("02AA"))}));
    x509_extension scts = parse_one(name_ext(OID_CT_PRECERT_SCTS, tlv(0x04, list)));
    ASSERT_EQ(scts.scts.count, 2u);
    x509_sct s[2];
    ASSERT_TRUE(x509_ext_scts(s, &scts));
    EXPECT_EQ(s[0].version, 0);
    EXPECT_EQ(s[0].timestamp, 0x0102030405u);
    EXPECT_EQ(s[0].extensions_length, 3);
    EXPECT_EQ(s[0].hash_algorithm, 4);
    EXPECT_EQ(s[0].signature_algorithm, 3);
    EXPECT_EQ(s[0].signature_length, 6);
    EXPECT_EQ(s[0].signature[0], 0x55);
    EXPECT_EQ(s[0].log_id[0], 0xAB);
    EXPECT_EQ(s[1].version, 2);
    // For a version other than 0 only the version and total length are known, so the pointer to
    // the log id stays null. Callers must check the version before following it.
    EXPECT_EQ(s[1].sct_length, 2);
    EXPECT_EQ(s[1].log_id, nullptr);

    x509_extension tls = parse_one(name_ext(OID_ID_PE_TLSFEATURE, seq({integer("05"), integer("00FFFF")})));
    uint16_t features[2];
    ASSERT_TRUE(x509_ext_tls_features(features, &tls));
    EXPECT_EQ(features[0], 5);
    // 65535 is encoded as 00 FF FF to stay positive and still fits the 16-bit result.
    // CheckingTable refuses 01 00 00, which is 65536, with 12.
    EXPECT_EQ(features[1], 0xFFFF);

    // Counts past the data, and forged lengths, fail without reading out of it.
    san.seq.count = 3;
    x509_general_name three[3];
    EXPECT_FALSE(x509_ext_subject_alt_names(three, &san));
    scts.scts.count = 3;
    x509_sct s3[3];
    EXPECT_FALSE(x509_ext_scts(s3, &scts));
    // With a count of 0 there is nothing to write, so even a null output succeeds.
    san.seq.count = 0;
    EXPECT_TRUE(x509_ext_subject_alt_names(nullptr, &san));
}
