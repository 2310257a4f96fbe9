#include "tests/support/wycheproof.h"

#include <fstream>
#include <stdexcept>

namespace tarn_test {

nlohmann::json read_json(const std::string& path)
{
    std::ifstream in = open_vector_file(path);
    return nlohmann::json::parse(in);
}

void expect_fields(const nlohmann::json& tc, std::initializer_list<const char*> fields)
{
    for (auto it = tc.begin(); it != tc.end(); ++it) {
        const std::string& k = it.key();
        if (k == "tcId" || k == "comment" || k == "flags" || k == "result")
            continue;
        bool known = false;
        for (const char* f : fields)
            known = known || k == f;
        EXPECT_TRUE(known) << "unknown field '" << k << "' in case " << tc.value("tcId", -1);
    }
}

}  // namespace tarn_test
