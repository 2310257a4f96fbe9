// Wycheproof DSA and ECDSA files as input to the signature-value and
// SubjectPublicKeyInfo decoders: every encoding the files mark as at fault
// is refused, every valid signature decodes and re-encodes to its bytes.
#include "asn1_util.h"

#include "tests/support/wycheproof.h"

#include <filesystem>
#include <set>

using namespace asn1_test;

namespace {

// Flags under which the signature's encoding itself is wrong.
const std::set<std::string> encoding_faults = {"BerEncodedSignature", "InvalidEncoding", "MissingZero",
                                               "InvalidTypesInSignature"};

// Each test group goes through two stages: its key is decoded, re-encoded and compared with the
// PEM form, then its signatures go through asn1_sig_rs_decode. No signature is checked against its
// message, so the encoding alone decides the outcome.
TEST(Wycheproof, SignatureValuesAndKeys)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    size_t files = 0, refused = 0, accepted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        bool dss = name.rfind("ecdsa_", 0) == 0 || name.rfind("dsa_", 0) == 0;
        // The P1363 files hold r and s as plain joined octets rather than a DER SEQUENCE, so they
        // are no input for this decoder.
        if (!dss || name.find("p1363") != std::string::npos || name.find("_test.json") == std::string::npos)
            continue;
        SCOPED_TRACE(name);
        files++;
        tarn_test::json doc = tarn_test::read_json(entry.path().string());
        // The filter above leaves names that start with ecdsa_ or dsa_, so the first letter
        // settles which key algorithm the file must carry.
        oid_id algorithm = name[0] == 'e' ? oid_id(OID_ID_EC_PUBLIC_KEY) : oid_id(OID_ID_DSA);
        for (const auto& group : doc["testGroups"]) {
            bytes key_der = unhex(group["publicKeyDer"].get<std::string>());
            spki_record key;
            ASSERT_TRUE(x509_spki_decode(&key, key_der.data(), key_der.size()));
            EXPECT_EQ(key.algorithm, algorithm);
            byte_buffer* again = x509_spki_to_der(&key);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(hex(again->data, again->length), hex(key_der.data(), key_der.size()));
            buf_free(again);
            std::string pem = group["publicKeyPem"].get<std::string>();
            byte_buffer* body = pem_decode(pem.data(), pem.size());
            ASSERT_NE(body, nullptr);
            EXPECT_EQ(hex(body->data, body->length), hex(key_der.data(), key_der.size()));
            buf_free(body);

            for (const auto& tc : group["tests"]) {
                tarn_test::expect_fields(tc, {"msg", "sig"});
                SCOPED_TRACE(tc["tcId"].get<int>());
                bytes sig = unhex(tc["sig"].get<std::string>());
                bool fault = false;
                for (const auto& f : tc["flags"])
                    fault = fault || encoding_faults.count(f.get<std::string>()) != 0;
                asn1_sig_rs rs;
                bool ok = asn1_sig_rs_decode(&rs, sig.data(), sig.size());
                // A fault flag outranks the result the file gives: the signature must fail to
                // decode, and the checks below are skipped.
                if (fault) {
                    EXPECT_FALSE(ok);
                    refused += !ok;
                    continue;
                }
                // A signature can be invalid in value yet well encoded, so one that is neither
                // valid nor flagged may go either way. Whatever does decode must still re-encode
                // to the same bytes.
                if (tc["result"] == "valid") {
                    EXPECT_TRUE(ok);
                }
                if (ok) {
                    accepted++;
                    byte_buffer* der = asn1_sig_rs_to_der(&rs);
                    ASSERT_NE(der, nullptr);
                    EXPECT_EQ(hex(der->data, der->length), hex(sig.data(), sig.size()));
                    buf_free(der);
                }
            }
        }
    }
    // Without these counts the test would pass with nothing tested, for instance when no file name
    // matches or the flag names change.
    EXPECT_GT(files, 0u);
    EXPECT_GT(refused, 0u);
    EXPECT_GT(accepted, 0u);
}

}  // namespace
