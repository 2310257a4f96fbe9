// Contents rules of the universal types and the reader's error messages.
#include "crypto/asn1/internal.h"
#include "crypto/asn1/t61.h"

#include "crypto/runtime/bits.h"
#include "crypto/runtime/ct.h"
#include "crypto/runtime/unicode.h"

#include <string.h>

namespace {

// Checks the contents octets of universal elements against the rules for their type, and turns
// error codes into readable messages. der_check_contents cuts the identifier down to its number,
// dispatches on it and simply returns for good contents; bad contents leave through der_fail,
// which throws. The second half is a set of tables keyed by the same type numbers: asn1_error_text
// searches the one for the code with the reader's current tag and falls back to a general
// sentence. No mutable state is kept, so the two halves meet only through the error code and the
// tag held by the reader.
enum universal : uint8_t {
    T_BOOLEAN = 1,
    T_INTEGER = 2,
    T_BIT_STRING = 3,
    T_OCTET_STRING = 4,
    T_NULL = 5,
    T_OID = 6,
    T_ENUMERATED = 10,
    T_UTF8 = 12,
    T_SEQUENCE = 16,
    T_SET = 17,
    T_NUMERIC = 18,
    T_PRINTABLE = 19,
    T_TELETEX = 20,
    T_IA5 = 22,
    T_UTC_TIME = 23,
    T_GENERALIZED_TIME = 24,
    T_VISIBLE = 26,
    T_UNIVERSAL = 28,
    T_BMP = 30,
};

bool is_digit(uint8_t c) noexcept
{
    return c >= '0' && c <= '9';
}

bool printable(uint8_t c) noexcept
{
    // The length 12 leaves out the terminating zero of the literal; counting it would let a zero
    // octet pass as printable.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) ||
           memchr(" '()+,-./:=?", c, 12) != nullptr;
}

// Both characters must already be known to be digits: "47" gives 4 * 10 + 7 = 47, while anything
// else gives a meaningless number. The callers test the digits first.
unsigned two_digits(const char* p) noexcept
{
    return unsigned(p[0] - '0') * 10 + unsigned(p[1] - '0');
}

// The month must be 1 to 12, since it indexes the table less one. February of a leap year gives 28
// + 1 = 29.
unsigned month_days(unsigned month, bool leap) noexcept
{
    static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return days[month - 1] + (month == 2 && leap);
}

void check_integer(const uint8_t* c, uint32_t n)
{
    if (n == 0)
        der_fail(ASN1_ERR_EMPTY);
    // The octets may be a private key's: read without a branch, and only
    // the verdicts (always false for a valid encoding) are made public.
    uint32_t negative = c[0] >> 7;
    // A leading zero octet is needed only when the next octet has its high bit set, so 00 80
    // passes and 00 7F is padded. For a single octet the substitute 0x80 is not below 0x80, so a
    // lone 00, the number zero, passes and c[1] is not read.
    uint32_t padded = ct_mask_zero_u32(c[0]) & ct_mask_lt_u32(n >= 2 ? c[1] : 0x80, 0x80) & 1;
    ct_declassify(&negative, sizeof negative);
    ct_declassify(&padded, sizeof padded);
    // A first octet cannot be both zero and negative, so at most one verdict is set. Redundant
    // leading FF octets, as in FF 80, are therefore reported as negative and not as padding.
    if (negative)
        der_fail(ASN1_ERR_NEGATIVE);
    if (padded)
        der_fail(ASN1_ERR_INVALID);
}

void check_time(const uint8_t* c, uint32_t n, bool generalized)
{
    // The exact length comes first because the code below reads fixed offsets. It leaves 13 octets
    // from tail on in both forms, which is what der_time_fields_valid reads.
    if (n != (generalized ? 15u : 13u))
        der_fail(ASN1_ERR_FORMAT);
    const char* text = reinterpret_cast<const char*>(c);
    // The two century digits lie before tail, so der_time_fields_valid does not see them.
    if (generalized && !(is_digit(c[0]) && is_digit(c[1])))
        der_fail(ASN1_ERR_RANGE);
    const char* tail = generalized ? text + 2 : text;
    if (!der_time_fields_valid(tail))
        der_fail(ASN1_ERR_RANGE);
    unsigned yy = two_digits(tail);
    // Divisibility by 4 settles each year that does not end in 00. A UTCTime year 00 counts as a
    // leap year, as 2000 was.
    bool leap = yy % 4 == 0;
    // A year ending in 00 is a leap year only if its century divides by 4: 2000 gives 20 % 4 = 0
    // and is one, 1900 gives 19 % 4 = 3 and is not.
    if (generalized && yy == 0)
        leap = two_digits(text) % 4 == 0;
    // der_time_fields_valid lets day 31 through for any month, so the real month length is applied
    // here. 29 February 2023 compares 29 > 28 and is reported as an invalid date, not as a range
    // error. The month is already known to be 1 to 12, as month_days needs.
    if (two_digits(tail + 4) > month_days(two_digits(tail + 2), leap))
        der_fail(ASN1_ERR_INVALID);
}

// Stops at the first octet refused by ok. An empty string gives true, so the string types checked
// this way may have no contents.
bool all_bytes(const uint8_t* c, uint32_t n, bool (*ok)(uint8_t)) noexcept
{
    for (uint32_t i = 0; i < n; i++)
        if (!ok(c[i]))
            return false;
    return true;
}

// TeletexString without ESC: bit 5 or bit 6 set, and not DEL.
bool teletex_plain(uint8_t c) noexcept
{
    // The mask refuses both control ranges, 00-1F and 80-9F, because neither bit is set there; A0
    // and above pass.
    return (c & 0x60) != 0 && c != 0x7F;
}

}  // namespace

