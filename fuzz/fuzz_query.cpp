// Query-string parsing of arbitrary bytes; the written form parses back to
// the same parameters. An empty name sorts first and is written as "=value"
// or "", then "&" when more pairs follow; the parser drops a last pair with
// an empty name by design, so a set holding only that pair is only written.
#include "tarn/query_parameters.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tarn::string text(reinterpret_cast<const char*>(data), size);
    tarn::query_parameters q(text);
    tarn::string query = q.to_query_string();
    (void)q.to_hidden_fields("<p>", "</p>");
    // Names and values are percent-encoded, so a raw '&' is a separator.
    const bool lone_empty_name = !query.empty() && query[0] == '=' && query.find('&') == tarn::string::npos;
    if (!lone_empty_name) {
        tarn::query_parameters back(query);
        if (back.to_query_string() != query)
            abort();
    }
    return 0;
}
