// Extension records: parsing a validated extension, writing a list of
// records, and expanding a record's value into element records.
#include "crypto/asn1/x509_internal.h"

#include "crypto/runtime/bytes.h"

#include <string.h>

namespace {

// A small INTEGER, big-endian, capped at 255.
uint8_t fold_capped(const der_reader* r) noexcept
{
    // Stops once the cap is reached, so a long INTEGER cannot overflow v: 01 00 gives 1, then 256,
    // and returns 255. In the policy constraints and path length fields 255 also marks an absent
    // value.
    uint32_t v = 0;
    for (uint32_t i = 0; i < r->cur_length && v < 255; i++)
        v = v << 8 | r->cur_data[i];
    return uint8_t(v < 255 ? v : 255);
}

// Elements left in the innermost level, stepped over; leaves it.
uint32_t count_and_leave(der_reader* r)
{
    uint32_t n = 0;
    // der_leave refuses unread elements, so they are stepped over before it is called.
    while (der_skip_optional(r))
        n++;
    der_leave(r);
    return n;
}

// The first two octets after a BIT STRING's unused-bits octet, high first.
uint16_t bits16(const der_reader* r) noexcept
{
    // Contents 01 06 give 0x0600 and 07 00 80 give 0x0080. Octets that are not there read as 0,
    // and those past the third are ignored. value_nodes splits the number the same way when
    // writing.
    uint32_t n = r->cur_length;
    return uint16_t((n >= 2 ? r->cur_data[1] << 8 : 0) | (n >= 3 ? r->cur_data[2] : 0));
}

uint32_t sct_count(const uint8_t* list, uint32_t length) noexcept
{
    uint32_t n = 0;
    // Starts past the two-octet total and moves on by two plus the entry length. In a six-octet
    // list with one entry of length 2, p goes from 2 to 6 and the count is 1. Testing length >= 2
    // first keeps length - 2 from wrapping. The end of an entry is not compared with the length
    // here; x509_ext_scts does that.
    for (uint32_t p = 2; length >= 2 && p <= length - 2; n++)
        p += 2u + load_be16(list + p);
    return n;
}

// Records hold these kinds as encoded contents and an element count, which the extractors expand
// on request. Parsing and writing both branch on this test, so they agree on which fields of the
// record are in use.
bool sequence_valued(oid_id id) noexcept
{
    switch (id) {
    case OID_SUBJECT_ALT_NAME:
    case OID_ISSUER_ALT_NAME:
    case OID_EXT_KEY_USAGE:
    case OID_POLICY_MAPPINGS:
    case OID_CERTIFICATE_POLICIES:
    case OID_C_RL_DISTRIBUTION_POINTS:
    case OID_FRESHEST_CRL:
    case OID_ID_PE_TLSFEATURE:
    case OID_AUTHORITY_INFO_ACCESS:
        return true;
    default:
        return false;
    }
}

// Fills the record with pointers into the reader's input, so the input has to outlive the record.
// Absent parts keep the zeros set by x509_extension_parse, apart from the fields where 255 means
// absent, which are set here.
void parse_value(der_reader* r, x509_extension* out)
{
    oid_id id = out->ext_id;
    if (sequence_valued(id)) {
        der_expect(r, DER_SEQUENCE);
        // Taken before the count, since stepping over the elements changes the reader's current
        // element.
        out->seq.contents = der_current(r);
        out->seq.count = count_and_leave(r);
        return;
    }
    switch (id) {
    case OID_POLICY_CONSTRAINTS:
        der_expect(r, DER_SEQUENCE);
        out->policy_constraints.require_explicit_policy =
            der_optional(r, der_context_primitive(0)) ? fold_capped(r) : 255;
        out->policy_constraints.inhibit_policy_mapping =
            der_optional(r, der_context_primitive(1)) ? fold_capped(r) : 255;
        der_leave(r);
        break;
    case OID_SUBJECT_KEY_IDENTIFIER:
        der_expect(r, DER_OCTET_STRING);
        out->key_id.data = r->cur_data;
        out->key_id.length = r->cur_length;
        break;
    case OID_NAME_CONSTRAINTS:
        der_expect(r, DER_SEQUENCE);
        // The nonzero tag stored with the contents shows that this side is present; the writer and
        // x509_ext_name_constraints test it.
        if (der_optional(r, der_context(0))) {
            out->name_constraints.permitted = der_current(r);
            out->name_constraints.permitted_count = count_and_leave(r);
        }
        if (der_optional(r, der_context(1))) {
            out->name_constraints.excluded = der_current(r);
            out->name_constraints.excluded_count = count_and_leave(r);
        }
        der_leave(r);
        break;
    case OID_INHIBIT_ANY_POLICY:
        der_expect(r, DER_INTEGER);
        out->skip_certs = fold_capped(r);
        break;
    case OID_AUTHORITY_KEY_IDENTIFIER:
        der_expect(r, DER_SEQUENCE);
        if (der_optional(r, der_context_primitive(0))) {
            out->authority_key_id.key_id = r->cur_data;
            out->authority_key_id.key_id_length = r->cur_length;
        }
        if (der_optional(r, der_context(1))) {
            x509_general_name_parse(r, &out->authority_key_id.issuer);
            der_leave(r);
            der_expect(r, der_context_primitive(2));
            // The tag becomes INTEGER in place of the [2] it was read under. Being nonzero, it
            // also tells the writer and extension_valid that issuer and serial are present.
            out->authority_key_id.serial = der_field{r->cur_data, r->cur_length, DER_INTEGER};
        }
        der_leave(r);
        break;
    case OID_BASIC_CONSTRAINTS:
        der_expect(r, DER_SEQUENCE);
        // The order of the operands matters: cur_data describes the BOOLEAN only once der_optional
        // has found it. A missing BOOLEAN gives false, which is its default.
        out->basic_constraints.ca =
            der_optional(r, DER_BOOLEAN) && r->cur_length == 1 && r->cur_data[0] != 0;
        out->basic_constraints.path_len = der_optional(r, DER_INTEGER) ? fold_capped(r) : 255;
        der_leave(r);
        break;
    case OID_KEY_USAGE:
        der_expect(r, DER_BIT_STRING);
        out->key_usage = bits16(r);
        break;
    case OID_ID_PKIX_OCSP_NOCHECK:
    case OID_CT_PRECERT_POISON:
        der_expect(r, DER_NULL);
        break;
    case OID_CT_PRECERT_SCTS:
        der_expect(r, DER_OCTET_STRING);
        out->scts.list = r->cur_data;
        out->scts.length = r->cur_length;
        out->scts.count = sct_count(r->cur_data, r->cur_length);
        break;
    default:
        break;
    }
}

}  // namespace

