/*
 * Builds JSON values and gives checked access to what they hold. Each constructor sets the kind
 * tag together with the matching shared payload or union member, and the accessors test that tag
 * before they cast the untyped payload or read the union, so the two must always agree. Secret
 * strings have their own constructor, whose payload carries a wiping deleter that runs when the
 * last copy goes.
 */
#include "tarn/json.h"

#include "crypto/runtime/buffer.h"

#include <stdexcept>

namespace tarn {

namespace {

[[noreturn]] void wrong_kind(const char* accessor)
{
    throw std::logic_error(tarn::string("tarn::json_value::") + accessor + "() value is of another kind");
}

// The cast is unchecked: T must be exactly the type the constructor stored, so callers test kind_
// first.
template <class T>
const T& payload_of(const std::shared_ptr<void>& p)
{
    return *static_cast<const T*>(p.get());
}

}  // namespace

json_value::json_value(const tarn::string& s) : payload_(std::make_shared<tarn::string>(s)), kind_(kind_string) {}

json_value::json_value(tarn::string&& s)
    : payload_(std::make_shared<tarn::string>(std::move(s))), kind_(kind_string)
{
}

json_value::json_value(const char* s) : json_value(tarn::string(s)) {}

namespace {

// Zeroes the whole buffer of s, past its size too.
void wipe_storage(tarn::string& s) noexcept
{
    s.resize(s.capacity());  // within the buffer: no reallocation
    mem_wipe(s.data(), s.size());
}

// The deleter of a secret string payload.
void wipe_and_delete(tarn::string* s) noexcept
{
    wipe_storage(*s);
    delete s;
}

}  // namespace

json_value::json_value(secret_tag, tarn::string&& s) : kind_(kind_string)
{
    // s is wiped however this ends: emptied by the move, or still holding
    // the text when an allocation failed (the shared pointer then passes
    // the payload to its deleter).
    struct wipe_source {
        tarn::string& s;
        ~wipe_source() { wipe_storage(s); }
    } source{s};
    // A short string keeps its characters inside the object, so the move copies them and leaves
    // the old bytes in s; that is why the source is wiped even on success.
    payload_ = std::shared_ptr<void>(new tarn::string(std::move(s)), wipe_and_delete);
}

json_value::json_value(bool b) : bool_(b), kind_(kind_bool) {}

json_value::json_value(json_object members)
    : payload_(std::make_shared<json_object>(std::move(members))), kind_(kind_object)
{
}

json_value::json_value(json_array elements)
    : payload_(std::make_shared<json_array>(std::move(elements))), kind_(kind_array)
{
}

json_value::json_value(int64_tag, int64_t v) : int64_(v), kind_(kind_int64) {}

json_value::json_value(number_tag, long double v) : number_(v), kind_(kind_number) {}

const tarn::string& json_value::as_string() const
{
    if (kind_ != kind_string)
        wrong_kind("as_string");
    return payload_of<tarn::string>(payload_);
}

long double json_value::as_number() const
{
    if (kind_ != kind_number)
        wrong_kind("as_number");
    return number_;
}

const json_object& json_value::as_object() const
{
    if (kind_ != kind_object)
        wrong_kind("as_object");
    return payload_of<json_object>(payload_);
}

const json_array& json_value::as_array() const
{
    if (kind_ != kind_array)
        wrong_kind("as_array");
    return payload_of<json_array>(payload_);
}

bool json_value::as_bool() const
{
    if (kind_ != kind_bool)
        wrong_kind("as_bool");
    return bool_;
}

int64_t json_value::as_int64() const
{
    // No conversion between number kinds: a parsed 5 is kind_number and throws here, while
    // json_value(5) is kind_int64 and throws in as_number.
    if (kind_ != kind_int64)
        wrong_kind("as_int64");
    return int64_;
}

const json_value* json_value::find(const tarn::string& name) const
{
    if (kind_ != kind_object)
        return nullptr;
    const json_object& members = payload_of<json_object>(payload_);
    auto it = members.find(name);
    // The pointer leads into the shared payload, so it holds only while some copy of this value
    // keeps that payload alive.
    return it == members.end() ? nullptr : &it->second;
}

}  // namespace tarn
