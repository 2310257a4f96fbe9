/*
 * Lists the registry's binary-field curves in table order, each named by its OID entry or, where
 * none is found, by its numeric id.
 */
#include "tests/ec/binary/ec2m_util.h"

#include "crypto/asn1/asn1.h"

namespace ec2m_test {

std::vector<named_row> binary_rows()
{
    std::vector<named_row> rows;
    for (const ec_curve_record& rec : ec_curve_table) {
        if (rec.field_type != EC_FIELD_BINARY)
            continue;
        const oid_entry* e = oid_entry_by_id(static_cast<oid_id>(rec.id));
        rows.push_back({e ? std::string(e->name) : std::to_string(rec.id), &rec});
    }
    return rows;
}

}  // namespace ec2m_test