// Consumes one whole Extension element. Repeats and the rules on values are not looked at here;
// x509_extensions_read covers those.
void x509_extension_parse(der_reader* r, x509_extension* out)
{
    // Has to come first, because parse_value stores only the parts it finds.
    memset(out, 0, sizeof *out);
    der_expect(r, DER_SEQUENCE);
    der_expect(r, DER_OID);
    out->ext_id = oid_lookup(r->cur_data, r->cur_length);
    if (der_optional(r, DER_BOOLEAN))
        out->critical = r->cur_length == 1 && r->cur_data[0] != 0;
    der_expect(r, DER_OCTET_STRING);
    // Kinds without a bit keep their octets undecoded, and value_nodes writes them back unchanged.
    if (x509_extension_bit(out->ext_id) != 0) {
        der_enter_octet_string(r);
        parse_value(r, out);
        der_leave(r);
    } else {
        out->other.data = r->cur_data;
        out->other.length = r->cur_length;
    }
    der_leave(r);
}

// ---- Writing -----------------------------------------------------------------

namespace {

// The nodes of one Extension; the value's nodes hang under octets.
struct ext_nodes {
    // The part lists and the callback point at other members of the same struct, so an ext_nodes
    // must not be moved between value_nodes and the end of write_extension.
    der_node oid, critical, octets, seq;
    // Room for three nodes and the closing null that fill_parts adds.
    der_node* seq_parts[4];
    der_node* octet_parts[2];
    der_node value;
    der_node* value_parts[4];
    der_node a, b, c, d;
    der_node* d_parts[2];
    der_callback cb;
    x509_general_name_list names;
    // Backing octets for the key usage node, which refers to them by address.
    uint8_t key_usage[2];
};

// DER permits only 0xFF for TRUE. It has static lifetime because nodes keep its address.
const uint8_t true_value = 0xFF;

// Points parts at the non-null nodes among a, b, c.
void fill_parts(der_node** parts, der_node* a, der_node* b, der_node* c) noexcept
{
    // A list ends at its first null, so gaps have to be closed: a and c without b become a, c,
    // null. parts needs room for four pointers.
    der_node* nodes[3] = {a, b, c};
    unsigned n = 0;
    for (der_node* node : nodes)
        if (node != nullptr)
            parts[n++] = node;
    parts[n] = nullptr;
}

// The node keeps the address v, so callers pass a field of the record and not a temporary.
der_node byte_integer(uint8_t tag, const uint8_t* v) noexcept
{
    return der_node{DER_PRIMITIVE | DER_MAGNITUDE, tag, v, 1};
}

// Leaves the extension's value in n->value. Kinds made of one element set it and return; the
// others point a, b and c at the parts that are present, and these are joined into a SEQUENCE at
// the end. key_id serves only a subject key identifier record that has no value of its own.
void value_nodes(ext_nodes* n, const x509_extension* e, const uint8_t* key_id) noexcept
{
    der_node* a = nullptr;
    der_node* b = nullptr;
    der_node* c = nullptr;
    if (sequence_valued(e->ext_id)) {
        // The stored contents lack the SEQUENCE header, which the node adds; seq.count plays no
        // part in writing.
        n->value = der_node_primitive(DER_SEQUENCE, e->seq.contents.data, e->seq.contents.length);
        return;
    }
    switch (e->ext_id) {
    case OID_POLICY_CONSTRAINTS:
        n->a = byte_integer(der_context_primitive(0), &e->policy_constraints.require_explicit_policy);
        n->b = byte_integer(der_context_primitive(1), &e->policy_constraints.inhibit_policy_mapping);
        if (e->policy_constraints.require_explicit_policy != 255)
            a = &n->a;
        if (e->policy_constraints.inhibit_policy_mapping != 255)
            b = &n->b;
        break;
    case OID_SUBJECT_KEY_IDENTIFIER:
        // Without data in the record the identifier passed in is used. In certificate generation
        // its 20 octets are not filled yet on the sizing pass, when only their number matters.
        n->value = e->key_id.data != nullptr
                       ? der_node_primitive(DER_OCTET_STRING, e->key_id.data, e->key_id.length)
                       : der_node_primitive(DER_OCTET_STRING, key_id, 20);
        return;
    case OID_NAME_CONSTRAINTS: {
        const auto& nc = e->name_constraints;
        // The subtrees are stored already encoded, so the constructed tag goes on a node with raw
        // contents.
        n->a = der_node_primitive(der_context(0), nc.permitted.data, nc.permitted.length);
        n->b = der_node_primitive(der_context(1), nc.excluded.data, nc.excluded.length);
        if (nc.permitted.tag != 0)
            a = &n->a;
        if (nc.excluded.tag != 0)
            b = &n->b;
        break;
    }
    case OID_INHIBIT_ANY_POLICY:
        n->value = byte_integer(DER_INTEGER, &e->skip_certs);
        return;
    case OID_AUTHORITY_KEY_IDENTIFIER: {
        const auto& k = e->authority_key_id;
        n->a = der_node_primitive(der_context_primitive(0), k.key_id, k.key_id_length);
        // The issuer is passed as a list of one, so the writer for alternative names serves here
        // too. The [1] tag takes the place of the list's own SEQUENCE tag.
        n->names = {&k.issuer, 1};
        n->cb = {x509_general_names_write, &n->names};
        n->d = der_node_callback(&n->cb);
        n->d_parts[0] = &n->d;
        n->d_parts[1] = nullptr;
        n->b = der_node_constructed(der_context(1), n->d_parts);
        n->c = der_node_primitive(der_context_primitive(2), k.serial.data, k.serial.length);
        if (k.key_id != nullptr)
            a = &n->a;
        // Both or neither: check_value refuses a serial without an issuer and an issuer without a
        // serial.
        if (k.serial.tag != 0) {
            b = &n->b;
            c = &n->c;
        }
        break;
    }
    case OID_BASIC_CONSTRAINTS:
        n->a = der_node_primitive(DER_BOOLEAN, &true_value, 1);
        n->b = byte_integer(DER_INTEGER, &e->basic_constraints.path_len);
        // FALSE is the default, and DER leaves defaults out, so only a true value is written. If
        // path_len is 255 as well, the value is an empty SEQUENCE.
        if (e->basic_constraints.ca != 0)
            a = &n->a;
        if (e->basic_constraints.path_len != 255)
            b = &n->b;
        break;
    case OID_KEY_USAGE: {
        n->key_usage[0] = uint8_t(e->key_usage >> 8);
        n->key_usage[1] = uint8_t(e->key_usage);
        // Trailing zero octets are dropped: 0x0600 splits into 06 00 and uses one octet, 0x0080
        // into 00 80 and uses both, and 0 uses none.
        uint32_t octets = n->key_usage[1] != 0 ? 2 : n->key_usage[0] != 0 ? 1 : 0;
        n->value = der_node{DER_PRIMITIVE | DER_NAMED_BITS, DER_BIT_STRING, n->key_usage, octets};
        return;
    }
    case OID_ID_PKIX_OCSP_NOCHECK:
    case OID_CT_PRECERT_POISON:
        n->value = der_node_primitive(DER_NULL, nullptr, 0);
        return;
    case OID_CT_PRECERT_SCTS:
        n->value = der_node_primitive(DER_OCTET_STRING, e->scts.list, e->scts.length);
        return;
    default:
        // other holds the inside of the OCTET STRING, so it is written as it stands with no tag
        // added.
        n->value = der_node{DER_ENCODED, 0, e->other.data, e->other.length};
        return;
    }
    fill_parts(n->value_parts, a, b, c);
    n->value = der_node_constructed(DER_SEQUENCE, n->value_parts);
}

// Wraps n->value, which must be set beforehand, into a complete Extension. With a null dest it
// only returns the size.
uint32_t write_extension(uint8_t* dest, ext_nodes* n, oid_id id, bool critical) noexcept
{
    n->oid = der_node_oid(id);
    n->critical = der_node_primitive(DER_BOOLEAN, &true_value, 1);
    n->octet_parts[0] = &n->value;
    n->octet_parts[1] = nullptr;
    n->octets = der_node_constructed(DER_OCTET_STRING, n->octet_parts);
    // The flag is written only when true, since extension_read refuses an explicit FALSE.
    fill_parts(n->seq_parts, &n->oid, critical ? &n->critical : nullptr, &n->octets);
    n->seq = der_node_constructed(DER_SEQUENCE, n->seq_parts);
    return der_write_tree(dest, &n->seq);
}

}  // namespace

