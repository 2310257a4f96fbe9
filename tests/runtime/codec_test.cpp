/*
 * Exercises the base64, hex and decimal codecs with known vectors, malformed text, size limits and
 * seeded random round trips. Encoded text is fed back through the plain, lenient and strict
 * decoders, in both the caller-buffer and the allocating forms, so that the variants check one
 * another. Well-formed base64 goes through one shared helper that runs the whole set of decoders,
 * while error positions and skipping rules have tables of their own. Allocated results are held by
 * a small owner that frees them at scope end. Error pointers mostly start out non-null, so a null
 * afterwards shows that the strict decoder cleared them.
 */
#include "crypto/runtime/codec.h"
#include "crypto/runtime/internal.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using tarn_test::bytes;
using tarn_test::unhex;

namespace {

bytes to_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

// A null buffer becomes a visible marker, so a codec that returned nothing shows up as a text
// mismatch and not as a crash. The explicit length keeps any NUL inside the data.
std::string text_of(const byte_buffer* b)
{
    return b ? std::string(reinterpret_cast<const char*>(b->data), b->length) : "<null>";
}

// Null and a zero-length buffer look the same here; a test that must tell them apart has to check
// the pointer itself.
bytes bytes_of(const byte_buffer* b) { return b ? bytes(b->data, b->data + b->length) : bytes{}; }

// Owns a codec result.
struct buf_owner {
    // One owner per buffer: a copy would free the same buffer twice, so owners are built in place
    // and loops go over their addresses.
    byte_buffer* b;
    explicit buf_owner(byte_buffer* p) : b(p) {}
    ~buf_owner()
    {
        if (b)
            buf_free(b);
    }
};

// Each value selects one alphabet and is combined with the padding flag by OR.
constexpr uint32_t alphabets[] = {CODEC_BASE64_STD, CODEC_BASE64_URL, CODEC_BASE64_DOT_DASH,
                                  CODEC_BASE64_UNDERSCORE_COLON};

// Decodes with every base64 decoder into a guarded buffer; all must agree
// with want and none may write past its result.
void expect_base64_decodes(const std::string& text, uint32_t flags, const bytes& want)
{
    // Puts the text and flags into any failure message below, since many tests share this helper.
    SCOPED_TRACE("text '" + text + "' flags " + std::to_string(flags));
    const char* s = text.data();
    size_t n = text.size();
    for (int kind = 0; kind < 3; kind++) {
        // Four characters carry at most three bytes, so n + 16 leaves filler after any correct
        // result and out[got] stays inside the vector, even when n is 0.
        std::vector<uint8_t> out(n + 16, 0xA5);
        const char* err = s;
        size_t got = kind == 0   ? codec_base64_decode(s, n, flags, out.data())
                     : kind == 1 ? codec_base64_decode_lenient(s, n, flags, out.data())
                                 : codec_base64_decode_strict(s, n, flags, out.data(), &err);
        EXPECT_EQ(bytes(out.begin(), out.begin() + got), want) << "kind " << kind;
        // The byte just past the result must still be filler. For "Zg" the result is one byte, so
        // a decoder that stored a full three-byte group would be caught at out[1].
        EXPECT_EQ(out[got], 0xA5) << "kind " << kind;
        if (kind == 2) {
            EXPECT_EQ(err, nullptr);
        }
    }
    // For well-formed text this size is exact, with or without padding; it is not just an upper
    // bound.
    EXPECT_EQ(codec_base64_decoded_size(s, n), want.size());
    const char* err = s;
    buf_owner plain(codec_base64_decode_alloc(s, n, flags));
    buf_owner lenient(codec_base64_decode_lenient_alloc(s, n, flags));
    buf_owner strict(codec_base64_decode_strict_alloc(s, n, flags, &err));
    EXPECT_EQ(err, nullptr);
    for (const buf_owner* o : {&plain, &lenient, &strict}) {
        // The allocating forms report an empty result as null, not as a buffer of length 0.
        if (want.empty()) {
            EXPECT_EQ(o->b, nullptr);
        } else {
            EXPECT_EQ(bytes_of(o->b), want);
        }
    }
}

}  // namespace

