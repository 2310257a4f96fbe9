// Distinguished names and general names: the attribute table, the checking
// readers, the extractors and the writers.
#include "crypto/asn1/x509_internal.h"

#include <string.h>

namespace {

// DirectoryString: UTF8String, PrintableString, TeletexString,
// UniversalString, BMPString.
constexpr uint32_t ds = 0x50181000;
// The mask bit is the type's universal tag number, so a mask can be tested directly against a tag:
// PrintableString is 19 and sets bit 19.
constexpr uint32_t printable = 1u << 19;
constexpr uint32_t ia5 = 1u << 22;

// Pairs the descriptive record with its registry id, which stays private to this table and is
// reached through x500_attr_oid.
struct attribute_row {
    x500_attribute info;
    oid_id oid;
};

// The row position is the attribute index stored in x500_name_attribute, so rows must keep their
// places, and the 18 in the lookups below must follow the size. Row 0 stands for an unrecognised
// attribute: no names, a wide set of string types and a max_length of 0, which turns the length
// check off.
const attribute_row attributes[18] = {
    {{nullptr, nullptr, 0, 0x545C1000, 0}, 0},
    {{"Common Name", "CN", 64, ds, 12}, OID_COMMON_NAME},
    {{"Country", "C", 2, printable, 19}, OID_COUNTRY_NAME},
    {{"Distinguished Name Qualifier", nullptr, 0, printable, 19}, OID_DN_QUALIFIER},
    {{"Domain Component", "DC", 0, ia5, 22}, OID_DOMAIN_COMPONENT},
    {{"E-Mail Address", "EMAIL", 255, ia5, 22}, OID_EMAIL_ADDRESS},
    {{"Generation Qualifier", nullptr, 32768, ds, 12}, OID_GENERATION_QUALIFIER},
    {{"Given Name", "GN", 32768, ds, 12}, OID_GIVEN_NAME},
    {{"Initials", nullptr, 32768, ds, 12}, OID_INITIALS},
    {{"Locality", "L", 128, ds, 12}, OID_LOCALITY_NAME},
    {{"Name", nullptr, 32768, ds, 12}, OID_NAME},
    {{"Organizational Unit", "OU", 64, ds, 12}, OID_ORGANIZATIONAL_UNIT_NAME},
    {{"Organization", "O", 64, ds, 12}, OID_ORGANIZATION_NAME},
    {{"Pseudonym", nullptr, 128, ds, 12}, OID_PSEUDONYM},
    {{"Serial Number", nullptr, 64, printable, 19}, OID_SERIAL_NUMBER},
    {{"Surname", "SN", 32768, ds, 12}, OID_SN},
    {{"State Or Province", "ST", 128, ds, 12}, OID_STATE_OR_PROVINCE_NAME},
    {{"Title", nullptr, 64, ds, 12}, OID_TITLE},
};

// The byte bound of a value of max_length characters in the string type tag.
uint32_t byte_bound(uint32_t m, uint8_t tag) noexcept
{
    // The bound is the worst case for each encoding. A 64-character limit allows 256 bytes of
    // UTF8String, 128 of BMPString and 64 of PrintableString. The largest limit in the table,
    // 32768, gives 131072, far from overflowing.
    switch (tag) {
    case DER_UTF8_STRING:
    case DER_UNIVERSAL_STRING:
        return 4 * m;
    case DER_BMP_STRING:
        return 2 * m;
    case DER_T61_STRING:  // escapes and two-byte sets
        return 2 * m > 16 ? 2 * m : 16;
    default:
        return m;
    }
}

}  // namespace

uint32_t x500_attr_from_oid(oid_id id) noexcept
{
    // The scan starts at 1 and refuses id 0, so an unknown OID ends up at index 0, the generic
    // row.
    for (uint32_t i = 1; i < 18; i++)
        if (id != 0 && attributes[i].oid == id)
            return i;
    return 0;
}

oid_id x500_attr_oid(uint32_t index) noexcept
{
    return index >= 1 && index < 18 ? attributes[index].oid : 0;
}

const x500_attribute* x500_attr_info(uint32_t index) noexcept
{
    // An index out of range folds to row 0, so the result is never null and x509_atv_read can use
    // it unchecked.
    return &attributes[index < 18 ? index : 0].info;
}

