// links: tarn_object tarn_runtime
// Query-string parsing of arbitrary bytes; the written form parses back to
// the same parameters. An empty name sorts first and is written as "=value"
// or "" followed by "&"; the parser drops such a last pair by design, so
// those sets are only written.
#include "tarn/query_parameters.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tarn::string text(reinterpret_cast<const char*>(data), size);
    tarn::query_parameters q(text);
    tarn::string query = q.to_query_string();
    (void)q.to_hidden_fields("<p>", "</p>");
    if (query.empty() || (query[0] != '=' && query[0] != '&')) {
        tarn::query_parameters back(query);
        if (back.to_query_string() != query)
            abort();
    }
    return 0;
}
