// Run-time loading of system libraries. Kept in its own object so that a
// statically linked program that loads no library links no dlopen, which a
// static glibc honours only beside a matching shared one.
#include "crypto/runtime/entropy.h"

#include <dlfcn.h>

void* dl_open(const char* name) noexcept
{
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* dl_symbol(void* module, const char* name) noexcept
{
    // A null handle would mean RTLD_DEFAULT to dlsym: a search of the whole
    // process rather than "no module".
    if (!module)
        return nullptr;
    return dlsym(module, name);
}

int dl_close(void* module) noexcept
{
    return module && dlclose(module) == 0 ? 1 : 0;
}