// Reads 13 characters, YYMMDDHHMMSSZ, without a length, so the caller must guarantee them. The
// digits are tested before two_digits uses them. A leap second of 60 is refused, and the day is
// held only to 1-31, whatever the month.
bool der_time_fields_valid(const char* t) noexcept
{
    for (int i = 0; i < 12; i++)
        if (!is_digit(uint8_t(t[i])))
            return false;
    unsigned month = two_digits(t + 2), day = two_digits(t + 4);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && two_digits(t + 6) <= 23 &&
           two_digits(t + 8) <= 59 && two_digits(t + 10) <= 59 && t[12] == 'Z';
}

// The class bits of tag are ignored, so callers must pass only identifiers of the universal class.
// A [2] element would otherwise be checked as an INTEGER.
void der_check_contents(uint8_t tag, const uint8_t* c, uint32_t n, der_reader*)
{
    uint8_t type = tag & DER_ID_NUMBER;
    // Only SEQUENCE and SET may be constructed, so a string split into constructed pieces is
    // refused whatever it holds.
    if (tag & DER_ID_CONSTRUCTED) {
        if (type != T_SEQUENCE && type != T_SET)
            der_fail(ASN1_ERR_CONSTRUCTED);
        // The elements inside are checked one by one when the reader steps into them.
        return;
    }
    switch (type) {
    case T_BOOLEAN:
        if (n == 0)
            der_fail(ASN1_ERR_EMPTY);
        if (n != 1)
            der_fail(ASN1_ERR_FORMAT);
        // DER allows FF alone for TRUE, though BER takes any non-zero octet.
        if (c[0] != 0x00 && c[0] != 0xFF)
            der_fail(ASN1_ERR_INVALID);
        return;
    case T_INTEGER:
    case T_ENUMERATED:
        check_integer(c, n);
        return;
    // The first octet counts the unused bits at the end of the last octet, and those must be zero.
    // With a count of 3 the mask is 7: a last octet A8 passes, since A8 & 7 is 0, and AC fails
    // with 4.
    case T_BIT_STRING:
        if (n == 0)
            der_fail(ASN1_ERR_EMPTY);
        // With a count of zero there is nothing to mask, and the count octet alone is a valid
        // empty string.
        if (c[0] == 0)
            return;
        // A count of 1-7 needs a last octet whose low bits it covers.
        if (c[0] > 7 || n == 1 || (c[n - 1] & ((1u << c[0]) - 1)) != 0)
            der_fail(ASN1_ERR_INVALID);
        return;
    case T_OCTET_STRING:
        return;
    case T_NULL:
        if (n != 0)
            der_fail(ASN1_ERR_INVALID);
        return;
    case T_OID:
        if (n == 0)
            der_fail(ASN1_ERR_EMPTY);
        // Each arc is written in base 128 with the high bit set on all octets but its last. A
        // first octet 80 is a leading zero digit, and a high bit on the final octet means that the
        // last arc is cut short.
        if (c[0] == 0x80 || (c[n - 1] & 0x80))
            der_fail(ASN1_ERR_INVALID);
        // An octet without the high bit ends an arc, so 80 right after it would start the next arc
        // with a zero digit. 2A 80 01 is refused, but 2A 81 80 01 passes because its 80 lies
        // inside an arc.
        for (uint32_t i = 1; i < n; i++)
            if (c[i] == 0x80 && !(c[i - 1] & 0x80))
                der_fail(ASN1_ERR_INVALID);
        return;
    case T_UTF8:
        if (!utf_valid_utf8(c, n))
            der_fail(ASN1_ERR_INVALID);
        return;
    case T_NUMERIC:
        if (!all_bytes(c, n, [](uint8_t b) { return is_digit(b) || b == ' '; }))
            der_fail(ASN1_ERR_INVALID);
        return;
    case T_PRINTABLE:
        if (!all_bytes(c, n, printable))
            der_fail(ASN1_ERR_INVALID);
        return;
    case T_TELETEX:
        // An ESC octet (1B) switches character sets in T.61, so such a string needs the full
        // t61_validate; one without it needs only the range test. The length test keeps memchr
        // away from empty contents, which then pass through all_bytes.
        if (n != 0 && memchr(c, 0x1B, n) != nullptr ? t61_validate(c, n) != T61_OK
                                                    : !all_bytes(c, n, teletex_plain))
            der_fail(ASN1_ERR_INVALID);
        return;
    case T_IA5:
        // Octets must be 7-bit, and a zero is tolerated only as the very last one: 61 00 passes,
        // 00 61 does not.
        for (uint32_t i = 0; i < n; i++)
            if (c[i] >= 0x80 || (c[i] == 0 && i + 1 != n))
                der_fail(ASN1_ERR_INVALID);
        return;
    case T_UTC_TIME:
        check_time(c, n, false);
        return;
    case T_GENERALIZED_TIME:
        check_time(c, n, true);
        return;
    case T_VISIBLE:
        if (!all_bytes(c, n, [](uint8_t b) { return b >= 0x20 && b <= 0x7E; }))
            der_fail(ASN1_ERR_INVALID);
        return;
    case T_UNIVERSAL:
        if (!utf_valid_utf32be(c, n))
            der_fail(ASN1_ERR_INVALID);
        return;
    case T_BMP:
        if (!utf_valid_ucs2be(c, n))
            der_fail(ASN1_ERR_INVALID);
        return;
    // A SEQUENCE or SET without the constructed bit also ends up here, since the branch above
    // handles only the constructed form.
    default:
        der_fail(ASN1_ERR_TAG_TYPE);
    }
}

