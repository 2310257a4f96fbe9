/*
 * Builds small trees of der_node values and compares their DER and PEM encodings with expected
 * text. Encoding takes two passes, der_node_size and then der_node_write into a buffer of that
 * size, and the tests check that both agree. der_encode and pem_encode do the whole job and return
 * memory the caller releases, with buf_free and free respectively. Trees that encode to nothing
 * and labels out of range are expected to give null with errno set to EINVAL.
 */
#include "asn1_util.h"

#include <cstdlib>
#include <cstring>

using namespace asn1_test;

namespace {

std::string encode_hex(der_node* node)
{
    uint32_t size = der_node_size(node);
    // Eight spare octets of 0xEE follow the encoding; the first of them is checked after the
    // write.
    std::vector<uint8_t> out(size + 8, 0xEE);
    EXPECT_EQ(der_node_write(out.data(), node), size);
    EXPECT_EQ(out[size], 0xEE);  // nothing written past the size
    return hex(out.data(), size);
}

TEST(DerWriter, Integers)
{
    struct row {
        const char* magnitude;
        const char* der;
    };
    // A magnitude is unsigned: 80 gets a zero octet in front, since 0280 alone would be negative,
    // while 7F needs none. 0080 does not gain a second zero, and an empty magnitude is written as
    // the number 0.
    const row rows[] = {
        {"80", "02020080"}, {"7F", "02017F"}, {"00", "020100"}, {"0080", "02020080"},
        {"FFFF", "020300FFFF"}, {"", "020100"},
    };
    for (const row& r : rows) {
        bytes m = unhex(r.magnitude);
        der_node n{DER_PRIMITIVE | DER_MAGNITUDE, 0x02, m.data(), uint32_t(m.size())};
        EXPECT_EQ(encode_hex(&n), r.der) << r.magnitude;
    }
}

TEST(DerWriter, Lengths)
{
    struct row {
        uint32_t length;
        const char* header;
    };
    // Both sides of each step in the length form: up to 127 in one octet, then 81, 82, 83 and 84
    // followed by one to four length octets.
    const row rows[] = {{0, "0400"},       {127, "047F"},         {128, "048180"},
                        {255, "0481FF"},   {256, "04820100"},     {65535, "0482FFFF"},
                        {65536, "0483010000"}, {0x1000000, "048401000000"}};
    for (const row& r : rows) {
        std::vector<uint8_t> contents(r.length, 0x5A);
        der_node n = der_node_primitive(0x04, contents.data(), r.length);
        uint32_t size = der_node_size(&n);
        std::string header = r.header;
        // Two hex digits stand for one octet, so 048180 is a 3-octet header and the total for 128
        // octets of contents is 131.
        EXPECT_EQ(size, header.size() / 2 + r.length);
        std::vector<uint8_t> out(size);
        EXPECT_EQ(der_node_write(out.data(), &n), size);
        EXPECT_EQ(hex(out.data(), header.size() / 2), header);
    }
}

TEST(DerWriter, BitStringsAndTrees)
{
    bytes six = unhex("06");
    // Named bits drop trailing zero bits: 06 is 00000110 with one zero at the end, so the
    // unused-bits octet is 01.
    der_node named{DER_PRIMITIVE | DER_NAMED_BITS, 0x03, six.data(), 1};
    EXPECT_EQ(encode_hex(&named), "03020106");
    bytes three = unhex("041122");
    // With DER_BITS the contents are whole octets, and an unused-bits octet of 00 goes in front:
    // three octets become four.
    der_node bits{DER_PRIMITIVE | DER_BITS, 0x03, three.data(), 3};
    EXPECT_EQ(encode_hex(&bits), "030400041122");

    // A list of children ends with a null pointer, so this one has no elements.
    der_node* none[] = {nullptr};
    der_node empty = der_node_constructed(0x30, none);
    byte_buffer* buf = der_encode(&empty);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(hex(buf->data, buf->length), "3000");
    buf_free(buf);

    // A BIT STRING around an INTEGER, a pre-encoded element and a callback.
    bytes one = unhex("01");
    der_node i = der_node_magnitude(der_field{one.data(), 1, 2});
    der_node* inner[] = {&i, nullptr};
    der_node wrapped = der_node_constructed(0x03, inner, DER_BITS);
    bytes pre = unhex("0500");
    der_node encoded{DER_ENCODED, 0, pre.data(), 2};
    // The callback is asked for its size with a null dest and must return the same count when it
    // writes, or the enclosing length would be wrong.
    der_callback cb{[](uint8_t* dest, const void*) noexcept -> uint32_t {
                        if (dest != nullptr)
                            memcpy(dest, "\x04\x01\x7A", 3);
                        return 3;
                    },
                    nullptr};
    der_node call = der_node_callback(&cb);
    der_node* parts[] = {&wrapped, &encoded, &call, nullptr};
    der_node seq = der_node_constructed(0x30, parts);
    // The length 0B is 6 octets of BIT STRING, 2 copied as they stand and 3 from the callback.
    EXPECT_EQ(encode_hex(&seq), "300B" "030400020101" "0500" "04017A");

    // A node of size 0 is valid to measure, but der_encode refuses to make an empty buffer of it.
    der_node empty_encoded{DER_ENCODED, 0, nullptr, 0};
    EXPECT_EQ(der_node_size(&empty_encoded), 0u);
    errno = 0;
    EXPECT_EQ(der_encode(&empty_encoded), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

// PEM of an OCTET STRING of der_size total bytes (der_size below 130).
std::string pem_of(size_t der_size, uint32_t label, size_t* length)
{
    // Two octets go to the identifier and a one-octet length, which holds up to 127 octets of
    // contents; hence the limit on der_size.
    std::vector<uint8_t> contents(der_size - 2, 0x41);
    der_node n = der_node_primitive(0x04, contents.data(), uint32_t(contents.size()));
    char* text = pem_encode(&n, label, length);
    EXPECT_NE(text, nullptr);
    std::string s = text != nullptr ? text : "";
    free(text);
    return s;
}

TEST(PemEncode, Lines)
{
    size_t length = 0;
    std::string t48 = pem_of(48, PEM_PUBLIC_KEY, &length);
    EXPECT_EQ(length, t48.size());
    // The BEGIN line is 26 characters and CR LF, so the body starts at 28. 48 octets make exactly
    // one 64-character line, and no empty line may follow it.
    EXPECT_EQ(t48.substr(0, 28), "-----BEGIN PUBLIC KEY-----\r\n");
    EXPECT_EQ(t48.substr(28 + 64, 2), "\r\n");
    EXPECT_EQ(t48.substr(28 + 66), "-----END PUBLIC KEY-----");
    std::string t49 = pem_of(49, PEM_PUBLIC_KEY, &length);
    // The 49th octet, 0x41, goes alone to a second line as QQ==; with its CR LF the END line
    // starts 72 characters into the body.
    EXPECT_EQ(t49.substr(28 + 66, 6), "QQ==\r\n");
    EXPECT_EQ(t49.substr(28 + 72), "-----END PUBLIC KEY-----");
    // Every label, and long bodies: each line 64 characters with CR LF.
    const char* labels[] = {"RSA PRIVATE KEY", "DSA PRIVATE KEY", "EC PRIVATE KEY", "PRIVATE KEY",
                            "RSA PUBLIC KEY", "PUBLIC KEY", "CERTIFICATE REQUEST", "CERTIFICATE",
                            "DH PARAMETERS", "X9.42 DH PARAMETERS", "DSA PARAMETERS", "EC PARAMETERS"};
    // Label values are 1-based positions in the list above, so its order must follow the PEM_
    // constants.
    for (uint32_t label = 1; label <= 12; label++) {
        for (size_t size : {2, 3, 47, 95, 96, 97, 129}) {
            std::string t = pem_of(size, label, &length);
            EXPECT_EQ(length, t.size());
            std::string begin = std::string("-----BEGIN ") + labels[label - 1] + "-----\r\n";
            std::string end = std::string("-----END ") + labels[label - 1] + "-----";
            ASSERT_EQ(t.substr(0, begin.size()), begin);
            ASSERT_EQ(t.substr(t.size() - end.size()), end);
            std::string body = t.substr(begin.size(), t.size() - begin.size() - end.size());
            // Base64 characters rounded up to lines: 96 octets give 128 characters and 2 lines, 97
            // give 132 and 3.
            size_t lines = (4 * ((size + 2) / 3) + 63) / 64;
            for (size_t i = 0; i < lines; i++) {
                // Line i starts after i full lines of 66 characters. For 97 octets the line ends
                // are at 64, 130 and 136, the last being two before the end of the body.
                size_t eol = body.find("\r\n", 64 * i + 2 * i);
                ASSERT_EQ(eol, i + 1 < lines ? 64 * (i + 1) + 2 * i : body.size() - 2);
            }
            byte_buffer* back = pem_decode(t.data(), t.size());
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->length, size);
            buf_free(back);
        }
    }
}

TEST(PemEncode, Refusals)
{
    bytes c = unhex("00");
    der_node n = der_node_primitive(0x05, nullptr, 0);
    errno = 0;
    // Labels run from 1 to 12; the values just outside are refused. The length pointer may be
    // null.
    EXPECT_EQ(pem_encode(&n, 0, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(pem_encode(&n, 13, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    der_node empty{DER_ENCODED, 0, nullptr, 0};
    errno = 0;
    EXPECT_EQ(pem_encode(&empty, PEM_PUBLIC_KEY, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    char* t = pem_encode(&n, PEM_EC_PARAMETERS, nullptr);
    ASSERT_NE(t, nullptr);
    // The two octets 05 00 encode as BQA=, and the END line has no line break after it.
    EXPECT_STREQ(t, "-----BEGIN EC PARAMETERS-----\r\nBQA=\r\n-----END EC PARAMETERS-----");
    free(t);
}

}  // namespace