// Runs as a node callback, with a null dest to measure and with the buffer to write, and returns
// the same total both times. Records go out in their given order, followed by the separate names
// as one subjectAltName extension.
uint32_t x509_extensions_write(uint8_t* dest, const void* context) noexcept
{
    const auto* ctx = static_cast<const x509_extensions_out*>(context);
    uint32_t total = 0;
    for (uint16_t i = 0; i < ctx->record_count; i++) {
        const x509_extension& e = ctx->records[i];
        // Each record gets its own cleared nodes, and they are written out before they go out of
        // scope.
        ext_nodes n{};
        value_nodes(&n, &e, ctx->key_id);
        // A null dest has to stay null instead of having total added to it, because null is what
        // selects the sizing pass.
        total += write_extension(dest != nullptr ? dest + total : nullptr, &n, e.ext_id,
                                 e.critical != 0);
    }
    if (ctx->name_count != 0) {
        ext_nodes n{};
        n.names = {ctx->names, ctx->name_count};
        n.cb = {x509_general_names_write, &n.names};
        n.a = der_node_callback(&n.cb);
        fill_parts(n.value_parts, &n.a, nullptr, nullptr);
        n.value = der_node_constructed(DER_SEQUENCE, n.value_parts);
        // With an empty subject the alternative names are what identifies the holder, and X.509
        // then calls for the extension to be critical.
        total += write_extension(dest != nullptr ? dest + total : nullptr, &n,
                                 OID_SUBJECT_ALT_NAME, ctx->subject_empty != 0);
    }
    return total;
}

