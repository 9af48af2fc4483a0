#include <cstdio>

#ifdef _WIN32
int wmain(int, wchar_t**) {
#else
int main(int, char**) {
#endif
    std::puts("drelvane: the engine is not built yet");
    return 0;
}
