// The JSON reader on arbitrary bytes: it either throws json_parse_error or
// returns a value that the writer writes and the reader reads back equal.
// The secret reader gives the same value, or the same message without rest.
#include "tarn/json.h"
#include "tests/support/json_same.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tarn::string text(reinterpret_cast<const char*>(data), size);
    tarn::json_value value;
    const tarn::secure_string secret(text.data(), text.size());
    try {
        value = tarn::json_value::parse(text);
    } catch (const tarn::json_parse_error& e) {
        try {
            (void)tarn::json_value::parse_secret(secret);
        } catch (const tarn::json_parse_error& s) {
            if (s.message() != e.message() || !s.rest().empty())
                abort();
            return 0;
        }
        abort();  // the secret reader accepted what the reader refused
    }
    try {
        if (!tarn_test::json_same(value, tarn::json_value::parse_secret(secret)))
            abort();
    } catch (const tarn::json_parse_error&) {
        abort();
    }
    tarn::string written = value.to_text();
    try {
        tarn::json_value back = tarn::json_value::parse(written);
        // Numbers travel with 19 significant digits, slightly fewer than a
        // long double holds, so they compare within that precision.
        if (!tarn_test::json_same(value, back, 1e-18L))
            abort();
    } catch (const tarn::json_parse_error&) {
        abort();  // the writer produced text the reader refuses
    }
    return 0;
}
