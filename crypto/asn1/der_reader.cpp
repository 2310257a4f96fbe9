// The DER reader: one-octet identifiers, definite minimal lengths of at most
// four octets, a stack of 20 levels, contents checked as they are read.
#include "crypto/asn1/internal.h"

#include <string.h>

// Walks DER input in place and throws der_error through der_fail at the first violation. The
// reader keeps a stack of levels, each with its position, remaining bytes and tag. read_element
// moves the innermost level past one whole element and records it in the cur_ fields; descend then
// opens a level over its contents if it is constructed. A caller that enters a level closes it
// with der_leave, which insists that it is used up. The shape scan near the end is a separate path
// that needs no reader and reports failure by its result.
void der_fail(asn1_error code)
{
    throw der_error{code};
}

void der_report_error(asn1_log_fn log, void* user, asn1_error code, const der_reader* r) noexcept
{
    if (log != nullptr)
        log(ASN1_LOG_ERROR, user, "%s", asn1_error_text(code, r));
    // Set after the log call, so that whatever the callback does to errno cannot hide the result.
    errno = EINVAL;
}

namespace {

void init(der_reader* r, const uint8_t* data, uint32_t length, asn1_log_fn log, void* user,
          uint8_t check) noexcept
{
    // Zeroing puts the reader at depth 0 with no tag for the outermost level, so elements there
    // are not held to SET order.
    memset(r, 0, sizeof *r);
    r->log = log;
    r->user = user;
    r->level_pos[0] = data;
    r->level_remaining[0] = length;
    r->check = check;
}

// Parses the header at pos with n > 0 bytes left in its level; returns the
// header size.
uint32_t parse_header(der_field* out, const uint8_t* pos, uint32_t n)
{
    uint8_t tag = pos[0];
    // All number bits set announce a tag continued in further octets, which does not fit the
    // one-octet tags used here.
    if ((tag & DER_ID_NUMBER) == DER_ID_NUMBER)
        der_fail(ASN1_ERR_HIGH_TAG);
    if (n < 2)
        der_fail(ASN1_ERR_INCOMPLETE);
    uint32_t len = pos[1];
    uint32_t header = 2;
    if (len >= 0x80) {
        if (len == 0x80)
            der_fail(ASN1_ERR_INDEFINITE);
        // Four length octets are the most that fit the 32-bit len without losing bits in the
        // shift.
        if (len > 0x84)
            der_fail(ASN1_ERR_LENGTH_TOO_LONG);
        uint32_t k = len - 0x80;
        if (n - 2 < k)
            der_fail(ASN1_ERR_INCOMPLETE);
        len = 0;
        for (uint32_t i = 0; i < k; i++)
            len = len << 8 | pos[2 + i];
        // The smallest value that needs k octets (0x80 for one).
        static const uint32_t least[5] = {0, 0x80, 0x100, 0x10000, 0x1000000};
        // 81 7F fails because 7F is below 80 and fits the short form; 82 00 FF fails because FF is
        // below 100 and fits one octet.
        if (len < least[k])
            der_fail(ASN1_ERR_NONCOMPACT_LENGTH);
        header += k;
    }
    // The header is known to fit in n, so the subtraction cannot wrap. Adding header and len
    // could, for a length close to 2^32.
    if (n - header < len)
        der_fail(ASN1_ERR_LENGTH_EXCEEDS);
    *out = der_field{pos + header, len, tag};
    return header;
}

void open_level(der_reader* r, const uint8_t* data, uint32_t length, uint8_t tag)
{
    // Depth is an index that starts at 0, so the highest usable value is DER_MAX_LEVELS - 1. The
    // test comes before the increment to keep the arrays in bounds.
    if (r->depth + 1u >= DER_MAX_LEVELS)
        der_fail(ASN1_ERR_DEPTH);
    r->depth++;
    r->level_pos[r->depth] = data;
    r->level_remaining[r->depth] = length;
    r->level_tag[r->depth] = tag;
}

// Reads the next element of the innermost level, which is not exhausted.
void read_element(der_reader* r)
{
    uint8_t d = r->depth;
    const uint8_t* pos = r->level_pos[d];
    uint32_t n = r->level_remaining[d];
    // Stored before the header is parsed, so that an error in the header can still be reported
    // against this element.
    r->cur_tag = pos[0];
    der_field f;
    uint32_t header = parse_header(&f, pos, n);
    r->cur_data = f.data;
    r->cur_length = f.length;
    if (r->check) {
        if (f.tag >= DER_ID_APPLICATION) {
            // This bit is set for the application and private classes but not for
            // context-specific. The latter pass without a contents check, since their type is
            // known only to the caller; check_implicit makes up for it.
            if (f.tag & DER_ID_APPLICATION)
                der_fail(ASN1_ERR_CLASS);
        } else {
            der_check_contents(f.tag, f.data, f.length, r);
        }
    }
    uint32_t total = header + f.length;
    r->level_pos[d] = pos + total;
    r->level_remaining[d] = n - total;
    // Each read compares the element with its successor only, which orders the whole SET once all
    // are read. The successor's header is parsed here just for its size and again when it is read.
    if (r->check && r->level_tag[d] == DER_SET && r->level_remaining[d] > 0) {
        der_field next;
        const uint8_t* next_pos = r->level_pos[d];
        der_read_tlv(&next, next_pos, next_pos + r->level_remaining[d], r);
        uint32_t next_total = uint32_t(next.data - next_pos) + next.length;
        uint32_t common = total < next_total ? total : next_total;
        // Only a greater element fails, so equal neighbours pass. 02 01 05 before 02 01 03 throws.
        if (memcmp(pos, next_pos, common) > 0)
            der_fail(ASN1_ERR_SET_ORDER);
    }
}

// A primitive element opens no level, so a caller that expects one must not call der_leave for it.
void descend(der_reader* r)
{
    if (r->cur_tag & DER_ID_CONSTRUCTED)
        open_level(r, r->cur_data, r->cur_length, r->cur_tag);
}

bool exhausted(const der_reader* r) noexcept
{
    return r->level_remaining[r->depth] == 0;
}

void read_required(der_reader* r)
{
    if (exhausted(r))
        der_fail(ASN1_ERR_MISSING);
    read_element(r);
}

}  // namespace