uint32_t x500_attr_from_short_name(const char* name) noexcept
{
    if (name == nullptr)
        return 0;
    for (uint32_t i = 1; i < 18; i++) {
        // Rows without a short name are skipped before strcmp, which must not be given null. The
        // match is case-sensitive, and 0 means not found.
        const char* s = attributes[i].info.short_name;
        if (s != nullptr && strcmp(s, name) == 0)
            return i;
    }
    return 0;
}

// ---- Reading -----------------------------------------------------------------

void x509_atv_read(der_reader* r)
{
    der_expect(r, DER_SEQUENCE);
    const x500_attribute* row = x500_attr_info(x500_attr_from_oid(der_expect_oid(r)));
    // IA5String is accepted for every attribute, even where the row's mask lacks it; other types
    // must be in the mask. Either way the value becomes the current element, whose tag and length
    // are tested next.
    if (!der_optional(r, DER_IA5_STRING))
        der_expect_type_mask(r, row->allowed_types);
    // The check counts bytes, not characters: a Common Name of 100 ASCII characters in a
    // UTF8String passes, since its bound is 256, while a PrintableString of 65 fails.
    if (row->max_length != 0 && r->cur_length > byte_bound(row->max_length, r->cur_tag))
        der_fail(ASN1_ERR_UNSUPPORTED_VALUE);
    der_leave(r);
}

void x509_rdn_read(der_reader* r)
{
    der_expect(r, DER_SET);
    // One attribute is read per SET; x509_name_attributes depends on this, as it yields one output
    // entry for each SET.
    x509_atv_read(r);
    der_leave(r);
}

uint32_t x509_name_read(der_reader* r, der_field* out, bool required)
{
    der_expect(r, DER_SEQUENCE);
    *out = der_current(r);
    uint32_t count = 0;
    // With required false an empty Name is accepted, giving a count of 0.
    if (required && der_at_end(r))
        der_fail(ASN1_ERR_MISSING);
    while (!der_at_end(r)) {
        x509_rdn_read(r);
        count++;
    }
    der_leave(r);
    return count;
}

namespace {

void read_one_element_in(der_reader* r)
{
    // The caller has already entered the wrapper; this passes over its one element and closes that
    // wrapper, so the caller must not leave it again.
    der_skip(r);
    der_leave(r);
}

}  // namespace

void x509_general_name_read(der_reader* r, bool subtree)
{
    // These four choices are primitive and implicitly tagged, so the type to check the contents
    // against has to be named here. Nothing was entered, hence the return without der_leave.
    if (der_optional_implicit(r, der_context_primitive(2), DER_IA5_STRING) || der_optional_implicit(r, der_context_primitive(1), DER_IA5_STRING) ||
        der_optional_implicit(r, der_context_primitive(6), DER_IA5_STRING) || der_optional_implicit(r, der_context_primitive(8), DER_OID))
        return;
    static const uint8_t forms[] = {der_context(0), der_context(3), der_context(4), der_context(5),
                                    der_context_primitive(7)};
    der_expect_tag_list(r, forms, sizeof forms);
    switch (r->cur_tag) {
    case der_context(0):
        // otherName is an OID followed by a value wrapped in [0]. The helper closes the inner [0]
        // and the der_leave below closes the outer one, which happens to carry the same tag.
        der_expect_oid(r);
        der_expect(r, der_context(0));
        read_one_element_in(r);
        der_leave(r);
        break;
    case der_context(3):
        // The elements of an x400Address are stepped over one by one without checking their
        // meaning.
        while (der_skip_optional(r)) {
        }
        der_leave(r);
        break;
    case der_context(4): {
        der_field name;
        // A directoryName holds a complete Name SEQUENCE inside [4], so there are two levels to
        // close: x509_name_read closes its own. An empty name is refused here, and the contents it
        // reports are not needed.
        x509_name_read(r, &name, true);
        der_leave(r);
        break;
    }
    case der_context(5):
        // The first party field may be absent, the second must be present; each wraps one element.
        if (der_optional(r, der_context(0)))
            read_one_element_in(r);
        der_expect(r, der_context(1));
        read_one_element_in(r);
        der_leave(r);
        break;
    default: {  // der_context_primitive(7)
        // A plain address is 4 or 16 bytes. In a subtree an equally long mask follows it, which
        // doubles the sizes to 8 or 32.
        uint32_t n = r->cur_length;
        if (subtree ? (n != 8 && n != 32) : (n != 4 && n != 16))
            der_fail(ASN1_ERR_DISALLOWED);
        break;
    }
    }
}

