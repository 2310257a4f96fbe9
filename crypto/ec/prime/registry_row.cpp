// The generic prime-curve engine's method table.
#include "crypto/ec/registry/adapters_internal.h"

extern const ec_method_table ec_methods_prime =
    ec_prime_adapters<ec_engine_ops>::table(ec_prime_context_new, 1);