// Tells whether a named bit list has its trailing zero bits removed. It fails in two ways, so
// callers must handle both: some encodings throw, others return false.
bool der_named_bits_minimal(const uint8_t* c, uint32_t n, uint32_t max_octets, der_reader*)
{
    if (n == 0)
        der_fail(ASN1_ERR_EMPTY);
    // With only the count octet there are no bits at all; the empty set is minimal, but its count
    // must be zero.
    if (n == 1) {
        if (c[0] != 0)
            der_fail(ASN1_ERR_INVALID);
        return true;
    }
    // The limit includes the count octet, because n does.
    if (n > max_octets)
        der_fail(ASN1_ERR_DISALLOWED);
    uint8_t last = c[n - 1];
    // A last octet without a set bit could have been dropped, so the list is not minimal.
    // Returning here also means that bits_ctz8 gets a non-zero value.
    if (last == 0)
        return false;
    // The lowest set bit should be the last one used. For a last octet A8 there are 3 trailing
    // zeros: a count of 3 returns true, 2 throws because a zero bit is left at the end, and 4
    // returns false.
    uint32_t zeros = bits_ctz8(last);
    if (c[0] < zeros)
        der_fail(ASN1_ERR_INVALID);
    return c[0] == zeros;
}

// ---- Messages ----------------------------------------------------------------