void x509_general_name_parse(der_reader* r, x509_general_name* out)
{
    static const uint8_t forms[] = {der_context(0),           der_context_primitive(1), der_context_primitive(2),
                                    der_context(3),           der_context(4),           der_context(5),
                                    der_context_primitive(6), der_context_primitive(7), der_context_primitive(8)};
    // Clearing first means fields a form does not set read as zero or null. The pointers stored
    // below refer into the reader's input, so that input must outlive out.
    memset(out, 0, sizeof *out);
    der_expect_tag_list(r, forms, sizeof forms);
    // The type is the context tag number itself, so tag [2] gives type 2. x509_general_names_write
    // relies on this when it rebuilds the tag from the type.
    out->type = r->cur_tag & DER_ID_NUMBER;
    switch (out->type) {
    case X509_GN_OTHER_NAME:
        out->oid = der_expect_oid(r);
        der_expect(r, der_context(0));
        if (!der_read_next(r))
            der_fail(ASN1_ERR_MISSING);
        out->value = r->cur_data;
        out->length = r->cur_length;
        der_leave(r);
        der_leave(r);
        break;
    case X509_GN_X400_ADDRESS:
    case X509_GN_EDI_PARTY_NAME:
        out->value = r->cur_data;
        out->length = r->cur_length;
        out->tag = r->cur_tag;
        r->depth--;  // stepped over whole: the outer level is already past it
        break;
    case X509_GN_DIRECTORY_NAME:
        der_expect(r, DER_SEQUENCE);
        // The contents are recorded before the loop because reading on changes the reader's
        // current element. The loop then counts the RDNs, a number x509_directory_name_attributes
        // needs later.
        out->value = r->cur_data;
        out->length = r->cur_length;
        out->tag = DER_SEQUENCE;
        while (!der_at_end(r)) {
            der_skip(r);
            out->count++;
        }
        der_leave(r);
        der_leave(r);
        break;
    case X509_GN_REGISTERED_ID:
        // Just the registry id is kept; value and length stay null and 0.
        out->oid = oid_lookup(r->cur_data, r->cur_length);
        break;
    default:
        out->value = r->cur_data;
        out->length = r->cur_length;
        break;
    }
}

// ---- Extractors --------------------------------------------------------------

bool x509_name_attributes(x500_name_attribute* out, const uint8_t* data, uint32_t length,
                          uint32_t count) noexcept
{
    return x509_extract(data, length, [&](der_reader* r) {
        for (uint32_t i = 0; i < count; i++) {
            // The entry is built locally and stored once complete, so a failure midway leaves
            // out[i] as it was, though earlier entries are already written. out needs room for
            // count entries, and data starts at the first SET, without the Name's SEQUENCE header.
            x500_name_attribute a{};
            der_expect(r, DER_SET);
            der_expect(r, DER_SEQUENCE);
            der_expect(r, DER_OID);
            a.oid = r->cur_data;
            a.oid_length = r->cur_length;
            // An OID outside the table gives attribute 0; the raw OID bytes saved above still
            // identify it.
            a.attribute = x500_attr_from_oid(oid_lookup(r->cur_data, r->cur_length));
            if (!der_read_next(r))
                der_fail(ASN1_ERR_MISSING);
            a.value = r->cur_data;
            a.value_length = r->cur_length;
            a.value_tag = r->cur_tag;
            der_leave(r);
            der_leave(r);
            out[i] = a;
        }
    });
}

bool x509_general_names_parse(x509_general_name* out, const uint8_t* data, uint32_t length,
                              uint32_t count) noexcept
{
    return x509_extract(data, length, [&](der_reader* r) {
        for (uint32_t i = 0; i < count; i++)
            x509_general_name_parse(r, &out[i]);
    });
}

bool x509_general_subtrees_parse(x509_general_name* out, const uint8_t* data, uint32_t length,
                                 uint32_t count) noexcept
{
    return x509_extract(data, length, [&](der_reader* r) {
        for (uint32_t i = 0; i < count; i++) {
            der_expect(r, DER_SEQUENCE);
            x509_general_name_parse(r, &out[i]);
            // Whatever follows the base, such as the distance bounds, is passed over and not
            // reported.
            while (der_skip_optional(r)) {
            }
            der_leave(r);
        }
    });
}

