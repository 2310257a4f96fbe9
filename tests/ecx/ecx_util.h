// Shared helpers of the ecx tests: the back-end rows, forcing one, and hex
// literals.
#pragma once

#include "crypto/ecx/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace ecx_test {

// A back-end row; tests run one per row (tests/support/each_tier.h).
struct row_case {
    // The tier's name, for failure messages.
    const char* name;
    const curve_backend_table* row;
    // The CPU features the row asks for. The mulx row lists three, so a machine with BMI2 and ADX
    // but no AVX2 does not meet it.
    std::initializer_list<cpu_feature> needs;
};

inline const row_case rows[] = {
    {"generic", &curve25519_backend_generic, {CPU_SSE2}},
    {"sse2", &curve25519_backend_sse2, {CPU_SSE2}},
    {"mulx", &curve25519_backend_mulx, {CPU_BMI2, CPU_ADX, CPU_AVX2}},
};

// Holds the back-end slot at one row.
using row_override = tarn_test::slot_override<const curve_backend_table>;

inline tarn_test::bytes h(const char* hex) { return tarn_test::unhex(hex); }

inline std::string hex32(const uint8_t* p) { return tarn_test::hex(p, 32); }

// One record of the vector file, decoded from hex. A field whose line is absent from the file
// stays empty.
struct rfc_record {
    tarn_test::bytes scalar, u, out;
};

// rfc7748.txt: COUNT, INPUT_SCALAR, INPUT_U, OUTPUT_U records.
inline std::vector<rfc_record> read_rfc7748(const std::string& path)
{
    std::ifstream in = tarn_test::open_vector_file(path);
    std::vector<rfc_record> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find(" = ");
        // The separator includes both spaces, so a line such as "INPUT_U =" is refused.
        if (eq == std::string::npos)
            throw std::runtime_error("bad line: " + line);
        // The 3 skips " = ": "COUNT = 7" splits into the key "COUNT" and the value "7".
        std::string key = line.substr(0, eq), value = line.substr(eq + 3);
        // COUNT opens a new record and its number is ignored. The fields after it fill that last
        // record in any order, and a repeated field replaces the earlier one.
        if (key == "COUNT")
            out.emplace_back();
        else if (out.empty())
            throw std::runtime_error("field before COUNT: " + line);
        else if (key == "INPUT_SCALAR")
            out.back().scalar = tarn_test::unhex(value);
        else if (key == "INPUT_U")
            out.back().u = tarn_test::unhex(value);
        else if (key == "OUTPUT_U")
            out.back().out = tarn_test::unhex(value);
        else
            throw std::runtime_error("unknown field: " + key);
    }
    // A file without records gives an empty vector, not an error.
    return out;
}

using tarn_test::random_bytes;

}  // namespace ecx_test