namespace {

// One row of the message tables below. A type without a row is not an error: the lookup then falls
// back to the generic text of the code.
struct typed_text {
    uint8_t type;
    const char* text;
};

#define A1 "ASN.1 contains an element of type "

const typed_text format_texts[] = {
    {T_BOOLEAN, A1 "BOOLEAN which contains more than a single byte, which is a violation of the specification"},
    {T_UTC_TIME, A1 "UTCTime which is in a format other than YYMMDDHHMMSSZ"},
    {T_GENERALIZED_TIME, A1 "GeneralizedTime which is in a format other than YYYYMMDDHHMMSSZ"},
};
const typed_text range_texts[] = {
    {T_UTC_TIME, A1 "UTCTime with improperly formatted contents"},
    {T_GENERALIZED_TIME, A1 "GeneralizedTime with improperly formatted contents"},
};
// OCTET STRING has no row because its contents are accepted unseen. A new case above that raises
// ASN1_ERR_INVALID needs a row here to get a text of its own.
const typed_text invalid_texts[] = {
    {T_BOOLEAN, A1 "BOOLEAN which contains a value other than TRUE or FALSE"},
    {T_INTEGER, A1 "INTEGER which contains a value with leading zeros, which is disallowed"},
    {T_BIT_STRING, A1 "BIT STRING which does not contain a valid set of bits"},
    {T_NULL, A1 "NULL containing data, which is disallowed"},
    {T_OID, A1 "OBJECT IDENTIFIER containing an invalid value"},
    {T_ENUMERATED, A1 "ENUMERATED which contains a value with leading zeros, which is disallowed"},
    {T_UTF8, A1 "UTF8String containing an invalid character"},
    {T_NUMERIC, A1 "NumericString containing an invalid character"},
    {T_PRINTABLE, A1 "PrintableString containing an invalid character"},
    {T_IA5, A1 "IA5String containing an invalid character"},
    {T_VISIBLE, A1 "VisibleString containing an invalid character"},
    {T_UNIVERSAL, A1 "UniversalString containing an invalid character"},
    {T_BMP, A1 "BMPString containing an invalid character"},
    {T_TELETEX, A1 "TeletexString/T61String containing an invalid character"},
    {T_UTC_TIME, A1 "UTCTime with an invalid date"},
    {T_GENERALIZED_TIME, A1 "GeneralizedTime with an invalid date"},
};
const typed_text empty_texts[] = {
    {T_BOOLEAN, A1 "BOOLEAN which does not contain a value"},
    {T_INTEGER, A1 "INTEGER which does not contain a value"},
    {T_BIT_STRING, A1 "BIT STRING which does not contain a value"},
    {T_OID, A1 "OBJECT IDENTIFIER which does not contain a value"},
    {T_ENUMERATED, A1 "ENUMERATED which does not contain a value"},
};
// der_check_contents does not raise this code; it comes from later steps such as
// der_named_bits_minimal and der_enter_bits.
const typed_text disallowed_texts[] = {
    {T_INTEGER, A1 "INTEGER whose value is disallowed"},
    {T_BIT_STRING, A1 "BIT STRING whose set of bits is disallowed"},
    {T_OCTET_STRING, A1 "OCTET STRING whose set of octets is disallowed"},
    {T_OID, A1 "OBJECT IDENTIFIER whose value is disallowed"},
};
const typed_text negative_texts[] = {
    {T_INTEGER, "ASN.1 contains an INTEGER with a negative value, which is not currently supported"},
    {T_ENUMERATED, "ASN.1 contains an ENUMERATED with a negative value, which is not currently supported"},
};

// Ends in "a" so that a row can begin with "n" to make "an" or with a space to keep "a".
#define A2 "ASN.1 contains an element with a"
#define A3 " tag type which is not currently supported"
#define A4 ", which is not currently supported"
// Covers the numbers for which der_check_contents has no case. A type that gains a case there no
// longer needs its row.
const typed_text tag_type_texts[] = {
    {0, A2 " BER decoder tag type (0)" A4},
    {7, A2 "n ObjectDescriptor tag type (7)" A4},
    {8, A2 "n INSTANCE OF/EXTERNAL tag type (8)" A4},
    {9, A2 " REAL tag type (9)" A4},
    {11, A2 "n EMBEDDED PPV tag type (11)" A4},
    {13, A2 " RELATIVE-OID tag type (13)" A4},
    {14, A2 " TIME tag type (14)" A4},
    {15, A2 " Reserved tag type (15)" A4},
    {21, A2 " VideotexString tag type (21)" A4},
    {25, A2 " GraphicString tag type (25)" A4},
    {27, A2 " GeneralString tag type (27)" A4},
    {29, A2 " CHARACTER STRING tag type (29)" A4},
};

// Indexed directly by the error code, so the order must follow the numbering of asn1_error.
// asn1_error_text admits codes up to ASN1_ERR_UNKNOWN_OID, and each of them needs an entry.
const char* const generic_texts[25] = {
    "No error",
    "ASN.1 contains an incomplete element",
    "ASN.1 contains an element using high tag form, which is unsupported",
    "ASN.1 contains an element with length which exceeds supplied data",
    "ASN.1 contains an element using indefinite length encoding, which is a violation of the "
    "Distinguished Encoding Rules",
    "ASN.1 contains an element using a non-compact definition of its length, which is a "
    "violation of the Distinguished Encoding Rules",
    "ASN.1 contains an element which exceeds the maximum element size that is currently "
    "supported",
    "ASN.1 contains an element whose contents are formatted incorrectly",
    "ASN.1 contents are formatted in a way which is unsupported",
    "ASN.1 contains an element with a value out of range",
    "ASN.1 contains an element with an invalid value",
    "ASN.1 contains an element which does not contain a value",
    "ASN.1 contents contain a value which is unsupported",
    "ASN.1 contains an element whose value is disallowed",
    "ASN.1 contains an element which is constructed, but uses a type which does not allow it "
    "to be constructed",
    "ASN.1 contains an element with a tag class which is not currently supported",
    "ASN.1 contains an element with a" A3,
    "ASN.1 contains an element with a negative value, which is not currently supported",
    "ASN.1 contains nested elements exceeding the depth that is currently supported",
    "ASN.1 is missing a required element",
    "ASN.1 contains an extraneous element",
    "ASN.1 contains a duplicate element",
    "ASN.1 contains more elements than is currently supported",
    "ASN.1 contains a set with unsorted contents",
    "ASN.1 contents contain an unsupported OBJECT IDENTIFIER",
};

// Searches in order and returns the first match. The template takes the array size from the
// argument, so rows can be added without a count to update.
template <size_t N>
const char* by_type(const typed_text (&texts)[N], uint8_t type) noexcept
{
    for (const typed_text& t : texts)
        if (t.type == type)
            return t.text;
    return nullptr;
}

}  // namespace