// RFC 4648 section 10: the test vectors hold only alphanumerics, so they
// read the same in every alphabet.
TEST(Base64, Rfc4648VectorsEveryAlphabet)
{
    const struct {
        const char* in;
        const char* padded;
        const char* unpadded;
    } rows[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    };
    for (uint32_t alphabet : alphabets) {
        for (const auto& r : rows) {
            bytes in = to_bytes(r.in);
            for (bool pad : {true, false}) {
                uint32_t flags = alphabet | (pad ? uint32_t(CODEC_BASE64_PAD) : 0u);
                std::string want = pad ? r.padded : r.unpadded;
                // The longest row is 8 characters plus the NUL.
                char out[16];
                // Without the filler, a NUL left on the stack by chance could hide an encoder that
                // forgot to write its terminator.
                memset(out, 'x', sizeof out);
                // The returned count leaves out the NUL, even when the flag asks for one.
                EXPECT_EQ(codec_base64_encode(in.data(), in.size(), flags | CODEC_NUL_TERMINATE, out),
                          want.size());
                EXPECT_STREQ(out, want.c_str());
                // CODEC_NUL_TERMINATE is not passed here, yet a NUL is expected just past the
                // length: the allocating form adds it without being asked.
                buf_owner enc(codec_base64_encode_alloc(in.data(), in.size(), flags));
                if (in.empty()) {
                    EXPECT_EQ(enc.b, nullptr);
                } else {
                    EXPECT_EQ(text_of(enc.b), want);
                    EXPECT_EQ(enc.b->data[enc.b->length], 0);
                }
                // Decoders accept both forms under either flag.
                expect_base64_decodes(want, flags, in);
            }
        }
    }
}

TEST(Base64, AlphabetSpecificCharacters)
{
    // FB FF uses values 62, 63 and 60.
    const struct {
        uint32_t flags;
        const char* text;
    } rows[] = {
        {CODEC_BASE64_STD, "+/8"},
        {CODEC_BASE64_URL, "-_8"},
        {CODEC_BASE64_DOT_DASH, ".-8"},
        {CODEC_BASE64_UNDERSCORE_COLON, "_:8"},
        {0x4000, "+/8"},  // unknown alphabet bits select the standard one
        {0x7000, "+/8"},
    };
    // As bits: 111110 111111 1111, and the last group is filled with two zero bits to 111100. That
    // gives 62, 63 and 60, so the third character is '8' in all four alphabets and only the first
    // two differ.
    const uint8_t in[] = {0xFB, 0xFF};
    for (const auto& r : rows) {
        char out[8];
        ASSERT_EQ(codec_base64_encode(in, 2, r.flags | CODEC_NUL_TERMINATE, out), 3u);
        EXPECT_STREQ(out, r.text) << r.flags;
        // The decoders must map the unknown alphabet bits to the standard alphabet just as the
        // encoder does, or these rows would not read back.
        expect_base64_decodes(r.text, r.flags, bytes(in, in + 2));
    }
    // Another alphabet's characters are outside this one.
    const char* url = "-_8";
    const char* err;
    uint8_t out[4];
    // The first character is already foreign, so no byte is decoded and the error points at the
    // start of the text.
    EXPECT_EQ(codec_base64_decode_strict(url, 3, CODEC_BASE64_STD, out, &err), 0u);
    EXPECT_EQ(err, url);
}

TEST(Base64, KnownEdgeCases)
{
    char out[8];
    EXPECT_EQ(codec_base64_encode("abc", 3, CODEC_NUL_TERMINATE, out), 4u);
    EXPECT_STREQ(out, "YWJj");
    // A zero byte is data, not an empty input: it gives two 'A' characters, and padding brings
    // them to four.
    const uint8_t zero = 0;
    EXPECT_EQ(codec_base64_encode(&zero, 1, CODEC_NUL_TERMINATE, out), 2u);
    EXPECT_STREQ(out, "AA");
    EXPECT_EQ(codec_base64_encode(&zero, 1, CODEC_NUL_TERMINATE | CODEC_BASE64_PAD, out), 4u);
    EXPECT_STREQ(out, "AA==");

    // The plain decoder rejects every 4k+1 length, but trusts the rest.
    uint8_t dec[8];
    // "QUJD" alone would give three bytes, but the fifth character makes the length impossible and
    // the whole text is refused.
    EXPECT_EQ(codec_base64_decode("QUJDR", 5, 0, dec), 0u);
    EXPECT_EQ(codec_base64_decode_alloc("QUJDR", 5, 0), nullptr);
    // One '=' is removed and the two characters left make one byte. The strict decoder refuses
    // this same text when padding is enabled, because the padding is incomplete.
    ASSERT_EQ(codec_base64_decode("QQ=", 3, 0, dec), 1u);
    EXPECT_EQ(dec[0], 0x41);
    EXPECT_EQ(codec_base64_decode_alloc("", 0, 0), nullptr);

    // Padded sizes round up to whole groups: 4 bytes need two groups, so 8 characters. Unpadded,
    // 32 bits need 6 characters. Decoding rounds down: 6 characters hold 36 bits, so 4 whole
    // bytes.
    EXPECT_EQ(codec_base64_encoded_size(0), 0u);
    EXPECT_EQ(codec_base64_encoded_size(4), 8u);
    EXPECT_EQ(codec_base64_encoded_size_unpadded(4), 6u);
    EXPECT_EQ(codec_base64_decoded_size_max(0), 0u);
    EXPECT_EQ(codec_base64_decoded_size_max(6), 4u);
    EXPECT_EQ(codec_base64_decoded_size_max(8), 6u);
    EXPECT_EQ(codec_base64_decoded_size("QQ==", 4), 1u);
    EXPECT_EQ(codec_base64_decoded_size("==", 2), 1u);  // removal needs len >= 3
    // Line breaks and '=' are not counted: 8 of the 12 characters are in the alphabet, which makes
    // 6 bytes.
    EXPECT_EQ(codec_base64_decoded_size_lenient("Zm9v\r\nYmFy==", 12, 0), 6u);
}

