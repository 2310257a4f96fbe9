#include "tool/driver.h"

#include <iostream>

int main(int argc, char** argv)
{
    return tool_main(argc, argv, std::cout, std::cerr);
}
