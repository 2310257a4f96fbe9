// Certificate decoding on arbitrary bytes: an accepted certificate yields
// its names and extensions through every extractor, and serves as a
// template of the generator.
#include "fuzz/x509_fuzz_util.h"

using namespace x509_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    x509_certificate c;
    bool ok = x509_cert_decode_cb(&c, data, size, sink, nullptr);
    check(ok == x509_cert_decode(&c, data, size));
    if (!ok)
        return 0;
    std::vector<x500_name_attribute> issuer(c.issuer_rdn_count), subject(c.subject_rdn_count);
    check(x509_cert_issuer_attributes(issuer.data(), &c));
    check(x509_cert_subject_attributes(subject.data(), &c));
    std::vector<x509_extension> exts(c.extension_count), critical(c.critical_count);
    check(x509_cert_extensions(exts.data(), &c));
    check(x509_cert_critical_extensions(critical.data(), &c));
    for (const x509_extension& e : exts)
        walk_extension(e);
    for (const x509_extension& e : critical)
        check(e.critical == 1);
    // The decoded record as a template, its names written back from the
    // attribute records.
    void* again = x509_cert_generate(X509_OUTPUT_DER, &c, issuer.data(), uint16_t(issuer.size()),
                                     1700000000, 3600, subject.data(), uint16_t(subject.size()),
                                     nullptr, 0, exts.data(), uint16_t(exts.size()), fake_sign,
                                     nullptr, nullptr, nullptr);
    free(again);
    return 0;
}
