// Prints the console's output and input code pages, for
// tests/win32/e2e_code_page: cmd's chcp shows only the input one, and the
// tool changes the output one.
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("console code pages: output %u, input %u\n", GetConsoleOutputCP(), GetConsoleCP());
  return 0;
}
