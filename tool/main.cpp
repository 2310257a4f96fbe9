#include "tool/driver.h"

#include <csignal>
#include <iostream>
#include <sys/prctl.h>

int main(int argc, char** argv)
{
    // Before any key is read: no core file, and no debugger of the same user,
    // can read a secret out of this process.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // A closed pipe on standard output and a file-size limit make the write
    // fail (EPIPE, EFBIG) instead of killing the process, so the run reports
    // it, exits 1 and removes its temporary file.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    return tool_main(argc, argv, std::cout, std::cerr);
}