TEST(Base64, StrictErrorPositions)
{
    // Two kinds of error show in the expected bytes. An impossible length yields nothing, even
    // after a valid group, as with "QUJDR". A bad character keeps what came before it: "QUJD RA"
    // stops at offset 4 with three bytes already decoded. "QUJDRE" is accepted although its last
    // character leaves nonzero unused bits, so accepted text need not be what the encoder would
    // write.
    const struct {
        const char* text;
        uint32_t flags;
        int errpos;  // -1: accepted
        const char* want_hex;
    } rows[] = {
        {"QQ=", CODEC_BASE64_PAD, 2, ""},
        {"QQ==", CODEC_BASE64_PAD, -1, "41"},
        {"QQ", CODEC_BASE64_PAD, -1, "41"},
        {"QQ=A", CODEC_BASE64_PAD, 2, "41"},
        {"QQ==", 0, 2, "41"},  // '=' carries no data without the flag
        {"Q===", CODEC_BASE64_PAD, 1, ""},
        {"QUJD=", CODEC_BASE64_PAD, 4, ""},
        {"QUJDR", 0, 4, ""},
        {"QUJDRA==x", CODEC_BASE64_PAD, 8, ""},  // 4k+1 after no removal
        {"QUJD RA", 0, 4, "414243"},
        {"QU\nJDA", 0, 2, "41"},
        {"QUJDRE", 0, -1, "41424344"},
        {"", CODEC_BASE64_PAD, -1, ""},
        {"Q", 0, 0, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string("'") + r.text + "' flags " + std::to_string(r.flags));
        size_t n = strlen(r.text);
        uint8_t out[16];
        const char* err = r.text;
        size_t got = codec_base64_decode_strict(r.text, n, r.flags, out, &err);
        if (r.errpos < 0) {
            EXPECT_EQ(err, nullptr);
        } else {
            EXPECT_EQ(err, r.text + r.errpos);
        }
        EXPECT_EQ(tarn_test::hex(out, got), r.want_hex);
        // The allocating form must report the same position as the buffer form.
        const char* err2 = r.text;
        buf_owner alloc(codec_base64_decode_strict_alloc(r.text, n, r.flags, &err2));
        EXPECT_EQ(err2, err);
        // Bytes decoded before an error reach the caller only through the buffer form; the
        // allocating form gives null instead of a partial result.
        if (r.errpos >= 0 || got == 0) {
            EXPECT_EQ(alloc.b, nullptr);
        } else {
            EXPECT_EQ(tarn_test::hex(bytes_of(alloc.b)), r.want_hex);
        }
    }
}

