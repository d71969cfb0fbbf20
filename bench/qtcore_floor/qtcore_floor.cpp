// The floor under zorvan-cli's start-up: a program that links QtCore and nothing of its own,
// prints one line and ends. scripts/bench times it beside zorvan-cli.

#include <QtGlobal>
#include <cstdio>

int main()
{
    std::printf("QtCore %s\n", qVersion());
    return 0;
}
