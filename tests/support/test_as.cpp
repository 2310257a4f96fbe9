/*
 * Turns the TARN_TEST_AS environment variable into a setup that lasts for the rest of the process.
 * The named class's record is cut down to what this host can run, and the result then serves both
 * as the machine limit and as the record the dispatch slots are resolved from.
 */
#include "tests/support/test_as.h"

#include "tests/support/cpu.h"
#include "tests/support/cpu_classes.h"
#include "tests/support/slots.h"

#include <cstdio>
#include <cstdlib>

namespace tarn_test {

std::string start_test_as()
{
    const char* name = std::getenv("TARN_TEST_AS");
    if (!name || !*name)
        return "";
    const cpu_class* c = find_cpu_class(name);
    if (!c) {
        std::fprintf(stderr, "TARN_TEST_AS=%s: not a processor class\n", name);
        std::exit(2);
    }
    // Held for the life of the process.
    static const cpu_info full = c->record();
    // The reduced record drives the slots, while the full one is kept so that the log line can
    // name what was dropped.
    static const cpu_info record = as_host_can(full);
    machine_limit(&record);
    static const slots_as slots(record);
    const std::string lacking = features_host_lacks(full);
    char head[256];
    std::snprintf(head, sizeof head, "as %s: %s; slots resolved for %s family 0x%X model 0x%X", c->name,
                  c->about, record.vendor, unsigned(record.family), unsigned(record.model));
    return head + (lacking.empty() ? std::string() : ", without what this host cannot execute: " + lacking);
}

}  // namespace tarn_test