TEST(Base64, LenientSkipsWhatCarriesNoData)
{
    const struct {
        const char* text;
        const char* want;
    } rows[] = {
        {"Zm9v\r\nYmFy", "foobar"},
        {"Zm9vYg==", "foob"},
        {"Z m 9 v Y g", "foob"},
        {"Zm9=vYmE", "fooba"},   // '=' inside is skipped too
        {"*Zm9v*YmFy*", "foobar"},
        {"Z", ""},               // a lone value makes no byte
        {"!!!", ""},
    };
    for (const auto& r : rows) {
        size_t n = strlen(r.text);
        uint8_t out[16];
        size_t got = codec_base64_decode_lenient(r.text, n, 0, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), got), r.want) << r.text;
        buf_owner alloc(codec_base64_decode_lenient_alloc(r.text, n, 0));
        // Null is mapped to an empty string here, because text_of would turn it into its marker
        // and the rows without data would not match.
        EXPECT_EQ(alloc.b ? text_of(alloc.b) : std::string(), r.want) << r.text;
    }
    // A NUL in the counted text is skipped as well.
    uint8_t out[8];
    // The length is passed explicitly, as strlen would stop at the NUL. The temporary string lives
    // until the end of the full expression, so its pointer is valid during the call.
    EXPECT_EQ(codec_base64_decode_lenient(std::string("Zm\0" "9v", 5).data(), 5, 0, out), 3u);
}

TEST(Base64, LongPemLikeBodyLenientAlloc)
{
    // Above 1,024 characters the lenient allocating form counts the alphabet.
    std::mt19937 rng(7);
    // 3,000 divides by 3, so the encoding is 4,000 characters with no '='. Cut into lines of 64 it
    // gains 63 line breaks. Three quarters of those 4,063 characters would be 3,047 bytes, so the
    // exact size can only come from counting the alphabet characters.
    bytes data(3000);
    for (auto& b : data)
        b = uint8_t(rng());
    std::vector<char> enc(codec_base64_encoded_size(data.size()) + 1);
    size_t len = codec_base64_encode(data.data(), data.size(), CODEC_BASE64_PAD, enc.data());
    std::string pem;
    for (size_t i = 0; i < len; i += 64)
        pem += std::string(enc.data() + i, std::min<size_t>(64, len - i)) + "\n";
    buf_owner out(codec_base64_decode_lenient_alloc(pem.data(), pem.size(), 0));
    EXPECT_EQ(bytes_of(out.b), data);
    EXPECT_EQ(codec_base64_decoded_size_lenient(pem.data(), pem.size(), 0), data.size());
}

TEST(Base64, RandomRoundTripAllAlphabets)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(1);
    for (uint32_t alphabet : alphabets) {
        for (size_t n = 0; n < 80; n++) {
            bytes data(n);
            for (auto& b : data)
                b = uint8_t(rng());
            for (bool pad : {false, true}) {
                uint32_t flags = alphabet | (pad ? uint32_t(CODEC_BASE64_PAD) : 0u);
                std::string enc(codec_base64_encoded_size(n) + 1, '\0');
                enc.resize(codec_base64_encode(data.data(), n, flags, enc.data()));
                // For n = 4 this is 8 with padding and 6 without, so both size functions are held
                // to the exact encoder result.
                ASSERT_EQ(enc.size(), pad ? codec_base64_encoded_size(n)
                                          : codec_base64_encoded_size_unpadded(n));
                expect_base64_decodes(enc, flags, data);
            }
        }
    }
}

TEST(Base64, TooLongInputsWriteNothing)
{
    // Lengths whose encoding cannot be counted in 32 bits: neither the data
    // nor the output is touched (the data pointer covers one byte only).
    const uint8_t one = 0x41;
    char out[8];
    memset(out, 'x', sizeof out);
    // 0xC0000000 bytes make 0x40000000 groups of four characters, exactly 2^32. The second length
    // is itself past 32 bits, and cutting it to 32 bits would leave 0.
    for (size_t n : {size_t(0xC0000000u), size_t(1) << 33}) {
        for (uint32_t flags : {0u, uint32_t(CODEC_BASE64_PAD), uint32_t(CODEC_BASE64_PAD | CODEC_NUL_TERMINATE)}) {
            EXPECT_EQ(codec_base64_encode(&one, n, flags, out), 0u) << n;
            EXPECT_EQ(codec_base64_encode_alloc(&one, n, flags), nullptr) << n;
        }
        EXPECT_EQ(codec_hex_encode(&one, n, CODEC_NUL_TERMINATE, out), 0u) << n;
        EXPECT_EQ(codec_hex_encode_alloc(&one, n, 0), nullptr) << n;
    }
    // 2n must fit in 32 bits for hex.
    EXPECT_EQ(codec_hex_encode(&one, 0x80000000u, 0, out), 0u);
    // 0x80000000 doubled is 2^32, which would wrap to 0 in 32 bits.
    EXPECT_EQ(codec_hex_encode_alloc(&one, 0x80000000u, 0), nullptr);
    // A refused call does not even write the terminator it was asked for, so callers must check
    // the returned count before reading the output as a string.
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 'x'));
}

