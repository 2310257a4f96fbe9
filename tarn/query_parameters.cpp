/*
 * Turns query-string text into a sorted name/value map and writes the map out again as a query
 * string or as hidden form inputs. parse scans the text once, gathering decoded bytes into a name
 * or a value and storing the pair at each separator. Both writers walk the same map, so their
 * output follows name order, not input order.
 */
#include "tarn/query_parameters.h"

#include "crypto/runtime/codec.h"

namespace tarn {

void query_parameters::parse(const tarn::string& query)
{
    params_.clear();
    const std::string& q = query;
    tarn::string name, value;
    bool in_value = false;
    size_t k = !q.empty() && q[0] == '?' ? 1 : 0;
    for (; k < q.size(); k++) {
        char c = q[k];
        if (c == '#')
            break;
        if (c == '&') {
            // An empty name is stored here as well: "a=1&&b=2" also yields an empty name with an
            // empty value.
            params_[name] = value;
            name.clear();
            value.clear();
            in_value = false;
            // The extra 4 leave k on the ';', which the loop's own step passes.
            if (q.compare(k, 5, "&amp;") == 0)
                k += 4;
            continue;
        }
        if (c == '=' && !in_value) {
            in_value = true;
            continue;
        }
        // Decoding follows the separator tests, so "%26" puts a literal '&' into the text. A '%'
        // without two hex digits after it is kept.
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && k + 2 < q.size() && codec_hex_digit_value(q[k + 1]) < 16 &&
                   codec_hex_digit_value(q[k + 2]) < 16) {
            c = static_cast<char>(codec_hex_digit_value(q[k + 1]) << 4 | codec_hex_digit_value(q[k + 2]));
            k += 2;
        }
        (in_value ? value : name) += c;
    }
    if (!name.empty())
        params_[name] = value;
}

void query_parameters::set(const tarn::string& name, const tarn::string& value)
{
    params_[name] = value;
}

tarn::string query_parameters::get(const tarn::string& name) const
{
    auto it = params_.find(name);
    return it == params_.end() ? tarn::string() : it->second;
}

tarn::string query_parameters::to_query_string() const
{
    tarn::string out;
    bool first = true;
    for (const auto& [name, value] : params_) {
        // Joined by position, not by what is written so far: an empty name
        // sorts first and writes nothing, yet its pair still counts.
        if (!first)
            out += '&';
        first = false;
        out += name.url_encode(tarn::string());
        if (!value.empty()) {
            out += '=';
            out += value.url_encode(tarn::string());
        }
    }
    return out;
}

tarn::string query_parameters::to_hidden_fields(const tarn::string& prefix, const tarn::string& suffix) const
{
    tarn::string out;
    for (const auto& [name, value] : params_) {
        out += prefix;
        out += "<input type=\"hidden\" name=\"";
        out += name.xml_escape(0);
        if (!value.empty()) {
            out += "\" value=\"";
            out += value.xml_escape(0);
        }
        // Closes whichever attribute is still open, name or value.
        out += "\" />";
        out += suffix;
    }
    return out;
}

}  // namespace tarn