void der_reader_init(der_reader* r, const uint8_t* data, uint32_t length, asn1_log_fn log,
                     void* user) noexcept
{
    init(r, data, length, log, user, 1);
}

void der_reader_init_checked(der_reader* r, const uint8_t* data, uint32_t length) noexcept
{
    init(r, data, length, nullptr, nullptr, 1);
}

// Turns off the checks of class, contents and SET order. Header rules, bounds and the depth limit
// still hold.
void der_reader_init_unchecked(der_reader* r, const uint8_t* data, uint32_t length) noexcept
{
    init(r, data, length, nullptr, nullptr, 0);
}

void der_reader_init_unchecked_log(der_reader* r, const uint8_t* data, uint32_t length,
                                   asn1_log_fn log, void* user) noexcept
{
    init(r, data, length, log, user, 0);
}

// The range must not be empty, because the first octet is read before any length test.
void der_read_tlv(der_field* out, const uint8_t* pos, const uint8_t* end, der_reader*)
{
    parse_header(out, pos, uint32_t(end - pos));
}

// Does not enter a constructed element but steps over it whole; the cur_ fields describe it until
// the next read.
bool der_read_next(der_reader* r)
{
    if (exhausted(r))
        return false;
    read_element(r);
    return true;
}

void der_expect(der_reader* r, uint8_t tag)
{
    // The element is read and checked before its tag is compared, so malformed contents are
    // reported ahead of a wrong tag, and the position has moved on even when the tag does not
    // match.
    read_required(r);
    if (r->cur_tag != tag)
        der_fail(ASN1_ERR_MISSING);
    descend(r);
}

bool der_optional(der_reader* r, uint8_t tag)
{
    // Looks at the identifier without reading, so a different element stays in place for the next
    // call.
    if (exhausted(r) || r->level_pos[r->depth][0] != tag)
        return false;
    read_element(r);
    descend(r);
    return true;
}

namespace {

// An implicit tag hides the real type from read_element, so the caller names it. Tag 82 with type
// 16 has its contents checked as an IA5String. A context-specific type is let through unchecked.
void check_implicit(der_reader* r, uint8_t type)
{
    if (!r->check)
        return;
    if (type & DER_ID_APPLICATION)
        der_fail(ASN1_ERR_CLASS);
    if (type < DER_ID_APPLICATION)
        der_check_contents(type, r->cur_data, r->cur_length, r);
}

}  // namespace

void der_expect_implicit(der_reader* r, uint8_t tag, uint8_t type)
{
    read_required(r);
    if (r->cur_tag != tag)
        der_fail(ASN1_ERR_MISSING);
    check_implicit(r, type);
    descend(r);
}