TEST(Base64, CoreSteps)
{
    // The core functions take the 64-character table directly instead of flags. FB FF FE splits
    // into 62, 63, 63, 62, and the lone 01 into 0 and 16, hence "-__-" and "AQ". The padded form
    // differs only by the two '=' at the end.
    const char* url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const uint8_t in[] = {0xFB, 0xFF, 0xFE, 0x01};
    char out[16] = {};
    EXPECT_EQ(codec_base64_encode_core(url, in, 4, out), 6u);
    EXPECT_EQ(std::string(out, 6), "-__-AQ");
    EXPECT_EQ(codec_base64_encode_core_padded(url, in, 4, out), 8u);
    EXPECT_EQ(std::string(out, 8), "-__-AQ==");
}

TEST(Hex, Rfc4648Base16AndCaseRules)
{
    const char* rows[][2] = {{"", ""},           {"f", "66"},         {"fo", "666F"},
                             {"foo", "666F6F"},  {"foob", "666F6F62"}, {"fooba", "666F6F6261"},
                             {"foobar", "666F6F626172"}};
    for (const auto& r : rows) {
        size_t n = strlen(r[0]);
        std::string upper = r[1], lower = upper;
        for (char& c : lower)
            c = char(tolower(c));
        // Uppercase unless the case rule is exactly lowercase.
        const struct {
            uint32_t flags;
            // A reference is enough, as upper and lower outlive the table within each pass.
            const std::string& want;
        } cases[] = {{0, upper}, {CODEC_HEX_LOWER, lower}, {CODEC_HEX_UPPER_ONLY, upper}, {0x3000, upper}};
        for (const auto& c : cases) {
            char out[16];
            memset(out, 'x', sizeof out);
            EXPECT_EQ(codec_hex_encode(r[0], n, c.flags | CODEC_NUL_TERMINATE, out), 2 * n);
            EXPECT_EQ(std::string(out), c.want);
            buf_owner enc(codec_hex_encode_alloc(r[0], n, c.flags));
            // The empty input gives null, which text_of would show as its marker, so it is handled
            // apart.
            EXPECT_EQ(n ? text_of(enc.b) : std::string(), c.want);
            // Every decoder under the matching case rule gives the input back.
            uint8_t dec[8];
            const char* err = r[1];
            const std::string& t = c.want;
            EXPECT_EQ(codec_hex_decode(t.data(), t.size(), c.flags, dec), n);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(dec), n), r[0]);
            EXPECT_EQ(codec_hex_decode_lenient(t.data(), t.size(), c.flags, dec), n);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(dec), n), r[0]);
            EXPECT_EQ(codec_hex_decode_strict(t.data(), t.size(), c.flags, dec, &err), n);
            EXPECT_EQ(err, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(dec), n), r[0]);
            buf_owner d1(codec_hex_decode_alloc(t.data(), t.size(), c.flags));
            buf_owner d2(codec_hex_decode_lenient_alloc(t.data(), t.size(), c.flags));
            buf_owner d3(codec_hex_decode_strict_alloc(t.data(), t.size(), c.flags, &err));
            for (const buf_owner* d : {&d1, &d2, &d3})
                EXPECT_EQ(d->b ? text_of(d->b) : std::string(), r[0]);
        }
        char cstr[16];
        // These forms take no flags and return no count that is checked; the NUL they write is
        // what ends the string, also for n = 0.
        codec_hex_encode_upper_cstr(cstr, r[0], n);
        EXPECT_EQ(std::string(cstr), upper);
        codec_hex_encode_lower_cstr(cstr, r[0], n);
        EXPECT_EQ(std::string(cstr), lower);
    }
}

