/*
 * Feeds small hand-written DER inputs to the ASN.1 reader and compares the resulting error code, 0
 * meaning success. The element, time and operation tests go through run_reader, which sets up a
 * reader, runs the steps, calls der_finish and turns a thrown der_error into its code. Tables use
 * walk_all as the step, while the operation tests script calls in lambdas whose order matters,
 * because they share one reader position. Message texts, named bits and the shape scanner are
 * tested by direct calls, outside run_reader.
 */
#include "asn1_util.h"

#include <cstring>

using namespace asn1_test;

namespace {

// One element read in document order under the checking (or unchecked)
// reader: header rules, class, contents checks and SET order.
struct reader_row {
    // Whole input, header included; it doubles as the trace label of a failing row.
    const char* hex;
    // 0 requires both the walk and the der_finish after it to pass.
    uint32_t code;
    // False selects der_reader_init_unchecked. Some inputs appear with both settings to show which
    // rules belong to checking alone: 41 00 fails with the class error when checked and passes
    // when not.
    bool check;
};

// Neighbouring rows mostly differ by one property. 04 81 7F is refused because 127 fits the
// one-byte length form, while 04 81 80 has a proper length but no contents. In 30 03 04 02 00 the
// inner element claims two bytes where its parent has one left. INTEGER 00 7F has a needless zero,
// but 00 80 needs it to stay positive. BIT STRING 03 F8 declares three unused bits and they are
// zero; F9 sets one of them. SET members compare as encodings, so 04 01 01 sorts before 04 02 01
// 00 on the length byte.
const reader_row reader_rows[] = {
    // Header.
    {"1F 00", ASN1_ERR_HIGH_TAG, true},
    {"BF 00", ASN1_ERR_HIGH_TAG, true},
    {"04", ASN1_ERR_INCOMPLETE, true},
    {"04 81 7F", ASN1_ERR_NONCOMPACT_LENGTH, true},
    {"04 82 00 FF", ASN1_ERR_NONCOMPACT_LENGTH, true},
    {"04 83 00 FF FF", ASN1_ERR_NONCOMPACT_LENGTH, true},
    {"04 84 00 FF FF FF", ASN1_ERR_NONCOMPACT_LENGTH, true},
    {"04 84 01 00 00 00", ASN1_ERR_LENGTH_EXCEEDS, true},
    {"04 82 01", ASN1_ERR_INCOMPLETE, true},
    {"04 85 00 00 00 00 01", ASN1_ERR_LENGTH_TOO_LONG, true},
    {"04 FF", ASN1_ERR_LENGTH_TOO_LONG, true},
    {"30 80 00 00", ASN1_ERR_INDEFINITE, true},
    {"04 03 01 02", ASN1_ERR_LENGTH_EXCEEDS, true},
    {"04 81 80", ASN1_ERR_LENGTH_EXCEEDS, true},
    {"30 03 04 02 00", ASN1_ERR_LENGTH_EXCEEDS, true},
    // Trailing bytes after the outermost element.
    {"05 00 00", ASN1_ERR_INCOMPLETE, true},
    {"05 00 05 00", 0, true},
    // Class.
    {"41 00", ASN1_ERR_CLASS, true},
    {"C1 00", ASN1_ERR_CLASS, true},
    {"41 00", 0, false},
    {"81 01 FF", 0, true},
    // SET order.
    {"31 06 02 01 02 02 01 01", ASN1_ERR_SET_ORDER, true},
    {"31 06 02 01 02 02 01 01", 0, false},
    {"31 06 02 01 01 02 01 02", 0, true},
    {"31 07 04 01 01 04 02 01 00", 0, true},
    {"31 07 04 02 01 00 04 01 01", ASN1_ERR_SET_ORDER, true},
    // BOOLEAN.
    {"01 01 FF", 0, true},
    {"01 01 00", 0, true},
    {"01 01 01", ASN1_ERR_INVALID, true},
    {"01 02 00 00", ASN1_ERR_FORMAT, true},
    {"01 00", ASN1_ERR_EMPTY, true},
    // INTEGER and ENUMERATED.
    {"02 01 80", ASN1_ERR_NEGATIVE, true},
    {"02 02 00 7F", ASN1_ERR_INVALID, true},
    {"02 02 00 80", 0, true},
    {"02 01 00", 0, true},
    {"02 00", ASN1_ERR_EMPTY, true},
    {"0A 01 FF", ASN1_ERR_NEGATIVE, true},
    {"0A 02 00 01", ASN1_ERR_INVALID, true},
    {"02 01 80", 0, false},
    // BIT STRING.
    {"03 01 00", 0, true},
    {"03 01 01", ASN1_ERR_INVALID, true},
    {"03 02 03 F8", 0, true},
    {"03 02 03 F9", ASN1_ERR_INVALID, true},
    {"03 02 08 00", ASN1_ERR_INVALID, true},
    {"03 00", ASN1_ERR_EMPTY, true},
    // NULL, OCTET STRING.
    {"05 01 00", ASN1_ERR_INVALID, true},
    {"04 00", 0, true},
    // OBJECT IDENTIFIER.
    {"06 02 2A 80", ASN1_ERR_INVALID, true},
    {"06 03 2A 80 01", ASN1_ERR_INVALID, true},
    {"06 02 80 01", ASN1_ERR_INVALID, true},
    {"06 00", ASN1_ERR_EMPTY, true},
    {"06 03 2A 81 00", 0, true},
    // Strings.
    {"0C 02 C3 A9", 0, true},
    {"0C 02 C0 80", ASN1_ERR_INVALID, true},
    {"12 03 31 20 32", 0, true},
    {"12 01 41", ASN1_ERR_INVALID, true},
    {"13 0B 27 28 29 2B 2C 2D 2E 2F 3A 3D 3F", 0, true},
    {"13 01 40", ASN1_ERR_INVALID, true},
    {"13 01 2A", ASN1_ERR_INVALID, true},
    {"14 02 41 A4", 0, true},
    {"14 01 7F", ASN1_ERR_INVALID, true},
    {"14 01 9B", ASN1_ERR_INVALID, true},
    {"14 01 1B", ASN1_ERR_INVALID, true},
    {"14 04 1B 28 42 7B", 0, true},
    {"14 04 1B 28 42 7F", ASN1_ERR_INVALID, true},
    {"14 03 1B 28 5A", ASN1_ERR_INVALID, true},
    {"16 02 41 00", 0, true},
    {"16 02 00 41", ASN1_ERR_INVALID, true},
    {"16 01 80", ASN1_ERR_INVALID, true},
    {"1A 02 20 7E", 0, true},
    {"1A 01 1F", ASN1_ERR_INVALID, true},
    {"1C 04 00 01 F6 00", 0, true},
    {"1C 04 00 00 D8 00", ASN1_ERR_INVALID, true},
    {"1C 03 00 00 41", ASN1_ERR_INVALID, true},
    {"1E 02 00 41", 0, true},
    {"1E 02 D8 00", ASN1_ERR_INVALID, true},
    {"1E 01 41", ASN1_ERR_INVALID, true},
    // Constructed and unsupported types.
    {"24 00", ASN1_ERR_CONSTRUCTED, true},
    {"10 00", ASN1_ERR_TAG_TYPE, true},
    {"11 00", ASN1_ERR_TAG_TYPE, true},
    {"00 00", ASN1_ERR_TAG_TYPE, true},
    {"09 00", ASN1_ERR_TAG_TYPE, true},
    {"1D 00", ASN1_ERR_TAG_TYPE, true},
    {"30 00", 0, true},
    {"31 00", 0, true},
};

// The rows are independent, since run_reader builds a new reader for each. EXPECT keeps the loop
// going after a failure, so one run reports all the bad rows.
TEST(DerReader, ElementTable)
{
    for (const reader_row& row : reader_rows) {
        // The rows share one EXPECT line, so without this label a failure would not show which
        // input caused it.
        SCOPED_TRACE(row.hex);
        EXPECT_EQ(run_reader(unhex(row.hex), walk_all, row.check), row.code);
    }
}

// Times: the reader's checks (contents rules) on UTCTime and GeneralizedTime.
struct time_row {
    // Identifier octet: 0x17 is UTCTime, 0x18 GeneralizedTime.
    uint8_t tag;
    // Contents only; the test puts the tag and length in front.
    const char* text;
    // In these rows a wrong length gives the format error, a non-digit, missing Z or impossible
    // field such as month 13 the range error, and a day its month lacks the invalid error.
    uint32_t code;
};

// Leap years decide several rows. UTCTime year 00 accepts 29 February, so it is read as 2000 and
// not 1900, which had no such day. GeneralizedTime refuses that day in 1900 and 2100, divisible by
// 100 but not by 400, and accepts it in 2000 and 2024. The 13 characters 9912312359590 have the
// right length and fail on the last one, hence range and not format.
const time_row time_rows[] = {
    {0x17, "000229120000Z", 0},
    {0x17, "010229120000Z", ASN1_ERR_INVALID},
    {0x17, "991231235960Z", ASN1_ERR_RANGE},
    {0x17, "991231240000Z", ASN1_ERR_RANGE},
    {0x17, "991331000000Z", ASN1_ERR_RANGE},
    {0x17, "990100000000Z", ASN1_ERR_RANGE},
    {0x17, "990431000000Z", ASN1_ERR_INVALID},
    {0x17, "9912312359590", ASN1_ERR_RANGE},
    {0x17, "99123123595+Z", ASN1_ERR_RANGE},
    {0x17, "991231235959+0000", ASN1_ERR_FORMAT},
    {0x17, "20000229000000Z", ASN1_ERR_FORMAT},
    {0x17, "9912312359Z", ASN1_ERR_FORMAT},
    {0x18, "20000229000000Z", 0},
    {0x18, "21000229000000Z", ASN1_ERR_INVALID},
    {0x18, "19000229000000Z", ASN1_ERR_INVALID},
    {0x18, "20240229000000Z", 0},
    {0x18, "20230229000000Z", ASN1_ERR_INVALID},
    {0x18, "2X240101000000Z", ASN1_ERR_RANGE},
    {0x18, "20240101000000.5Z", ASN1_ERR_FORMAT},
    {0x18, "000229120000Z", ASN1_ERR_FORMAT},
    {0x18, "99991231235959Z", 0},
};

TEST(DerReader, TimeTable)
{
    for (const time_row& row : time_rows) {
        SCOPED_TRACE(row.text);
        // The braces make a two-byte vector of tag and length, not a vector of a given size. One
        // length byte is enough only below 128 characters; the longest text here has 17.
        bytes data{row.tag, uint8_t(strlen(row.text))};
        // strlen leaves out the terminating null, which would otherwise count as a trailing byte
        // after the element.
        data.insert(data.end(), row.text, row.text + strlen(row.text));
        EXPECT_EQ(run_reader(data, walk_all), row.code);
    }
}

// Pins the limit from both sides: 19 nested SEQUENCEs can be entered and left, 20 give the depth
// error, whether they are entered by hand, walked or skipped.
TEST(DerReader, NestingLimit)
{
    // Builds from the inside out, wrapping the previous result in a new SEQUENCE header. Depth 1
    // gives 30 00 and depth 2 gives 30 02 30 00, so the size is twice the depth. The single length
    // byte stays valid up to the 60 levels used below, where the outermost length is 118.
    auto nested = [](int depth) {
        bytes data;
        for (int i = 0; i < depth; i++) {
            bytes outer{0x30, uint8_t(data.size())};
            outer.insert(outer.end(), data.begin(), data.end());
            data = outer;
        }
        return data;
    };
    // Returns the steps for run_reader. The inner lambda copies depth, because the parameter is
    // gone by the time the steps run.
    auto enter = [](int depth) {
        return [depth](der_reader* r) {
            for (int i = 0; i < depth; i++)
                der_expect(r, 0x30);
            // Leaves once for each level entered, innermost first, so that der_finish runs at the
            // outermost level.
            for (int i = 0; i < depth; i++)
                der_leave(r);
        };
    };
    EXPECT_EQ(run_reader(nested(19), enter(19)), 0u);
    // The twentieth der_expect throws here, so the loop of der_leave calls is not reached.
    EXPECT_EQ(run_reader(nested(20), enter(20)), uint32_t(ASN1_ERR_DEPTH));
    EXPECT_EQ(run_reader(nested(20), walk_all), uint32_t(ASN1_ERR_DEPTH));
    // der_skip has the reader's own signature for a step and is passed directly. It has to look
    // inside the element to notice the depth, so skipping does not get round the limit.
    EXPECT_EQ(run_reader(nested(20), der_skip), uint32_t(ASN1_ERR_DEPTH));
    // Deep input is refused, not recursed into.
    EXPECT_EQ(run_reader(nested(60), walk_all), uint32_t(ASN1_ERR_DEPTH));
}

// Each case is a short script on a new reader. A der_error ends the script at the failing call and
// also bypasses der_finish, so an expected code may come from the last step shown or, if the steps
// pass, from der_finish. EXPECT calls inside a lambda report failures without stopping the script.
TEST(DerReader, Operations)
{
    // Expect: a mismatch is 19; an exhausted level is 19.
    EXPECT_EQ(run_reader(unhex("02 01 01"), [](der_reader* r) { der_expect(r, 0x04); }),
              uint32_t(ASN1_ERR_MISSING));
    EXPECT_EQ(run_reader(unhex("30 00"),
                         [](der_reader* r) {
                             der_expect(r, 0x30);
                             // The SEQUENCE just entered is empty, so there is no element to
                             // compare with the tag, and the result is the same code as for a
                             // mismatch.
                             der_expect(r, 0x02);
                         }),
              uint32_t(ASN1_ERR_MISSING));
    // Optional: absent leaves the reader where it was.
    EXPECT_EQ(run_reader(unhex("30 03 02 01 05"),
                         [](der_reader* r) {
                             der_expect(r, 0x30);
                             // The next element is an INTEGER, so NULL is reported absent without
                             // a throw, and the following call can still match the INTEGER.
                             EXPECT_FALSE(der_optional(r, 0x05));
                             EXPECT_TRUE(der_optional(r, 0x02));
                             // After a match, cur_length and cur_data describe the contents
                             // without the header: one byte, value 5.
                             EXPECT_EQ(r->cur_length, 1u);
                             EXPECT_EQ(r->cur_data[0], 5);
                             // At the end of a level an optional element is simply absent; only
                             // the required form throws. der_leave then succeeds because nothing
                             // is left unread.
                             EXPECT_FALSE(der_optional(r, 0x02));
                             der_leave(r);
                         }),
              0u);
    // Leave: bytes left is 20; leaving level 0 is 20.
    EXPECT_EQ(run_reader(unhex("30 03 02 01 05"),
                         [](der_reader* r) {
                             der_expect(r, 0x30);
                             // The three bytes of the INTEGER are still unread, so leaving the
                             // SEQUENCE throws.
                             der_leave(r);
                         }),
              uint32_t(ASN1_ERR_EXTRANEOUS));
    EXPECT_EQ(run_reader(bytes{}, der_leave), uint32_t(ASN1_ERR_EXTRANEOUS));
    // Finish: trailing bytes after the outermost element.
    EXPECT_EQ(run_reader(unhex("30 00 00"),
                         [](der_reader* r) {
                             der_expect(r, 0x30);
                             // Leaving the empty SEQUENCE succeeds; the lone 00 behind it is
                             // caught by der_finish. The walk in the element table reports a
                             // similar stray byte as incomplete instead, because it tries to read
                             // it as a header.
                             der_leave(r);
                         }),
              uint32_t(ASN1_ERR_EXTRANEOUS));
    // Type mask: NULL, OID or SEQUENCE; anything else 19.
    for (const char* ok : {"05 00", "06 01 2A", "30 00"})
        EXPECT_EQ(run_reader(unhex(ok), [](der_reader* r) { der_expect_type_mask(r, 0x10060); }), 0u)
            << ok;
    // Bit n of the mask admits universal type n: 0x10060 is bits 5, 6 and 16, for NULL, OBJECT
    // IDENTIFIER and SEQUENCE. INTEGER is 2 and SET is 17, so both miss, and A0 is a
    // context-specific tag.
    for (const char* bad : {"02 01 01", "A0 00", "31 00"})
        EXPECT_EQ(run_reader(unhex(bad), [](der_reader* r) { der_expect_type_mask(r, 0x10060); }),
                  uint32_t(ASN1_ERR_MISSING))
            << bad;
    // Tag list and range.
    static const uint8_t list[] = {0x17, 0x18};
    // The input is the GeneralizedTime 20000229000000Z, which also has to pass the contents checks
    // of the checked reader. The list is static, so the lambda can use it without a capture; 2 is
    // its number of entries.
    EXPECT_EQ(run_reader(unhex("18 0F 32 30 30 30 30 32 32 39 30 30 30 30 30 30 5A"),
                         [](der_reader* r) { der_expect_tag_list(r, list, 2); }),
              0u);
    EXPECT_EQ(run_reader(unhex("04 00"), [](der_reader* r) { der_expect_tag_list(r, list, 2); }),
              uint32_t(ASN1_ERR_MISSING));
    EXPECT_EQ(run_reader(unhex("82 00"), [](der_reader* r) { der_expect_tag_range(r, 0x80, 0x88); }),
              0u);
    // 0x89 is the first tag above the upper bound of 0x88.
    EXPECT_EQ(run_reader(unhex("89 00"), [](der_reader* r) { der_expect_tag_range(r, 0x80, 0x88); }),
              uint32_t(ASN1_ERR_MISSING));
    // Skip: a whole subtree, checked.
    EXPECT_EQ(run_reader(unhex("30 08 30 03 02 01 01 04 01 AA"), der_skip), 0u);
    // Differs from the case above only in the INTEGER two levels down: 80 has its top bit set and
    // is negative. Skipping therefore still applies the contents rules to nested elements.
    EXPECT_EQ(run_reader(unhex("30 08 30 03 02 01 80 04 01 AA"), der_skip),
              uint32_t(ASN1_ERR_NEGATIVE));
    // With no element to skip, the required form throws, while the optional form on the next line
    // returns false and lets der_finish pass.
    EXPECT_EQ(run_reader(bytes{}, der_skip), uint32_t(ASN1_ERR_MISSING));
    EXPECT_EQ(run_reader(bytes{}, [](der_reader* r) { EXPECT_FALSE(der_skip_optional(r)); }), 0u);
    // Entering BIT STRING and OCTET STRING contents.
    EXPECT_EQ(run_reader(unhex("03 04 00 02 01 07"),
                         [](der_reader* r) {
                             der_expect(r, 0x03);
                             // The first contents byte, 00, is the count of unused bits. Entering
                             // steps past it, so the next read starts at 02 01 07.
                             der_enter_bit_string(r);
                             der_expect(r, 0x02);
                             der_leave(r);
                         }),
              0u);
    EXPECT_EQ(run_reader(unhex("03 04 01 02 01 06"),
                         [](der_reader* r) {
                             der_expect(r, 0x03);
                             // One unused bit is declared and the last byte, 06, has that bit
                             // clear, so der_expect accepts the string. Entering refuses it,
                             // because the contents are not a whole number of bytes.
                             der_enter_bit_string(r);
                         }),
              uint32_t(ASN1_ERR_DISALLOWED));
    EXPECT_EQ(run_reader(unhex("04 03 02 01 07"),
                         [](der_reader* r) {
                             der_expect(r, 0x04);
                             // An OCTET STRING has no leading count, so its three contents bytes
                             // are read as the INTEGER from the start.
                             der_enter_octet_string(r);
                             der_expect(r, 0x02);
                             der_leave(r);
                         }),
              0u);
    EXPECT_EQ(run_reader(unhex("04 03 02 01 07"),
                         [](der_reader* r) {
                             der_expect(r, 0x04);
                             // The current element is an OCTET STRING, and entering checks the
                             // type before it looks at the contents.
                             der_enter_bit_string(r);
                         }),
              uint32_t(ASN1_ERR_MISSING));
    // An empty BIT STRING under the unchecked reader cannot be entered.
    EXPECT_EQ(run_reader(unhex("03 00"),
                         [](der_reader* r) {
                             der_expect(r, 0x03);
                             // The checked reader would already have refused the empty string with
                             // ASN1_ERR_EMPTY. Unchecked, der_expect lets it through, so entering
                             // must itself cope with a missing count byte.
                             der_enter_bit_string(r);
                         },
                         false),
              uint32_t(ASN1_ERR_DISALLOWED));
    // Implicit tags: contents checked as the universal type; application 15.
    EXPECT_EQ(run_reader(unhex("81 02 03 F9"), [](der_reader* r) { der_expect_implicit(r, 0x81, 0x03); }),
              uint32_t(ASN1_ERR_INVALID));
    // 0x81 is the tag in the data and 0x03 the type whose rules apply. F8 has its low three bits
    // clear, as the count of 3 demands; F9 in the case above does not.
    EXPECT_EQ(run_reader(unhex("81 02 03 F8"), [](der_reader* r) { der_expect_implicit(r, 0x81, 0x03); }),
              0u);
    // The class error comes from the type argument, 0x41, not from the data, whose tag matches
    // 0x81.
    EXPECT_EQ(run_reader(unhex("81 01 00"), [](der_reader* r) { der_expect_implicit(r, 0x81, 0x41); }),
              uint32_t(ASN1_ERR_CLASS));
    // The tag in the data is 0x81, not 0x82, so the call returns false and consumes nothing. The
    // unread element then makes der_finish throw.
    EXPECT_EQ(run_reader(unhex("81 01 00"),
                         [](der_reader* r) { EXPECT_FALSE(der_optional_implicit(r, 0x82, 0x03)); },
                         true),
              uint32_t(ASN1_ERR_EXTRANEOUS));
    // read_next reads without descending.
    EXPECT_EQ(run_reader(unhex("30 03 02 01 01"),
                         [](der_reader* r) {
                             // The SEQUENCE is taken as one element: depth stays 0 and the INTEGER
                             // inside is never visited, so the second read finds the end of the
                             // input.
                             EXPECT_TRUE(der_read_next(r));
                             EXPECT_EQ(r->depth, 0);
                             EXPECT_FALSE(der_read_next(r));
                             EXPECT_TRUE(der_pop_finished_levels(r));
                         }),
              0u);
}

// Checks that a failed reader still identifies the element it stopped at. run_reader copies its
// reader out after catching the error, and asn1_error_text takes the type named in the message
// from that copy.
TEST(DerReader, MessagesOfFailedElements)
{
    // Left unset here, because run_reader overwrites it before it is read.
    der_reader r;
    EXPECT_EQ(run_reader(unhex("41 00"), walk_all, true, &r), uint32_t(ASN1_ERR_CLASS));
    EXPECT_STREQ(asn1_error_text(ASN1_ERR_CLASS, &r),
                 "ASN.1 contains an element with an Application tag class, which is not currently supported");
    EXPECT_EQ(run_reader(unhex("01 01 01"), walk_all, true, &r), uint32_t(ASN1_ERR_INVALID));
    EXPECT_STREQ(asn1_error_text(ASN1_ERR_INVALID, &r),
                 "ASN.1 contains an element of type BOOLEAN which contains a value other than TRUE or FALSE");
    // 0x10 is the type number of SEQUENCE without the constructed bit 0x20, so it is refused, and
    // the message stays general instead of naming a type.
    EXPECT_EQ(run_reader(unhex("10 00"), walk_all, true, &r), uint32_t(ASN1_ERR_TAG_TYPE));
    EXPECT_STREQ(asn1_error_text(ASN1_ERR_TAG_TYPE, &r),
                 "ASN.1 contains an element with a tag type which is not currently supported");
}

// asn1_error_text by code and current identifier.
struct text_row {
    // Written as plain numbers, so the table also pins the numeric value behind each message.
    uint32_t code;
    // An int, so that -1 stays distinct from every identifier octet, 0 to 255.
    int tag;  // -1: no reader
    // Compared character by character, so any rewording of a message must be made here too.
    const char* text;
};

// Codes outside 1 to 24 give "No error", as 0, 25 and 1000 show. Several codes choose their
// wording by tag and need a general text for other tags or a null reader: code 10 names INTEGER
// for 0x02 but falls back to "an invalid value" for 0x30 and for no reader. The code_of helper
// searches these texts in ascending code order, so two codes sharing a text would make it return
// the lower one.
const text_row text_rows[] = {
    {0, -1, "No error"},
    {25, 0x02, "No error"},
    {1000, -1, "No error"},
    {1, 0x02, "ASN.1 contains an incomplete element"},
    {2, -1, "ASN.1 contains an element using high tag form, which is unsupported"},
    {3, -1, "ASN.1 contains an element with length which exceeds supplied data"},
    {4, -1, "ASN.1 contains an element using indefinite length encoding, which is a violation of the Distinguished Encoding Rules"},
    {5, -1, "ASN.1 contains an element using a non-compact definition of its length, which is a violation of the Distinguished Encoding Rules"},
    {6, -1, "ASN.1 contains an element which exceeds the maximum element size that is currently supported"},
    {7, 0x01, "ASN.1 contains an element of type BOOLEAN which contains more than a single byte, which is a violation of the specification"},
    {7, 0x17, "ASN.1 contains an element of type UTCTime which is in a format other than YYMMDDHHMMSSZ"},
    {7, 0x18, "ASN.1 contains an element of type GeneralizedTime which is in a format other than YYYYMMDDHHMMSSZ"},
    {7, 0x03, "ASN.1 contains an element whose contents are formatted incorrectly"},
    {8, 0x02, "ASN.1 contents are formatted in a way which is unsupported"},
    {9, 0x17, "ASN.1 contains an element of type UTCTime with improperly formatted contents"},
    {9, 0x18, "ASN.1 contains an element of type GeneralizedTime with improperly formatted contents"},
    {9, 0x80, "ASN.1 contains an element with a value out of range"},
    {10, 0x02, "ASN.1 contains an element of type INTEGER which contains a value with leading zeros, which is disallowed"},
    {10, 0x03, "ASN.1 contains an element of type BIT STRING which does not contain a valid set of bits"},
    {10, 0x05, "ASN.1 contains an element of type NULL containing data, which is disallowed"},
    {10, 0x06, "ASN.1 contains an element of type OBJECT IDENTIFIER containing an invalid value"},
    {10, 0x0A, "ASN.1 contains an element of type ENUMERATED which contains a value with leading zeros, which is disallowed"},
    {10, 0x0C, "ASN.1 contains an element of type UTF8String containing an invalid character"},
    {10, 0x12, "ASN.1 contains an element of type NumericString containing an invalid character"},
    {10, 0x13, "ASN.1 contains an element of type PrintableString containing an invalid character"},
    {10, 0x14, "ASN.1 contains an element of type TeletexString/T61String containing an invalid character"},
    {10, 0x16, "ASN.1 contains an element of type IA5String containing an invalid character"},
    {10, 0x17, "ASN.1 contains an element of type UTCTime with an invalid date"},
    {10, 0x18, "ASN.1 contains an element of type GeneralizedTime with an invalid date"},
    {10, 0x1A, "ASN.1 contains an element of type VisibleString containing an invalid character"},
    {10, 0x1C, "ASN.1 contains an element of type UniversalString containing an invalid character"},
    {10, 0x1E, "ASN.1 contains an element of type BMPString containing an invalid character"},
    {10, 0x30, "ASN.1 contains an element with an invalid value"},
    {11, 0x01, "ASN.1 contains an element of type BOOLEAN which does not contain a value"},
    {11, 0x02, "ASN.1 contains an element of type INTEGER which does not contain a value"},
    {11, 0x03, "ASN.1 contains an element of type BIT STRING which does not contain a value"},
    {11, 0x06, "ASN.1 contains an element of type OBJECT IDENTIFIER which does not contain a value"},
    {11, 0x0A, "ASN.1 contains an element of type ENUMERATED which does not contain a value"},
    {11, 0x04, "ASN.1 contains an element which does not contain a value"},
    {12, -1, "ASN.1 contents contain a value which is unsupported"},
    {13, 0x02, "ASN.1 contains an element of type INTEGER whose value is disallowed"},
    {13, 0x03, "ASN.1 contains an element of type BIT STRING whose set of bits is disallowed"},
    {13, 0x04, "ASN.1 contains an element of type OCTET STRING whose set of octets is disallowed"},
    {13, 0x06, "ASN.1 contains an element of type OBJECT IDENTIFIER whose value is disallowed"},
    {13, 0xA1, "ASN.1 contains an element whose value is disallowed"},
    {14, -1, "ASN.1 contains an element which is constructed, but uses a type which does not allow it to be constructed"},
    {15, 0x41, "ASN.1 contains an element with an Application tag class, which is not currently supported"},
    {15, 0xC1, "ASN.1 contains an element with a Private tag class, which is not currently supported"},
    {15, 0x81, "ASN.1 contains an element with a tag class which is not currently supported"},
    {15, -1, "ASN.1 contains an element with a tag class which is not currently supported"},
    {10, -1, "ASN.1 contains an element with an invalid value"},
    {16, 0x00, "ASN.1 contains an element with a BER decoder tag type (0), which is not currently supported"},
    {16, 0x07, "ASN.1 contains an element with an ObjectDescriptor tag type (7), which is not currently supported"},
    {16, 0x08, "ASN.1 contains an element with an INSTANCE OF/EXTERNAL tag type (8), which is not currently supported"},
    {16, 0x09, "ASN.1 contains an element with a REAL tag type (9), which is not currently supported"},
    {16, 0x0B, "ASN.1 contains an element with an EMBEDDED PPV tag type (11), which is not currently supported"},
    {16, 0x0D, "ASN.1 contains an element with a RELATIVE-OID tag type (13), which is not currently supported"},
    {16, 0x0E, "ASN.1 contains an element with a TIME tag type (14), which is not currently supported"},
    {16, 0x0F, "ASN.1 contains an element with a Reserved tag type (15), which is not currently supported"},
    {16, 0x15, "ASN.1 contains an element with a VideotexString tag type (21), which is not currently supported"},
    {16, 0x19, "ASN.1 contains an element with a GraphicString tag type (25), which is not currently supported"},
    {16, 0x1B, "ASN.1 contains an element with a GeneralString tag type (27), which is not currently supported"},
    {16, 0x1D, "ASN.1 contains an element with a CHARACTER STRING tag type (29), which is not currently supported"},
    {16, 0x10, "ASN.1 contains an element with a tag type which is not currently supported"},
    {17, 0x02, "ASN.1 contains an INTEGER with a negative value, which is not currently supported"},
    {17, 0x0A, "ASN.1 contains an ENUMERATED with a negative value, which is not currently supported"},
    {17, -1, "ASN.1 contains an element with a negative value, which is not currently supported"},
    {18, -1, "ASN.1 contains nested elements exceeding the depth that is currently supported"},
    {19, -1, "ASN.1 is missing a required element"},
    {20, -1, "ASN.1 contains an extraneous element"},
    {21, -1, "ASN.1 contains a duplicate element"},
    {22, -1, "ASN.1 contains more elements than is currently supported"},
    {23, -1, "ASN.1 contains a set with unsorted contents"},
    {24, -1, "ASN.1 contents contain an unsupported OBJECT IDENTIFIER"},
};

TEST(DerReader, ErrorTexts)
{
    for (const text_row& row : text_rows) {
        // Rows with the same code share this label; the expected text in the failure message tells
        // them apart.
        SCOPED_TRACE(row.code);
        der_reader r{};
        // A tag of -1 becomes 0xFF here, which has no effect because such rows pass a null reader
        // below.
        r.cur_tag = uint8_t(row.tag);
        EXPECT_STREQ(asn1_error_text(row.code, row.tag < 0 ? nullptr : &r), row.text);
    }
}

// Covers a check with three outcomes: true, false or a thrown code. The false row is 07 80 00,
// which ends in an all-zero byte; a wrong count of unused bits throws instead.
TEST(DerReader, NamedBits)
{
    struct row {
        // Contents of a BIT STRING without tag and length, starting with the count of unused bits.
        const char* hex;
        // Limits the contents size with the count byte included: 00 FF fits a limit of 2, while
        // the four bytes of 00 FF FF FF exceed 3.
        uint32_t max;
        // A thrown code of 0 or 1 could not be told from false or true, so rows must expect
        // neither.
        int result;  // 1 true, 0 false, else the code thrown
    };
    // The count must equal the zero bits below the lowest set bit. 80 has seven of them, so 07 80
    // passes and 00 80 throws; 86 is 10000110 and has one, so 01 86 passes and 00 86 throws. A
    // lone 00 is the empty set, but a lone 01 counts an unused bit with no byte to hold it.
    const row rows[] = {
        {"07 80", 4, 1},     {"07 80 00", 4, 0},  {"00 80", 4, ASN1_ERR_INVALID},
        {"00", 4, 1},        {"01", 4, ASN1_ERR_INVALID}, {"00 FF FF FF", 3, ASN1_ERR_DISALLOWED},
        {"01 86", 4, 1},     {"00 86", 4, ASN1_ERR_INVALID},     {"00 FF", 2, 1},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.hex);
        bytes c = unhex(t.hex);
        der_reader r{};
        int got;
        try {
            got = der_named_bits_minimal(c.data(), uint32_t(c.size()), t.max, &r) ? 1 : 0;
        } catch (const der_error& e) {
            got = int(e.code);
        }
        EXPECT_EQ(got, t.result);
    }
}

