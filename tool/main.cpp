#include "tool/driver.h"

#include <iostream>
#include <sys/prctl.h>

int main(int argc, char** argv)
{
    // Before any key is read: no core file, and no debugger of the same user,
    // can read a secret out of this process.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    return tool_main(argc, argv, std::cout, std::cerr);
}
