// Helpers of the registry tests: a registry row by its curve name.
#pragma once

#include "crypto/asn1/asn1.h"
#include "crypto/ec/registry/registry.h"

#include <gtest/gtest.h>

#include <string.h>

namespace registry_test {

inline const ec_curve_record* curve_named(const char* name)
{
    for (const ec_curve_record& c : ec_curve_table)
        if (strcmp(oid_name(c.id), name) == 0)
            return &c;
    ADD_FAILURE() << name;
    return nullptr;
}

}  // namespace registry_test
