// Named text parameters with their query-string and hidden-field forms.
#pragma once

#include "tarn/string.h"

#include <map>

namespace tarn {

class query_parameters {
public:
    query_parameters() = default;
    explicit query_parameters(const tarn::string& query) { parse(query); }

    // parse: replaces the content with the pairs of a query string. A leading
    // "?" is skipped, "#" ends the text, "&" and "&amp;" separate pairs, the
    // first "=" of a pair separates name and value, "+" is a space and "%XX"
    // a byte. A later pair of the same name wins; a last pair with an empty
    // name is dropped.
    void parse(const tarn::string& query);

    // set: the name gets the value, replacing an earlier one.
    void set(const tarn::string& name, const tarn::string& value);
    // get: a copy of the value, the empty string when the name is absent.
    tarn::string get(const tarn::string& name) const;
    bool empty() const { return params_.empty(); }

    // to_query_string: name=value pairs in name order, percent-encoded, joined
    // with "&"; a pair with an empty value is its name alone.
    tarn::string to_query_string() const;
    // to_hidden_fields: one <input type="hidden"> per parameter, in name
    // order, each between prefix and suffix, names and values XML-escaped.
    tarn::string to_hidden_fields(const tarn::string& prefix, const tarn::string& suffix) const;

private:
    std::map<tarn::string, tarn::string> params_;
};

}  // namespace tarn