bool x509_directory_name_attributes(x500_name_attribute* out,
                                    const x509_general_name* name) noexcept
{
    if (name->type != X509_GN_DIRECTORY_NAME) {
        errno = EINVAL;
        return false;
    }
    // The value recorded by x509_general_name_parse is already the Name's contents, and count its
    // number of RDNs, so both can be passed straight on.
    return x509_name_attributes(out, name->value, name->length, name->count);
}

// ---- Writers -----------------------------------------------------------------

uint32_t x509_name_write(uint8_t* dest, const void* user) noexcept
{
    const auto* names = static_cast<const x500_name_list*>(user);
    // A null dest measures without writing. Both passes go through the same code, so the length
    // returned when measuring equals the bytes written later.
    uint32_t total = 0;
    for (uint16_t i = 0; i < names->count; i++) {
        const x500_name_attribute& a = names->list[i];
        // The OID comes from the table index, not from the entry's raw OID bytes, which is why
        // x509_attributes_valid insists on an index from 1 to 17.
        der_node oid = der_node_oid(x500_attr_oid(a.attribute));
        der_node value = der_node_primitive(a.value_tag, a.value, a.value_length);
        der_node* atv_parts[] = {&oid, &value, nullptr};
        der_node atv = der_node_constructed(DER_SEQUENCE, atv_parts);
        der_node* set_parts[] = {&atv, nullptr};
        der_node set = der_node_constructed(DER_SET, set_parts);
        total += der_write_tree(dest != nullptr ? dest + total : nullptr, &set);
    }
    return total;
}

uint32_t x509_general_names_write(uint8_t* dest, const void* user) noexcept
{
    const auto* names = static_cast<const x509_general_name_list*>(user);
    uint32_t total = 0;
    for (uint16_t i = 0; i < names->count; i++) {
        const x509_general_name& g = names->list[i];
        // Only directoryName uses this node: it puts back the SEQUENCE header that parsing
        // stripped, and [4] then goes around it.
        der_node inner = der_node_primitive(DER_SEQUENCE, g.value, g.length);
        der_node* parts[] = {&inner, nullptr};
        der_node node;
        switch (g.type) {
        case X509_GN_RFC822_NAME:
        case X509_GN_DNS_NAME:
        case X509_GN_URI:
        case X509_GN_IP_ADDRESS:
            node = der_node_primitive(uint8_t(der_context_primitive(0) | g.type), g.value, g.length);
            break;
        case X509_GN_X400_ADDRESS:
        case X509_GN_EDI_PARTY_NAME:
            // The caller's encoded contents, under the constructed tag.
            node = der_node_primitive(uint8_t(der_context(0) | g.type), g.value, g.length);
            break;
        case X509_GN_DIRECTORY_NAME:
            node = der_node_constructed(der_context(4), parts);
            break;
        case X509_GN_REGISTERED_ID:
            // Implicit tagging replaces the tag but not the contents, so the node is built as an
            // ordinary OID and then retagged.
            node = der_node_oid(g.oid);
            node.tag = der_context_primitive(8);
            break;
        default:
            // Types without a case add no bytes in either pass, so the measured and written
            // lengths still agree.
            continue;
        }
        total += der_write_tree(dest != nullptr ? dest + total : nullptr, &node);
    }
    return total;
}

bool x509_attributes_valid(const x500_name_attribute* list, uint16_t count) noexcept
{
    if (count != 0 && list == nullptr)
        return false;
    for (uint16_t i = 0; i < count; i++)
        if (list[i].attribute < 1 || list[i].attribute > 17 ||
            (list[i].value == nullptr && list[i].value_length != 0))
            return false;
    return true;
}

bool x509_general_names_valid(const x509_general_name* list, uint16_t count) noexcept
{
    if (count != 0 && list == nullptr)
        return false;
    for (uint16_t i = 0; i < count; i++) {
        const x509_general_name& g = list[i];
        // otherName is refused because the writer has no case for it and would silently drop it.
        if (g.type == X509_GN_OTHER_NAME || g.type > X509_GN_REGISTERED_ID)
            return false;
        // A registeredID is written from its registry id, so that must resolve and value is
        // ignored. The other types may have a null value only when the length is 0.
        if (g.type == X509_GN_REGISTERED_ID ? oid_entry_by_id(g.oid) == nullptr
                                            : (g.value == nullptr && g.length != 0))
            return false;
    }
    return true;
}