bool der_optional_implicit(der_reader* r, uint8_t tag, uint8_t type)
{
    if (exhausted(r) || r->level_pos[r->depth][0] != tag)
        return false;
    read_element(r);
    check_implicit(r, type);
    descend(r);
    return true;
}

void der_expect_type_mask(der_reader* r, uint32_t mask)
{
    read_required(r);
    // Bit i of the mask admits type number i, constructed or not, so bit 16 admits SEQUENCE. The
    // class test keeps a context-specific tag from matching by its number alone.
    if (r->cur_tag >= DER_ID_APPLICATION || !((mask >> (r->cur_tag & DER_ID_NUMBER)) & 1))
        der_fail(ASN1_ERR_MISSING);
    descend(r);
}

void der_expect_tag_list(der_reader* r, const uint8_t* list, uint8_t count)
{
    read_required(r);
    if (memchr(list, r->cur_tag, count) == nullptr)
        der_fail(ASN1_ERR_MISSING);
    descend(r);
}

void der_expect_tag_range(der_reader* r, uint8_t low, uint8_t high)
{
    read_required(r);
    if (r->cur_tag < low || r->cur_tag > high)
        der_fail(ASN1_ERR_MISSING);
    descend(r);
}

// Reads through the nested elements instead of jumping over them, so they are checked too. The
// level stack takes the place of recursion, and the depth ends where it began.
void der_skip(der_reader* r)
{
    read_required(r);
    uint8_t base = r->depth;
    descend(r);
    while (r->depth > base) {
        if (exhausted(r)) {
            r->depth--;
            continue;
        }
        read_element(r);
        descend(r);
    }
}

bool der_skip_optional(der_reader* r)
{
    if (exhausted(r))
        return false;
    der_skip(r);
    return true;
}

bool der_at_end(const der_reader* r) noexcept
{
    return exhausted(r);
}

void der_leave(der_reader* r)
{
    // Unread bytes mean that the caller did not account for some element. The outermost level
    // cannot be left; der_finish deals with that one.
    if (r->depth == 0 || !exhausted(r))
        der_fail(ASN1_ERR_EXTRANEOUS);
    r->depth--;
}

// Closes the levels still open from the innermost out, and each must be used up, so trailing data
// is refused at any depth.
void der_finish(der_reader* r)
{
    for (;;) {
        if (!exhausted(r))
            der_fail(ASN1_ERR_EXTRANEOUS);
        if (r->depth == 0)
            return;
        r->depth--;
    }
}

void der_enter_bit_string(der_reader* r)
{
    if (r->cur_tag != DER_BIT_STRING)
        der_fail(ASN1_ERR_MISSING);
    der_enter_bits(r);
}

void der_enter_octet_string(der_reader* r)
{
    if (r->cur_tag != DER_OCTET_STRING)
        der_fail(ASN1_ERR_MISSING);
    // Opens the contents as a level of their own for DER wrapped in the string. It acts on the
    // element read last, so no other read may come between.
    open_level(r, r->cur_data, r->cur_length, DER_OCTET_STRING);
}

// One element can end several levels at once, so this pops until one has bytes left. True means
// that the whole input is used up.
bool der_pop_finished_levels(der_reader* r) noexcept
{
    while (r->depth > 0 && exhausted(r))
        r->depth--;
    return r->depth == 0 && exhausted(r);
}

// Visits the elements in encoded order, a constructed one before its children. Finished levels are
// popped at the next call, so the depth still fits the current element in between.
bool der_walk_next(der_reader* r)
{
    if (der_pop_finished_levels(r))
        return false;
    read_element(r);
    descend(r);
    return true;
}

// ---- Shape scan --------------------------------------------------------------

namespace {

// Length octets in short, 81 or 82 form, minimal; the header size, or 0 when
// the form is refused or runs past end. len_zero_ok: short form 0 allowed.
uint32_t scan_length(const uint8_t* p, const uint8_t* end, uint32_t* len) noexcept
{
    if (end - p < 2)
        return 0;
    uint8_t l = p[1];
    if (l < 0x80) {
        *len = l;
        return 2;
    }
    if (l == 0x81 && end - p >= 3 && p[2] >= 0x80) {
        *len = p[2];
        return 3;
    }
    if (l == 0x82 && end - p >= 4 && (p[2] << 8 | p[3]) >= 0x100) {
        *len = uint32_t(p[2] << 8 | p[3]);
        return 4;
    }
    return 0;
}

}  // namespace

