// Shared by the certificate and request fuzz targets: every extractor over
// a decoded record, and the generators fed a decoded template.
#pragma once

#include "crypto/asn1/x509.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <vector>

namespace x509_fuzz {

// Formats the message into a local buffer and drops it, so the decoder's format strings and
// arguments are really consumed during fuzzing. vsnprintf cuts longer messages to 255 characters
// plus the terminator.
inline void sink(int, void*, const char* format, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
}

// Aborts on a broken expectation, which the fuzzer records as a crash. Unlike assert, it stays
// active when NDEBUG is defined.
inline void check(bool ok)
{
    if (!ok)
        abort();
}

// Ignores its inputs and returns the fixed bytes 0 to 7, so a generator can run to the end without
// a real key. The buffer passes to the caller.
inline byte_buffer* fake_sign(void*, const void*, const uint8_t*, uint32_t) noexcept
{
    byte_buffer* b = buf_new(8);
    for (int i = 0; i < 8; i++)
        b->data[i] = uint8_t(i);
    return b;
}

// The values of one validated extension: every extractor of its kind must
// succeed, and the record must write as many bytes as it measures.
inline void walk_extension(const x509_extension& e)
{
    // The extractors fill arrays supplied by the caller, so each vector is sized from the record's
    // own count first. Most kinds use this one; the SCT list and the name constraints carry
    // separate counts.
    uint32_t n = e.seq.count;
    switch (e.ext_id) {
    case OID_SUBJECT_ALT_NAME:
    case OID_ISSUER_ALT_NAME: {
        std::vector<x509_general_name> names(n);
        check(e.ext_id == OID_SUBJECT_ALT_NAME ? x509_ext_subject_alt_names(names.data(), &e)
                                               : x509_ext_issuer_alt_names(names.data(), &e));
        // Only a directory name holds nested attributes, which need a second array sized by the
        // name's own count.
        for (const auto& g : names) {
            if (g.type != X509_GN_DIRECTORY_NAME)
                continue;
            std::vector<x500_name_attribute> attrs(g.count);
            check(x509_directory_name_attributes(attrs.data(), &g));
        }
        break;
    }
    case OID_EXT_KEY_USAGE: {
        std::vector<oid_id> ids(n);
        check(x509_ext_oid_list(ids.data(), &e));
        break;
    }
    case OID_CERTIFICATE_POLICIES: {
        std::vector<x509_policy_info> p(n);
        check(x509_ext_policies(p.data(), &e));
        break;
    }
    case OID_POLICY_MAPPINGS: {
        std::vector<x509_policy_mapping> p(n);
        check(x509_ext_policy_mappings(p.data(), &e));
        break;
    }
    case OID_AUTHORITY_INFO_ACCESS: {
        std::vector<x509_access_description> p(n);
        check(x509_ext_access_descriptions(p.data(), &e));
        break;
    }
    case OID_C_RL_DISTRIBUTION_POINTS:
    case OID_FRESHEST_CRL: {
        std::vector<x509_distribution_point> p(n);
        check(e.ext_id == OID_FRESHEST_CRL ? x509_ext_freshest_crl(p.data(), &e)
                                           : x509_ext_crl_distribution_points(p.data(), &e));
        break;
    }
    case OID_ID_PE_TLSFEATURE: {
        std::vector<uint16_t> p(n);
        check(x509_ext_tls_features(p.data(), &e));
        break;
    }
    case OID_CT_PRECERT_SCTS: {
        std::vector<x509_sct> p(e.scts.count);
        check(x509_ext_scts(p.data(), &e));
        break;
    }
    case OID_NAME_CONSTRAINTS: {
        std::vector<x509_general_name> a(e.name_constraints.permitted_count),
            b(e.name_constraints.excluded_count);
        check(x509_ext_name_constraints(a.data(), b.data(), &e));
        break;
    }
    default:
        break;
    }
    // Kinds without an extractor above still reach this write check.
    uint8_t key_id[20] = {};
    x509_extensions_out out{&e, 1, nullptr, 0, 0, key_id};
    // The call with a null output only measures. If it returns 40, the vector gets 40 bytes and
    // the real write must return 40 too.
    std::vector<uint8_t> bytes(x509_extensions_write(nullptr, &out));
    check(x509_extensions_write(bytes.data(), &out) == bytes.size());
}

}  // namespace x509_fuzz