TEST(Hex, StrictErrorPositions)
{
    const struct {
        const char* text;
        // Explicit because strlen would stop at the NUL inside one row. That row's literal is
        // split so that the following '1' is not read as part of the octal escape.
        size_t len;
        uint32_t flags;
        int errpos;
        const char* want_hex;
    } rows[] = {
        {"ab", 2, CODEC_HEX_UPPER_ONLY, 0, ""},
        {"ab", 2, 0, -1, "ab"},
        {"AB", 2, CODEC_HEX_LOWER, 0, ""},
        {"Ab", 2, 0x3000, -1, "ab"},
        {"abc", 3, 0, 2, ""},           // odd: the last character, nothing decoded
        {"00112g33", 8, 0, 5, "0011"},
        {"0011 233", 8, 0, 4, "0011"},
        {"00\0" "1", 4, 0, 2, "00"},    // a NUL inside the counted text
        {"DEADBEEF", 8, CODEC_HEX_UPPER_ONLY, -1, "deadbeef"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        uint8_t out[8];
        const char* err = r.text;
        // Output grows by whole pairs: in "00112g33" the bad digit is the second of the third
        // pair, so the '2' before it is dropped and two bytes remain.
        size_t got = codec_hex_decode_strict(r.text, r.len, r.flags, out, &err);
        EXPECT_EQ(err, r.errpos < 0 ? nullptr : r.text + r.errpos);
        EXPECT_EQ(tarn_test::hex(out, got), r.want_hex);
        const char* err2 = r.text;
        buf_owner alloc(codec_hex_decode_strict_alloc(r.text, r.len, r.flags, &err2));
        EXPECT_EQ(err2, err);
        EXPECT_EQ(alloc.b == nullptr, r.errpos >= 0);
    }
    // An empty text and a failed decode both return null; the cleared error pointer is what tells
    // them apart.
    const char* err = "x";
    EXPECT_EQ(codec_hex_decode_strict_alloc("", 0, 0, &err), nullptr);
    EXPECT_EQ(err, nullptr);
}

TEST(Hex, LenientAndPlain)
{
    uint8_t out[16];
    const char* t = "de:ad be-ef\n";
    ASSERT_EQ(codec_hex_decode_lenient(t, strlen(t), 0, out), 4u);
    EXPECT_EQ(tarn_test::hex(out, 4), "deadbeef");
    EXPECT_EQ(codec_hex_decoded_size_lenient(t, strlen(t), 0), 4u);
    // Digits outside the case rule are skipped; an unpaired last digit dropped.
    ASSERT_EQ(codec_hex_decode_lenient("aBcDe", 5, CODEC_HEX_UPPER_ONLY, out), 1u);
    // Only 'B' and 'D' pass the uppercase rule, and they pair up although a skipped 'c' lies
    // between them.
    EXPECT_EQ(out[0], 0xBD);
    // Here 'a', 'c' and 'e' pass: the first two make AC and the 'e' has no partner.
    ASSERT_EQ(codec_hex_decode_lenient("aBcDe", 5, CODEC_HEX_LOWER, out), 1u);
    EXPECT_EQ(out[0], 0xAC);
    EXPECT_EQ(codec_hex_decode_lenient_alloc("zz", 2, 0), nullptr);
    // Above 1,024 characters the allocating form counts the digits.
    std::string spaced;
    // 1,800 characters with 1,200 digits. Half the text length would be 900 bytes, so a length of
    // 600 proves that the spaces were left out of the count.
    for (int i = 0; i < 600; i++)
        spaced += "f0 ";
    buf_owner big(codec_hex_decode_lenient_alloc(spaced.data(), spaced.size(), 0));
    ASSERT_NE(big.b, nullptr);
    EXPECT_EQ(big.b->length, 600u);
    EXPECT_EQ(big.b->data[599], 0xF0);

    // The plain decoder refuses an odd length outright, while the size functions below simply
    // round down, so a nonzero size does not promise a successful decode.
    EXPECT_EQ(codec_hex_decode("abc", 3, 0, out), 0u);
    EXPECT_EQ(codec_hex_decode_alloc("abc", 3, 0), nullptr);
    EXPECT_EQ(codec_hex_decode_alloc("", 0, 0), nullptr);
    EXPECT_EQ(codec_hex_decoded_size("abcde", 5), 2u);
    EXPECT_EQ(codec_hex_decoded_size_max(7), 3u);
    EXPECT_EQ(codec_hex_encode_alloc("", 0, 0), nullptr);
}

TEST(Hex, DigitHelpers)
{
    // Covers all byte values; those from 128 up become negative where char is signed and must
    // still give 255.
    for (int c = 0; c < 256; c++) {
        int want = c >= '0' && c <= '9' ? c - '0'
                 : c >= 'A' && c <= 'F' ? c - 'A' + 10
                 : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                        : 255;
        EXPECT_EQ(codec_hex_digit_value(char(c)), want) << c;
    }
    for (unsigned v = 0; v < 16; v++)
        EXPECT_EQ(codec_hex_digit_upper(v), "0123456789ABCDEF"[v]);
}

// 2^256 - 1 and 2^64 from Python's int.
TEST(Decimal, KnownValues)
{
    // The bytes are big-endian: 01 00 is 256.
    const struct {
        const char* hex;
        const char* dec;
    } rows[] = {
        {"01", "1"},
        {"ff", "255"},
        {"0100", "256"},
        {"0000ff", "255"},  // leading zero bytes are not part of the number
        {"010000000000000000", "18446744073709551616"},
        {"2386f26fc10000", "10000000000000000"},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
         "115792089237316195423570985008687907853269984665640564039457584007913129639935"},
    };
    for (const auto& r : rows) {
        bytes num = unhex(r.hex);
        char out[128];
        ASSERT_EQ(codec_decimal_encode(num.data(), num.size(), CODEC_NUL_TERMINATE, out), strlen(r.dec));
        EXPECT_STREQ(out, r.dec);
        buf_owner text(codec_decimal_encode_alloc(num.data(), num.size(), 0));
        EXPECT_EQ(text_of(text.b), r.dec);
        EXPECT_EQ(text.b->data[text.b->length], 0);

        bytes minimal = num;
        // The loop relies on each row having a nonzero byte; an all-zero row would empty the
        // vector and then call front() on it.
        while (minimal.front() == 0)
            minimal.erase(minimal.begin());
        std::string d = r.dec;
        uint8_t dec[64];
        const char* err = d.data();
        // The decoder runs while the constructor's arguments are evaluated, so dec is filled
        // before the range is copied.
        EXPECT_EQ(bytes(dec, dec + codec_decimal_decode(d.data(), d.size(), dec)), minimal);
        EXPECT_EQ(bytes(dec, dec + codec_decimal_decode_lenient(d.data(), d.size(), dec)), minimal);
        EXPECT_EQ(bytes(dec, dec + codec_decimal_decode_strict(d.data(), d.size(), dec, &err)), minimal);
        EXPECT_EQ(err, nullptr);
        buf_owner a1(codec_decimal_decode_alloc(d.data(), d.size()));
        buf_owner a2(codec_decimal_decode_lenient_alloc(d.data(), d.size()));
        buf_owner a3(codec_decimal_decode_strict_alloc(d.data(), d.size(), &err));
        for (const buf_owner* a : {&a1, &a2, &a3})
            EXPECT_EQ(bytes_of(a->b), minimal);
    }
}

