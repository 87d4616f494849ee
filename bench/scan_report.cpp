// Prints the name of the scanning kernel the program chooses on this processor: the same choice, made by
// the same code, as the program's console layer makes once at its start.
#include "scan/dispatch.hpp"

#include <cstdio>

int main()
{
    return std::puts(scan::chosen().name) < 0 ? 1 : 0;
}
