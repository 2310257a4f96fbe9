// The JSON value, its compact writer and its reader.
#pragma once

#include "tarn/string.h"

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tarn {

class json_value;

namespace tarn_private {
class json_reader;
}

// Members in byte order of their names, one entry per name.
using json_object = std::map<tarn::string, json_value>;
using json_array = std::vector<json_value>;

// A JSON value: one of seven kinds. Strings, objects and arrays live in a
// payload shared by every copy (copies never deep-copy; payloads are not
// changed once made); numbers and booleans are held in the value itself.
class json_value {
public:
    enum kind_type : int32_t {
        kind_string = 0,
        kind_number = 1,  // long double
        kind_object = 2,
        kind_array = 3,
        kind_bool = 4,
        kind_null = 5,
        kind_int64 = 6,  // made only by code; the reader makes kind_number
    };

    json_value() = default;  // null
    explicit json_value(const tarn::string& s);
    explicit json_value(tarn::string&& s);
    explicit json_value(const char* s);
    explicit json_value(bool b);
    explicit json_value(json_object members);
    explicit json_value(json_array elements);
    // Any integer type but bool and char becomes a 64-bit integer value
    // (unsigned values above INT64_MAX wrap), any floating value a number.
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    explicit json_value(T v) : json_value(int64_tag{}, static_cast<int64_t>(v))
    {
    }
    template <std::floating_point T>
    explicit json_value(T v) : json_value(number_tag{}, static_cast<long double>(v))
    {
    }

    kind_type kind() const { return kind_; }
    bool is_string() const { return kind_ == kind_string; }
    bool is_number() const { return kind_ == kind_number; }
    bool is_object() const { return kind_ == kind_object; }
    bool is_array() const { return kind_ == kind_array; }
    bool is_bool() const { return kind_ == kind_bool; }
    bool is_null() const { return kind_ == kind_null; }
    bool is_int64() const { return kind_ == kind_int64; }

    // Payload access; each throws std::logic_error for a value of another kind.
    const tarn::string& as_string() const;
    long double as_number() const;
    const json_object& as_object() const;
    const json_array& as_array() const;
    bool as_bool() const;
    int64_t as_int64() const;

    // find: the member of an object value, or null when this is not an
    // object or has no member of that name.
    const json_value* find(const tarn::string& name) const;

    // to_text: compact JSON text, no white space, members in name order.
    tarn::string to_text() const;

    // parse: the one JSON value of text, surrounded by optional white space;
    // empty or white-space-only text gives null. Throws json_parse_error.
    static json_value parse(const tarn::string& text);
    // parse_secret: parse for a text that holds a secret (a private key):
    // read where it lies, each string value in one buffer that is wiped
    // when its last copy goes, and every buffer the reader filled wiped on
    // every path. Member names are ordinary strings. Its json_parse_error
    // has the same message and an empty rest(), which would copy the text.
    static json_value parse_secret(const secure_string& text);

private:
    friend class tarn_private::json_reader;
    struct int64_tag {};
    struct number_tag {};
    struct secret_tag {};
    json_value(int64_tag, int64_t v);
    json_value(number_tag, long double v);
    json_value(secret_tag, tarn::string&& s);

    std::shared_ptr<void> payload_;  // strings, objects and arrays only
    union {
        long double number_ = 0;
        int64_t int64_;
        bool bool_;
    };
    kind_type kind_ = kind_null;
};

// The reader's error. Deliberately not derived from std::exception.
class json_parse_error {
public:
    json_parse_error(const tarn::string& message, const tarn::string& rest) : message_(message), rest_(rest) {}

    const tarn::string& message() const { return message_; }
    // The text from the error position to the end.
    const tarn::string& rest() const { return rest_; }

private:
    tarn::string message_;
    tarn::string rest_;
};

// Receives the writer's text in consecutive pieces.
class json_text_sink {
public:
    virtual void write(const char* text, size_t size) = 0;

protected:
    ~json_text_sink() = default;
};

// Writer pieces: an object or claim map, one member, a quoted string.
tarn::string json_object_to_text(const json_object& members);
// The size of json_object_to_text(members), without making the text.
size_t json_object_text_size(const json_object& members);
// The text of json_object_to_text(members), handed to sink in pieces.
void json_object_write(const json_object& members, json_text_sink& sink);
tarn::string json_member_to_text(const json_object::value_type& member);
tarn::string json_string_to_text(const tarn::string& s);

// Reader pieces over a text and a byte position that each call advances
// past what it consumed.
json_value json_parse_value(const tarn::string& text, size_t& pos);
tarn::string json_parse_string(const tarn::string& text, size_t& pos);
// json_parse_hex4: the four hex digits after "\u"; pos is at the "u" on
// entry and at the last digit on return.
uint16_t json_parse_hex4(const tarn::string& text, size_t& pos);

// Nesting deeper than this many arrays and objects is rejected by the reader
// ("Maximum nesting depth exceeded"), so reading and writing never exhaust
// the stack on hostile input.
constexpr unsigned json_max_depth = 512;

}  // namespace tarn