// ---- Extractors --------------------------------------------------------------

namespace {

// EINVAL stands for a record of another kind and, in x509_ext_scts, also for a list whose lengths
// do not add up.
bool wrong_kind() noexcept
{
    errno = EINVAL;
    return false;
}

// Runs steps count times over a sequence-valued extension of kind id.
template <class Step>
bool each_element(const x509_extension* ext, oid_id id, Step&& step) noexcept
{
    if (ext->ext_id != id)
        return wrong_kind();
    // The contents come without their SEQUENCE header, so step reads elements directly and must
    // consume exactly one per call. The number of calls is seq.count, which is also the number of
    // entries the caller's array needs.
    const der_field& c = ext->seq.contents;
    return x509_extract(c.data, c.length, [&](der_reader* r) {
        for (uint32_t i = 0; i < ext->seq.count; i++)
            step(r, i);
    });
}

bool alt_names(x509_general_name* out, const x509_extension* ext, oid_id id) noexcept
{
    if (ext->ext_id != id)
        return wrong_kind();
    return x509_general_names_parse(out, ext->seq.contents.data, ext->seq.contents.length,
                                    ext->seq.count);
}

bool points(x509_distribution_point* out, const x509_extension* ext, oid_id id) noexcept
{
    if (ext->ext_id != id)
        return wrong_kind();
    return x509_distribution_points_parse(out, ext->seq.contents.data, ext->seq.contents.length,
                                          ext->seq.count);
}

}  // namespace

