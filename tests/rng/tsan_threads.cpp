// Concurrent use of the global generator, built with ThreadSanitizer: eight
// threads draw, mix input, force reseeds and create explicit contexts; every
// 16-byte draw must be distinct and no data race reported.
#include "crypto/rng/rng.h"

#include <set>
#include <stdio.h>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

int main()
{
    constexpr int threads = 8, draws = 300;
    std::vector<std::vector<std::string>> seen(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&seen, t] {
            for (int i = 0; i < draws; i++) {
                uint8_t x[16];
                int ok = i % 3 ? rng_bytes(x, 16) : rng_bytes_with_data(x, 16, &i, sizeof i);
                if (ok)
                    seen[t].emplace_back(reinterpret_cast<char*>(x), 16);
                if (i % 100 == 99) {
                    rng_reseed();
                    rng_context ctx;
                    if (rng_ctx_init(&ctx))
                        rng_ctx_bytes(&ctx, x, 16);
                    memset(&ctx, 0, sizeof ctx);
                }
            }
        });
    for (auto& th : pool)
        th.join();
    std::set<std::string> all;
    for (auto& v : seen)
        all.insert(v.begin(), v.end());
    if (all.size() != size_t(threads) * draws) {
        fprintf(stderr, "%zu distinct draws of %d\n", all.size(), threads * draws);
        return 1;
    }
    return 0;
}
