#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::puts("tavro");
    return 0;
}