bool x509_ext_oid_list(oid_id* out, const x509_extension* ext) noexcept
{
    return each_element(ext, OID_EXT_KEY_USAGE,
                        [out](der_reader* r, uint32_t i) { out[i] = der_expect_oid(r); });
}

bool x509_ext_subject_alt_names(x509_general_name* out, const x509_extension* ext) noexcept
{
    return alt_names(out, ext, OID_SUBJECT_ALT_NAME);
}

bool x509_ext_issuer_alt_names(x509_general_name* out, const x509_extension* ext) noexcept
{
    return alt_names(out, ext, OID_ISSUER_ALT_NAME);
}

// An absent side leaves its array untouched and still counts as success, so the counts in the
// record tell how many entries are filled. If the permitted side fails to parse, the excluded one
// is not tried.
bool x509_ext_name_constraints(x509_general_name* permitted, x509_general_name* excluded,
                               const x509_extension* ext) noexcept
{
    if (ext->ext_id != OID_NAME_CONSTRAINTS)
        return wrong_kind();
    const auto& nc = ext->name_constraints;
    if (nc.permitted.tag != 0 &&
        !x509_general_subtrees_parse(permitted, nc.permitted.data, nc.permitted.length,
                                     nc.permitted_count))
        return false;
    return nc.excluded.tag == 0 ||
           x509_general_subtrees_parse(excluded, nc.excluded.data, nc.excluded.length,
                                       nc.excluded_count);
}

bool x509_ext_policies(x509_policy_info* out, const x509_extension* ext) noexcept
{
    return each_element(ext, OID_CERTIFICATE_POLICIES, [out](der_reader* r, uint32_t i) {
        // Built locally and stored after der_leave, so out[i] is not written for an element that
        // fails, while earlier entries stay filled. Without qualifiers that field stays zero.
        x509_policy_info p{};
        der_expect(r, DER_SEQUENCE);
        p.policy = der_expect_field(r, DER_OID);
        if (der_read_next(r))
            p.qualifiers = der_current(r);
        der_leave(r);
        out[i] = p;
    });
}

bool x509_ext_policy_mappings(x509_policy_mapping* out, const x509_extension* ext) noexcept
{
    return each_element(ext, OID_POLICY_MAPPINGS, [out](der_reader* r, uint32_t i) {
        x509_policy_mapping m;
        der_expect(r, DER_SEQUENCE);
        // Both policies are returned as OID fields and not as ids, so policies without a known id
        // are kept.
        m.issuer_domain_policy = der_expect_field(r, DER_OID);
        m.subject_domain_policy = der_expect_field(r, DER_OID);
        der_leave(r);
        out[i] = m;
    });
}

bool x509_ext_access_descriptions(x509_access_description* out,
                                  const x509_extension* ext) noexcept
{
    return each_element(ext, OID_AUTHORITY_INFO_ACCESS, [out](der_reader* r, uint32_t i) {
        x509_access_description d;
        der_expect(r, DER_SEQUENCE);
        // The method is returned as an id, unlike the policies in the two extractors above.
        d.method = der_expect_oid(r);
        x509_general_name_parse(r, &d.location);
        der_leave(r);
        out[i] = d;
    });
}