const char* asn1_error_text(uint32_t code, const der_reader* r) noexcept
{
    // Guards the array index below; a code past the last one shares the text of code 0.
    if (code > ASN1_ERR_UNKNOWN_OID)
        return generic_texts[0];
    // Without a reader every code gets its generic text.
    if (r == nullptr)
        return generic_texts[code];
    // The reader stores the tag before it parses the rest of the header, so this is the element
    // being read when the error arose.
    uint8_t tag = r->cur_tag;
    // The class error is handled apart because it alone is worded by the class bits and not by the
    // type number.
    if (code == ASN1_ERR_CLASS) {
        if ((tag & DER_ID_CLASS) == DER_ID_APPLICATION)
            return "ASN.1 contains an element with an Application tag class, which is not "
                   "currently supported";
        if ((tag & DER_ID_CLASS) == DER_ID_PRIVATE)
            return "ASN.1 contains an element with a Private tag class, which is not currently "
                   "supported";
        return generic_texts[code];
    }
    const char* text = nullptr;
    // The number names a universal type only in the universal class. Without this test a
    // context-specific [2] would be described as an INTEGER.
    if (tag < DER_ID_APPLICATION) {
        uint8_t type = tag & DER_ID_NUMBER;
        switch (code) {
        case ASN1_ERR_FORMAT: text = by_type(format_texts, type); break;
        case ASN1_ERR_RANGE: text = by_type(range_texts, type); break;
        case ASN1_ERR_INVALID: text = by_type(invalid_texts, type); break;
        case ASN1_ERR_EMPTY: text = by_type(empty_texts, type); break;
        case ASN1_ERR_DISALLOWED: text = by_type(disallowed_texts, type); break;
        case ASN1_ERR_NEGATIVE: text = by_type(negative_texts, type); break;
        case ASN1_ERR_TAG_TYPE:
            // A primitive SEQUENCE or SET gets the generic text.
            text = by_type(tag_type_texts, type);
            break;
        default: break;
        }
    }
    return text != nullptr ? text : generic_texts[code];
}
