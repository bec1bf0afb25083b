#include <cstdio>

int main(int argc, char** argv)
{
    std::puts("velorix: the program entry is not built yet");
    return 0;
}