// Expands count points from contents without the SEQUENCE header. Names are handed back as encoded
// contents with a count, to be parsed separately, so out needs no room for them.
bool x509_distribution_points_parse(x509_distribution_point* out, const uint8_t* data,
                                    uint32_t length, uint32_t count) noexcept
{
    return x509_extract(data, length, [&](der_reader* r) {
        for (uint32_t i = 0; i < count; i++) {
            x509_distribution_point p{};
            der_expect(r, DER_SEQUENCE);
            if (der_optional(r, der_context(0))) {
                static const uint8_t names[] = {der_context(0), der_context(1)};
                der_expect_tag_list(r, names, sizeof names);
                // A point has one form of name or the other; the field for the form not used keeps
                // the tag 0 from the zeroed p.
                if (r->cur_tag == der_context(0)) {
                    p.full_name = der_current(r);
                    p.full_name_count = count_and_leave(r);
                } else {
                    p.relative_name = der_current(r);
                    // Called to step over the contents and leave the level; the count is not
                    // needed for a relative name.
                    count_and_leave(r);
                }
                der_leave(r);
            }
            if (der_optional(r, der_context_primitive(1)))
                p.reasons = bits16(r);
            if (der_optional(r, der_context(2))) {
                p.crl_issuer = der_current(r);
                p.crl_issuer_count = count_and_leave(r);
            }
            der_leave(r);
            out[i] = p;
        }
    });
}

bool x509_ext_crl_distribution_points(x509_distribution_point* out,
                                      const x509_extension* ext) noexcept
{
    return points(out, ext, OID_C_RL_DISTRIBUTION_POINTS);
}

bool x509_ext_freshest_crl(x509_distribution_point* out, const x509_extension* ext) noexcept
{
    return points(out, ext, OID_FRESHEST_CRL);
}

// Reads one entry of e octets; e must be at least 1, as the version is read at once. In version 0
// the log id starts at 1, the timestamp at 33 and the extensions length at 41; after x octets of
// extensions come two algorithm octets, the signature length and the signature. For other versions
// only the version, start and length are set, and the call succeeds. The pointers in the result
// refer to s.
bool x509_sct_read(x509_sct* out, const uint8_t* s, uint32_t e) noexcept
{
    x509_sct sct{};
    sct.sct = s;
    sct.sct_length = uint16_t(e);
    sct.version = s[0];
    if (s[0] == 0) {
        // The extensions length occupies octets 41 and 42, so reading it takes at least 43.
        if (e <= 42)
            return false;
        uint32_t x = load_be16(s + 41);
        // The first test guards the load in the second, which fetches the signature length at 45 +
        // x. The entry must end exactly with the signature: x = 0 and a signature of 71 octets
        // require e = 118.
        if (e < x + 47 || e != x + 47 + load_be16(s + 45 + x))
            return false;
        sct.log_id = s + 1;
        sct.timestamp = load_be64(s + 33);
        sct.extensions_length = uint16_t(x);
        sct.extensions = s + 43;
        sct.hash_algorithm = s[43 + x];
        sct.signature_algorithm = s[44 + x];
        sct.signature_length = load_be16(s + 45 + x);
        sct.signature = s + 47 + x;
    }
    *out = sct;
    return true;
}

// Goes through the entry lengths again instead of trusting scts.count, which only sets how many
// entries are read and how many out must hold.
bool x509_ext_scts(x509_sct* out, const x509_extension* ext) noexcept
{
    if (ext->ext_id != OID_CT_PRECERT_SCTS)
        return wrong_kind();
    const uint8_t* list = ext->scts.list;
    uint32_t n = ext->scts.length;
    uint32_t p = 2;
    for (uint32_t i = 0; i < ext->scts.count; i++) {
        // Testing n < 2 first keeps n - 2 from wrapping.
        if (n < 2 || p > n - 2)
            return wrong_kind();
        uint32_t e = load_be16(list + p);
        p += 2;
        if (e == 0 || e > n - p)
            return wrong_kind();
        if (!x509_sct_read(&out[i], list + p, e))
            return wrong_kind();
        p += e;
    }
    return true;
}

bool x509_ext_tls_features(uint16_t* out, const x509_extension* ext) noexcept
{
    return each_element(ext, OID_ID_PE_TLSFEATURE, [out](der_reader* r, uint32_t i) {
        der_expect(r, DER_INTEGER);
        // For 00 80 00, v goes through 0, 0x80 and 0x8000. Narrowing to 16 bits drops higher
        // octets, and check_value lets a third octet through only when the leading one is zero.
        uint16_t v = 0;
        for (uint32_t k = 0; k < r->cur_length; k++)
            v = uint16_t(v << 8 | r->cur_data[k]);
        out[i] = v;
    });
}
