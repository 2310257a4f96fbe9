#include "asn1_util.h"

#include <cstring>

using namespace asn1_test;

namespace {

// "0\x03\x02\x01\x05" in base64 is MAMCAQU=.
struct pem_row {
    const char* name;
    std::string text;
    const char* decoded;  // hex; null: refused
};

const std::string armour_body = "MAMCAQU=";
const std::string armour_begin = "-----BEGIN PUBLIC KEY-----";
const std::string armour_end = "-----END PUBLIC KEY-----";

std::vector<pem_row> rows()
{
    return {
        {"plain", armour_begin + "\n" + armour_body + "\n" + armour_end + "\n", "3003020105"},
        {"crlf", armour_begin + "\r\n" + armour_body + "\r\n" + armour_end + "\r\n", "3003020105"},
        {"leading whitespace", " \t\r\n\v\f\n" + armour_begin + "\n" + armour_body + "\n" + armour_end, "3003020105"},
        {"leading junk", "x" + armour_begin + "\n" + armour_body + "\n" + armour_end, nullptr},
        {"no end line break", armour_begin + "\n" + armour_body + "\n" + armour_end, "3003020105"},
        {"different labels", "-----BEGIN RSA PRIVATE KEY-----\n" + armour_body + "\n-----END CERTIFICATE-----",
         "3003020105"},
        {"broken lines", armour_begin + "\nMA\nMC AQ\r\nU=\n" + armour_end, "3003020105"},
        {"trailing text", armour_begin + "\n" + armour_body + "\n" + armour_end + "\nmore\n-----BEGIN X-----", "3003020105"},
        {"dash in body", armour_begin + "\nMAMC-AQU=\n" + armour_end, nullptr},
        {"no BEGIN", "-----BEGAN PUBLIC KEY-----\n" + armour_body + "\n" + armour_end, nullptr},
        {"no END", armour_begin + "\n" + armour_body + "\n-----ENDS PUBLIC KEY-----", nullptr},
        {"no line feed", armour_begin + armour_body + armour_end, nullptr},
        {"no dash", "MAMCAQU=", nullptr},
        {"empty", "", nullptr},
        // From the first dash: at least 31 bytes, and 15 from the END dash.
        {"31 bytes, END 14", "-----BEGIN -----\n-----END -----", nullptr},
        {"30 bytes", "-----BEGIN -----\n-----END ----", nullptr},
        {"shortest armour", "-----BEGIN -----\n-----END -----\n", ""},
        {"short body", "-----BEGIN -----\nMAMC-----END -----\n", "300302"},
        {"END 14 bytes", "-----BEGIN A-----\n" + armour_body + "\n-----END 12345", nullptr},
        {"END 15 bytes", "-----BEGIN A-----\n" + armour_body + "\n-----END 123456", "3003020105"},
        {"BEGIN line cut", "-----BEGIN PUBLIC KEY-----", nullptr},
        {"empty body", armour_begin + "\n" + armour_end, ""},
        {"whitespace body", armour_begin + "\n \r\n\t\n" + armour_end, ""},
    };
}

TEST(PemDecode, Table)
{
    for (const pem_row& row : rows()) {
        SCOPED_TRACE(row.name);
        errno = 0;
        byte_buffer* buf = pem_decode(row.text.data(), row.text.size());
        std::vector<uint8_t> in_place(row.text.begin(), row.text.end());
        size_t length = in_place.size();
        bool ok = pem_decode_in_place(in_place.data(), &length);
        if (row.decoded == nullptr) {
            EXPECT_EQ(buf, nullptr);
            EXPECT_EQ(errno, EINVAL);
            EXPECT_FALSE(ok);
            EXPECT_EQ(length, row.text.size());
            EXPECT_TRUE(std::equal(in_place.begin(), in_place.end(), row.text.begin()));
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(hex(in_place.data(), length), row.decoded);
        if (std::string(row.decoded).empty()) {
            // Nothing to decode: malformed input for the allocating form.
            EXPECT_EQ(buf, nullptr);
            EXPECT_EQ(errno, EINVAL);
        } else {
            ASSERT_NE(buf, nullptr);
            EXPECT_EQ(hex(buf->data, buf->length), row.decoded);
            buf_free(buf);
        }
    }
}

TEST(PemDecode, LineLengths)
{
    std::vector<uint8_t> der(300);
    for (size_t i = 0; i < der.size(); i++)
        der[i] = uint8_t(i * 7);
    der_node n = der_node_primitive(0x04, der.data(), uint32_t(der.size()));
    size_t len = 0;
    char* text = pem_encode(&n, PEM_PRIVATE_KEY, &len);
    ASSERT_NE(text, nullptr);
    std::string t(text, len);
    free(text);
    byte_buffer* ref = pem_decode(t.data(), t.size());
    ASSERT_NE(ref, nullptr);
    std::string b64;
    size_t s = t.find('\n') + 1, e = t.find("-----END");
    for (size_t i = s; i < e; i++)
        if (t[i] != '\r' && t[i] != '\n')
            b64 += t[i];
    for (size_t width : {1, 3, 63, 64, 76, 1000}) {
        for (const char* eol : {"\n", "\r\n"}) {
            std::string rewrapped = "-----BEGIN PRIVATE KEY-----\n";
            for (size_t i = 0; i < b64.size(); i += width)
                rewrapped += b64.substr(i, width) + eol;
            rewrapped += "-----END PRIVATE KEY-----";
            byte_buffer* buf = pem_decode(rewrapped.data(), rewrapped.size());
            ASSERT_NE(buf, nullptr);
            EXPECT_EQ(hex(buf->data, buf->length), hex(ref->data, ref->length));
            buf_free(buf);
        }
    }
    buf_free(ref);
}

}  // namespace
