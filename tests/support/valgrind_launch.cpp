// valgrind_launch VALGRIND [options] PROGRAM [arguments]: runs the valgrind
// command line it is given, with TARN_CT_HOST_FEATURES set to the features of
// this processor, read here outside valgrind (tests/support/valgrind_cpu.h).
// The exit code is the command's.
#include "crypto/runtime/cpu.h"
#include "tests/support/valgrind_cpu.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s VALGRIND [options] PROGRAM [arguments]\n", argv[0]);
        return 2;
    }
    uint32_t mask = 0;
    for (uint32_t f = 0; f <= CPU_OSXSAVE; f++)
        if (cpu_has(*cpu_info_get(), cpu_feature(f)))
            mask |= 1u << f;
    char text[16];
    snprintf(text, sizeof text, "%x", mask);
    setenv(tarn_test::host_features_variable, text, 1);
    execv(argv[1], argv + 1);
    perror(argv[1]);
    return 2;
}
