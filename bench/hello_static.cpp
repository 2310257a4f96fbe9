// The floor a short-lived C++ program can reach: a statically linked
// "hello world", built with the benchmarks and run as the tool is.
#include <iostream>

int main()
{
    std::cout << "hello world\n";
}
