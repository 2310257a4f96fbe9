// Readers of the Wycheproof vector files (JSON). The JSON library stays in
// wycheproof.cpp: its templates cost each file that includes it seconds of
// compile time, so the readers see a value through this small class.
#pragma once

#include "tests/support/vectors.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>

namespace tarn_test {

// A value inside a parsed file; copies share the file. A missing member, an
// index out of range or a value of another type throws (a std::exception),
// so a changed vector file fails the test that reads it.
class json {
public:
    class iterator;

    json operator[](const char* key) const;
    json operator[](const std::string& key) const { return (*this)[key.c_str()]; }
    json at(const char* key) const { return (*this)[key]; }
    bool contains(const char* key) const;

    // Elements of an array, or members of an object.
    size_t size() const;
    bool empty() const { return size() == 0; }
    iterator begin() const;
    iterator end() const;

    bool is_string() const;
    bool is_object() const;
    std::string dump() const;

    // std::string, int, uint32_t and uint64_t (size_t).
    template <typename T>
    T get() const;
    operator std::string() const;
    operator int() const;

    friend bool operator==(const json& a, const char* b);
    friend bool operator==(const json& a, const std::string& b) { return a == b.c_str(); }
    friend std::ostream& operator<<(std::ostream& os, const json& j) { return os << j.dump(); }

private:
    friend json read_json(const std::string& path);
    friend void expect_fields(const json& tc, std::initializer_list<const char*> fields);
    friend class iterator;
    json(std::shared_ptr<const void> doc, const void* value) : doc_(std::move(doc)), value_(value) {}

    std::shared_ptr<const void> doc_;  // the parsed file
    const void* value_ = nullptr;      // a const nlohmann::json* into it
};

// Walks an array's elements or an object's member values, in order.
class json::iterator {
public:
    json operator*() const;
    iterator& operator++()
    {
        ++index_;
        return *this;
    }
    bool operator==(const iterator& o) const { return index_ == o.index_; }

private:
    friend class json;
    iterator(const json* owner, size_t index) : owner_(owner), index_(index) {}
    const json* owner_;
    size_t index_;
};

template <> std::string json::get<std::string>() const;
template <> int json::get<int>() const;
template <> uint32_t json::get<uint32_t>() const;
template <> uint64_t json::get<uint64_t>() const;

// A Wycheproof file; throws on unreadable or malformed JSON.
json read_json(const std::string& path);

// Checks that a Wycheproof test case holds only the named fields (plus the
// common tcId, comment, flags, result); an unknown field fails the test.
void expect_fields(const json& tc, std::initializer_list<const char*> fields);

}  // namespace tarn_test
