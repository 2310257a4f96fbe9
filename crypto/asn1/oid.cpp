// Lookups in the object-identifier registry (oid_table.cpp, generated).
#include "crypto/asn1/internal.h"

#include "crypto/runtime/crc.h"

#include <string.h>

// Translates encoded object identifiers to registry ids and ids back to rows, where id n is row n
// - 1 of oid_table. A lookup takes the row range for the given length, binary searches it by
// CRC-32 and confirms the hit with memcmp, so a matching checksum alone is not enough. An
// identifier without a row gives OID_NONE.
oid_id oid_lookup(const uint8_t* contents, uint32_t length) noexcept
{
    if (length >= 15)
        return OID_NONE;
    const oid_group& g = oid_groups[length];
    // Leaving on an empty group also keeps g.end - 1 below from wrapping when end is 0.
    if (g.first == g.end)
        return OID_NONE;
    uint32_t crc = crc32_value(contents, length);
    // Rows of one length are sorted by CRC-32, which is unique among them.
    uint32_t lo = g.first, hi = g.end - 1u;
    while (lo <= hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        const oid_entry& e = oid_table[mid];
        if (e.crc32 == crc)
            return memcmp(e.contents, contents, length) == 0 ? oid_id(mid + 1) : OID_NONE;
        if (e.crc32 < crc)
            lo = mid + 1;
        else if (mid == 0)
            break;
        else
            hi = mid - 1;
    }
    return OID_NONE;
}

const oid_entry* oid_entry_by_id(oid_id id) noexcept
{
    if (id < 1 || id > OID_COUNT)
        return nullptr;
    return &oid_table[id - 1];
}

const char* oid_name(oid_id id) noexcept
{
    const oid_entry* e = oid_entry_by_id(id);
    return e != nullptr ? e->name : "Unknown";
}