bool der_scan_shape(der_shape* shape, const uint8_t* data, uint16_t length) noexcept
{
    return der_scan_shape_ex(shape, data, length, false);
}

bool der_scan_shape_ex(der_shape* shape, const uint8_t* data, uint16_t length,
                       bool empty_anywhere) noexcept
{
    memset(shape, 0, sizeof *shape);
    const uint8_t* end = data + length;
    if (length < 2 || data[0] != DER_SEQUENCE)
        return false;
    uint32_t outer;
    uint32_t header = scan_length(data, end, &outer);
    // The outer SEQUENCE must have contents and fill the input exactly, with nothing after it.
    if (header == 0 || outer == 0 || header + outer != length)
        return false;
    const uint8_t* p = data + header;
    shape->first = p;
    // Stops after 10 elements; an eleventh leaves p short of end, and the scan fails.
    while (end - p >= 2 && shape->count < 10) {
        shape->tags[shape->count] = p[0];
        // Unless empty_anywhere is set, an empty element ends the scan, so it is accepted only in
        // last place.
        if (p[1] == 0x00) {
            if (shape->count++ == 0)
                shape->first_length = 2;
            p += 2;
            if (empty_anywhere)
                continue;
            break;
        }
        uint32_t len;
        uint32_t h = scan_length(p, end, &len);
        // The header lies within the input, so the subtraction cannot wrap and the length is
        // compared with what is really left.
        if (h == 0 || uint32_t(end - p) - h < len)
            return false;
        p += h + len;
        if (shape->count++ == 0)
            shape->first_length = uint16_t(h + len);
    }
    return p == end;
}

namespace {

// Reads the length octets without a bound, so it may be used only on an element that the scan has
// counted.
void scan_contents(const uint8_t* p, const uint8_t** contents, uint16_t* length) noexcept
{
    uint8_t l = p[1];
    if (l < 0x80) {
        *contents = p + 2;
        *length = l;
    } else if (l == 0x81) {
        *contents = p + 3;
        *length = p[2];
    } else if (l == 0x82) {
        *contents = p + 4;
        *length = uint16_t(p[2] << 8 | p[3]);
    } else {
        *contents = p + 2;
        *length = 0;
    }
}

}  // namespace

void der_scan_first_contents(const der_shape* shape, const uint8_t** contents,
                             uint16_t* length) noexcept
{
    // With no element counted the outputs stay untouched, so the caller must set them beforehand
    // or check the count.
    if (shape->count >= 1)
        scan_contents(shape->first, contents, length);
}

void der_scan_second_contents(const der_shape* shape, const uint8_t** contents,
                              uint16_t* length) noexcept
{
    // first_length covers header and contents, so adding it leads to the header of the second
    // element.
    if (shape->count >= 2)
        scan_contents(shape->first + shape->first_length, contents, length);
}

// ---- Shared reading steps ----------------------------------------------------

void der_enter_bits(der_reader* r)
{
    // An empty BIT STRING (possible with the checks off) has no count octet.
    if (r->cur_length == 0 || r->cur_data[0] != 0)
        der_fail(ASN1_ERR_DISALLOWED);
    // The count octet is left out of the level, so reading starts at the first data octet. The tag
    // is not looked at, which lets this serve a BIT STRING under an implicit tag as well.
    open_level(r, r->cur_data + 1, r->cur_length - 1, DER_BIT_STRING);
}

uint8_t der_expect_version(der_reader* r, uint32_t allowed_mask)
{
    der_expect(r, DER_INTEGER);
    // Bit v of the mask admits the encoded version v, so a mask of 4 accepts only 2. The limit of
    // 7 keeps the shift within the mask's width.
    if (r->cur_length != 1 || r->cur_data[0] > 7 || !((allowed_mask >> r->cur_data[0]) & 1))
        der_fail(ASN1_ERR_UNSUPPORTED_VALUE);
    return r->cur_data[0];
}

der_field der_expect_field(der_reader* r, uint8_t tag)
{
    der_expect(r, tag);
    return der_current(r);
}

// The SEQUENCE must hold exactly as many INTEGERs as there are outputs: too few fail in the loop,
// and a surplus fails in der_leave.
void der_read_integers(der_reader* r, std::initializer_list<der_field*> out)
{
    der_expect(r, DER_SEQUENCE);
    for (der_field* f : out)
        *f = der_expect_field(r, DER_INTEGER);
    der_leave(r);
}

oid_id der_expect_oid(der_reader* r)
{
    der_expect(r, DER_OID);
    return oid_lookup(r->cur_data, r->cur_length);
}
