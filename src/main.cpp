#include <cstdio>

int main() {
    std::puts("kelvor");
    return 0;
}