// Tests der_scan_shape, which works on a plain buffer without a reader and reports refusal by
// returning false, not by throwing.
TEST(DerShape, Scan)
{
    struct row {
        const char* hex;
        bool ok;
        // Number of elements directly inside the SEQUENCE; not compared in rows that are refused.
        uint32_t count;
    };
    // The two long rows pin the element limit. Each INTEGER takes three bytes, so 1E (30) holds
    // ten and is accepted, while 21 (33) holds eleven and is refused although its encoding is well
    // formed.
    const row rows[] = {
        {"30 06 02 01 01 02 01 02", true, 2},
        {"30 05 02 01 01 05 00", true, 2},           // NULL last
        {"30 05 05 00 02 01 01", false, 0},          // NULL in the middle
        {"30 00", false, 0},                         // empty outer
        {"31 03 02 01 01", false, 0},                // not a SEQUENCE
        {"30 03 02 01 01 00", false, 0},             // trailing byte
        {"30 04 02 01 01", false, 0},                // outer past the end
        {"30 81 03 02 01 01", false, 0},             // non-minimal 81
        {"30 83 00 00 03 02 01 01", false, 0},       // three length octets
        {"30 03 02 81 01", false, 0},                // inner non-minimal
        {"30 02 02 05", false, 0},                   // inner past the end
        {"30 01 02", false, 0},                      // one byte left
        {"30 1E 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01",
         true, 10},
        {"30 21 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01",
         false, 0},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.hex);
        bytes d = unhex(t.hex);
        der_shape s;
        // The size parameter has 16 bits, so an input above 65535 bytes would be cut by the cast;
        // these rows are far shorter.
        EXPECT_EQ(der_scan_shape(&s, d.data(), uint16_t(d.size())), t.ok);
        if (t.ok) {
            EXPECT_EQ(s.count, t.count);
        }
    }
    // Lengths in 81 and 82 forms, and the first two contents.
    bytes big = unhex("30 82 01 87 04 81 80");
    // Seven bytes of headers are in place: four for the SEQUENCE and three for the OCTET STRING.
    // Growing the vector keeps them and appends the 0x80 contents bytes.
    big.resize(7 + 0x80, 0xAA);
    big.insert(big.end(), {0x02, 0x82, 0x01, 0x00});
    // Completes the INTEGER whose four-byte header was just added. The SEQUENCE contents are then
    // 3 + 128 + 4 + 256 = 391 bytes, the 01 87 in its header; a change to either part must update
    // that length.
    big.resize(big.size() + 0x100, 0x11);
    der_shape s;
    // ASSERT stops the test on failure, since the checks below read fields that are meaningful
    // only after a successful scan. The shape points into big, so big must not grow or go away
    // from here on.
    ASSERT_TRUE(der_scan_shape(&s, big.data(), uint16_t(big.size())));
    EXPECT_EQ(s.count, 2u);
    EXPECT_EQ(s.tags[0], 0x04);
    EXPECT_EQ(s.tags[1], 0x02);
    // Points at the tag of the first element, just past the four-byte outer header.
    EXPECT_EQ(s.first, big.data() + 4);
    // Counts the whole element, header included: 3 + 0x80.
    EXPECT_EQ(s.first_length, 0x83);
    const uint8_t* c = nullptr;
    uint16_t n = 0;
    der_scan_first_contents(&s, &c, &n);
    // Unlike s.first, this skips the element's own three-byte header, so the length that goes with
    // it is 0x80 and not 0x83.
    EXPECT_EQ(c, big.data() + 7);
    EXPECT_EQ(n, 0x80);
    der_scan_second_contents(&s, &c, &n);
    // The second contents start after the 7 header bytes, 0x80 contents bytes and the INTEGER's
    // four-byte header, at offset 139.
    EXPECT_EQ(c, big.data() + 7 + 0x80 + 4);
    EXPECT_EQ(n, 0x100);
}

}  // namespace
