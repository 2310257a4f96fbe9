// Certification-request decoding on arbitrary bytes: an accepted request
// yields its subject and extensions, and serves as a template of the
// generator.
#include "fuzz/x509_fuzz_util.h"

using namespace x509_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    csr_record c;
    bool ok = csr_decode_cb(&c, data, size, sink, nullptr);
    check(ok == csr_decode(&c, data, size));
    if (!ok)
        return 0;
    std::vector<x500_name_attribute> subject(c.subject_rdn_count);
    check(csr_subject_attributes(subject.data(), &c));
    std::vector<x509_extension> exts(c.extension_count);
    check(csr_extensions(exts.data(), &c));
    std::vector<x509_general_name> names;
    for (const x509_extension& e : exts) {
        walk_extension(e);
        if (e.ext_id == OID_SUBJECT_ALT_NAME) {
            names.resize(e.seq.count);
            check(x509_ext_subject_alt_names(names.data(), &e));
        }
    }
    void* again = csr_generate(X509_OUTPUT_DER, &c, nullptr, 0, names.data(),
                               uint16_t(names.size()), fake_sign, nullptr, nullptr, nullptr);
    csr_record back;
    // Names of form 0 are refused; anything written must decode.
    if (again != nullptr) {
        auto* b = static_cast<byte_buffer*>(again);
        check(csr_decode(&back, b->data, b->length));
    }
    free(again);
    return 0;
}