TEST(Decimal, ZeroAndSizes)
{
    char out[8] = "xxxx";
    const uint8_t zero[3] = {};
    // Zero is written as no digits at all, not as "0"; only the NUL goes out. In the other
    // direction "0", "000" and "" all decode to no bytes.
    EXPECT_EQ(codec_decimal_encode(zero, 1, CODEC_NUL_TERMINATE, out), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(codec_decimal_encode(zero, 0, 0, out), 0u);
    EXPECT_EQ(codec_decimal_encode_alloc(zero, 3, 0), nullptr);
    EXPECT_EQ(codec_decimal_encode_alloc(zero, 0, 0), nullptr);
    uint8_t dec[4];
    for (const char* z : {"0", "000", ""})
        EXPECT_EQ(codec_decimal_decode(z, strlen(z), dec), 0u) << z;

    EXPECT_EQ(codec_decimal_encoded_size(0), 0u);
    EXPECT_EQ(codec_decimal_encoded_size(1), 3u);
    EXPECT_EQ(codec_decimal_encoded_size(32), 78u);
    // The bounds at the limits, from Python's math.ceil over the same doubles.
    EXPECT_EQ(codec_decimal_encoded_size(0x2000000), 80807125u);
    // One byte past the largest accepted length the size function returns 0, so 0 can mean too
    // long as well as empty.
    EXPECT_EQ(codec_decimal_encoded_size(0x2000001), 0u);
    EXPECT_EQ(codec_decimal_decoded_size_max(3), 2u);
    // 32 bytes reach only about 1.16 * 10^77, so a 78-digit number can need a 33rd byte.
    EXPECT_EQ(codec_decimal_decoded_size_max(78), 33u);
    EXPECT_EQ(codec_decimal_decoded_size_max(0x20000000), 222930821u);
    EXPECT_EQ(codec_decimal_decoded_size_max(0x20000001), 0u);
    // A bound taken from the digit count, not the value: after the leading zeros three digits
    // remain, and 999 would need two bytes although 255 fits in one.
    EXPECT_EQ(codec_decimal_decoded_size("000255", 6), 2u);
    // Counting starts at the '1' and leaves out the 'x': four digits, at most two bytes. In the
    // next case the ',' is counted too, and five digits can need three bytes.
    EXPECT_EQ(codec_decimal_decoded_size_lenient("ab1x000", 7), 2u);
    EXPECT_EQ(codec_decimal_decoded_size_lenient("ab1,000", 7), 3u);  // ',' is below ':'
    EXPECT_EQ(codec_decimal_decoded_size_lenient("abc", 3), 0u);
}

TEST(Decimal, StrictAndLenient)
{
    // Anything before the first digit 1-9 is skipped even by the strict decoder, so "x5" passes
    // and the sign of "-42" is lost. After that digit the strict form stops at the first non-digit
    // and returns no bytes, while the lenient one reads "1,000" as 1000, which is 03e8.
    const struct {
        const char* text;
        int errpos;           // strict; -1 accepted
        const char* strict;   // strict bytes (buffer form)
        const char* lenient;  // lenient bytes (buffer form)
    } rows[] = {
        {"x5", -1, "05", "05"},
        {"5x", 1, "", "05"},
        {"1,000", 1, "", "03e8"},
        {"abc", -1, "00", "00"},   // no digit 1-9: one zero byte
        {"00a", -1, "00", "00"},
        {"000", -1, "", ""},
        {"-42", -1, "2a", "2a"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        size_t n = strlen(r.text);
        uint8_t out[8];
        const char* err = r.text;
        size_t got = codec_decimal_decode_strict(r.text, n, out, &err);
        EXPECT_EQ(err, r.errpos < 0 ? nullptr : r.text + r.errpos);
        EXPECT_EQ(tarn_test::hex(out, got), r.strict);
        // Without errpos the strict decoder skips like the lenient one.
        got = codec_decimal_decode_strict(r.text, n, out, nullptr);
        EXPECT_EQ(tarn_test::hex(out, got), r.lenient);
        got = codec_decimal_decode_lenient(r.text, n, out);
        EXPECT_EQ(tarn_test::hex(out, got), r.lenient);
        // The allocating forms never return the lone zero byte.
        buf_owner lenient(codec_decimal_decode_lenient_alloc(r.text, n));
        // The std::string makes the comparison go by content and not by pointer.
        std::string want = r.lenient == std::string("00") ? "" : r.lenient;
        EXPECT_EQ(lenient.b ? tarn_test::hex(bytes_of(lenient.b)) : "", want);
        buf_owner strict(codec_decimal_decode_strict_alloc(r.text, n, &err));
        EXPECT_EQ(strict.b ? tarn_test::hex(bytes_of(strict.b)) : "",
                  r.errpos >= 0 || r.strict == std::string("00") ? "" : r.strict);
    }
}

TEST(Decimal, RandomRoundTrip)
{
    std::mt19937 rng(3);
    for (size_t n = 1; n < 200; n += 7) {
        bytes num(n);
        for (auto& b : num)
            b = uint8_t(rng());
        // Makes the leading byte nonzero. Otherwise the decoder would return fewer than n bytes
        // and the length check below would fail for some random numbers.
        num[0] |= 1;
        std::string text(codec_decimal_encoded_size(n), '\0');
        text.resize(codec_decimal_encode(num.data(), n, 0, text.data()));
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text[0], '0');
        // The size is an upper bound and may exceed n, which is why only the first n bytes are
        // compared.
        std::vector<uint8_t> out(codec_decimal_decoded_size(text.data(), text.size()));
        ASSERT_EQ(codec_decimal_decode(text.data(), text.size(), out.data()), n);
        EXPECT_EQ(bytes(out.begin(), out.begin() + n), num);
    }
    // Every all-ones number fills its digit bound without overflowing it.
    for (size_t n = 1; n <= 64; n++) {
        // All ones is the largest number of n bytes, so it needs the most digits: 255 takes all 3
        // allowed for one byte. The extra character in the string is for the NUL.
        bytes ones(n, 0xFF);
        std::string text(codec_decimal_encoded_size(n) + 1, '\0');
        size_t digits = codec_decimal_encode(ones.data(), n, CODEC_NUL_TERMINATE, text.data());
        ASSERT_GT(digits, 0u);
        ASSERT_LE(digits, codec_decimal_encoded_size(n));
    }
}
