/*
 * Checks the conversion between second counts from 1970 and the two DER time texts, in both
 * directions. A fixed table pins the formatting of both forms and the parsing of the one with a
 * four-digit year, and a separate test pins how a two-digit year gets its century. Seeded random
 * values then go to text and back. The last test covers the field validator, which takes the
 * 13-character form without a century.
 */
#include "asn1_util.h"

#include <cstring>
#include <random>

namespace {

struct format_row {
    int64_t seconds;
    const char* utc;
    const char* generalized;
};

// Second counts checked against Python's datetime (UTC).
const format_row format_rows[] = {
    {0, "700101000000Z", "19700101000000Z"},
    {-1, "691231235959Z", "19691231235959Z"},
    {2524607999, "491231235959Z", "20491231235959Z"},
    {2524608000, "500101000000Z", "20500101000000Z"},
    {951782400, "000229000000Z", "20000229000000Z"},
    {4107542400, "000301000000Z", "21000301000000Z"},
    {-631152000, "500101000000Z", "19500101000000Z"},
    {253402300799, "991231235959Z", "99991231235959Z"},
    {-62135596800, "010101000000Z", "00010101000000Z"},
    {1700000000, "231114221320Z", "20231114221320Z"},
    {-2208988800, "000101000000Z", "19000101000000Z"},
};

TEST(DerTime, Format)
{
    for (const format_row& row : format_rows) {
        SCOPED_TRACE(row.seconds);
        // Room for the characters alone, Z included and no terminator, so the strings below are
        // built with explicit lengths.
        char utc[13], gen[15];
        der_utc_time_format(utc, row.seconds);
        der_generalized_time_format(gen, row.seconds);
        EXPECT_EQ(std::string(utc, 13), row.utc);
        EXPECT_EQ(std::string(gen, 15), row.generalized);
        // The short form is not parsed back here because it is ambiguous across the table:
        // 2524608000 and -631152000 both give 500101000000Z.
        EXPECT_EQ(der_generalized_time_parse(row.generalized), row.seconds);
    }
}

TEST(DerTime, UtcCenturyRule)
{
    // Years 50 to 99 read as 19xx and 00 to 49 as 20xx, so 50 gives a negative count and 49 gives
    // 2049.
    EXPECT_EQ(der_utc_time_parse("500101000000Z"), -631152000);
    EXPECT_EQ(der_utc_time_parse("491231235959Z"), 2524607999);
    EXPECT_EQ(der_utc_time_parse("700101000000Z"), 0);
    EXPECT_EQ(der_utc_time_parse("000229000000Z"), 951782400);
}

TEST(DerTime, RoundTrip)
{
    // The fixed seed makes a failing value come up again on the next run.
    std::mt19937_64 rng(7);
    // UTCTime covers 1950-2049; GeneralizedTime years 1-9999.
    std::uniform_int_distribution<int64_t> utc_range(-631152000, 2524607999);
    std::uniform_int_distribution<int64_t> gen_range(-62135596800, 253402300799);
    for (int i = 0; i < 20000; i++) {
        int64_t u = utc_range(rng), g = gen_range(rng);
        char text[15];
        der_utc_time_format(text, u);
        ASSERT_TRUE(der_time_fields_valid(text));
        ASSERT_EQ(der_utc_time_parse(text), u);
        der_generalized_time_format(text, g);
        // The century digits are skipped: 20000229000000Z is checked as 000229000000Z.
        ASSERT_TRUE(der_time_fields_valid(text + 2));
        ASSERT_EQ(der_generalized_time_parse(text), g);
    }
}

TEST(DerTime, FieldRule)
{
    const char* valid[] = {"000101000000Z", "991231235959Z", "120229235959Z"};
    // One broken rule each: month 13 and 0, day 32 and 0, hour 24, minute 60, second 60, no final
    // Z, a letter among the digits, a lower-case z.
    const char* invalid[] = {"001301000000Z", "000001000000Z", "000132000000Z", "000100000000Z",
                             "000101240000Z", "000101006000Z", "000101000060Z", "0001010000001",
                             "0A0101000000Z", "000101000000z"};
    for (const char* t : valid)
        EXPECT_TRUE(der_time_fields_valid(t)) << t;
    for (const char* t : invalid)
        EXPECT_FALSE(der_time_fields_valid(t)) << t;
}

}  // namespace
