/*
 * Wraps the JSON library in a small read-only handle and checks test cases for unexpected fields.
 * Each json made here pairs shared ownership of the whole parsed document with a plain pointer to
 * one node in it. Lookup and iteration pass the ownership on, so a child stays valid after its
 * parent is gone.
 */
#include "tests/support/wycheproof.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace tarn_test {

namespace {

const nlohmann::json& value(const void* p) { return *static_cast<const nlohmann::json*>(p); }

}  // namespace

json read_json(const std::string& path)
{
    std::ifstream in = open_vector_file(path);
    auto doc = std::make_shared<const nlohmann::json>(nlohmann::json::parse(in));
    // Taken before the move below, which leaves doc empty.
    const void* root = doc.get();
    return json(std::move(doc), root);
}

// at throws on a missing key, so a misspelt field name fails instead of reading as null.
json json::operator[](const char* key) const { return json(doc_, &value(value_).at(key)); }

bool json::contains(const char* key) const { return value(value_).contains(key); }

size_t json::size() const { return value(value_).size(); }

// The iterator points back to this json, which must therefore outlive it.
json::iterator json::begin() const { return iterator(this, 0); }

json::iterator json::end() const { return iterator(this, size()); }

json json::iterator::operator*() const
{
    const nlohmann::json& v = value(owner_->value_);
    // Object iterators cannot jump, so each access walks from the start; the result is the
    // member's value, without its key.
    const nlohmann::json& e = v.is_array() ? v.at(index_) : *std::next(v.begin(), ptrdiff_t(index_));
    return json(owner_->doc_, &e);
}

bool json::is_string() const { return value(value_).is_string(); }

bool json::is_object() const { return value(value_).is_object(); }

std::string json::dump() const { return value(value_).dump(); }

template <> std::string json::get<std::string>() const { return value(value_).get<std::string>(); }
template <> int json::get<int>() const { return value(value_).get<int>(); }
template <> uint32_t json::get<uint32_t>() const { return value(value_).get<uint32_t>(); }
template <> uint64_t json::get<uint64_t>() const { return value(value_).get<uint64_t>(); }

json::operator std::string() const { return get<std::string>(); }

json::operator int() const { return get<int>(); }

bool operator==(const json& a, const char* b)
{
    const nlohmann::json& v = value(a.value_);
    // The type is tested first because get_ref throws on a value that is not a string.
    return v.is_string() && v.get_ref<const std::string&>() == b;
}

void expect_fields(const json& tc, std::initializer_list<const char*> fields)
{
    const nlohmann::json& v = value(tc.value_);
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& k = it.key();
        if (k == "tcId" || k == "comment" || k == "flags" || k == "result")
            continue;
        bool known = false;
        for (const char* f : fields)
            known = known || k == f;
        // EXPECT lets the loop go on, so one run reports every unknown field; -1 stands in when
        // the case has no tcId.
        EXPECT_TRUE(known) << "unknown field '" << k << "' in case " << v.value("tcId", -1);
    }
}

}  // namespace tarn_test
