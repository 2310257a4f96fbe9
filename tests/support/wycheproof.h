// Readers of the Wycheproof vector files (JSON).
#pragma once

#include "tests/support/vectors.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>

namespace tarn_test {

// A Wycheproof file; throws on unreadable or malformed JSON.
nlohmann::json read_json(const std::string& path);

// Checks that a Wycheproof test case holds only the named fields (plus the
// common tcId, comment, flags, result); an unknown field fails the test.
void expect_fields(const nlohmann::json& tc, std::initializer_list<const char*> fields);

}  // namespace tarn_test
