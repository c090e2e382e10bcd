// corvalo2: the desktop program. The window is not part of this build yet.
#include <cstdio>

int main() {
  std::fputs("Corvalo 2: la ventana todavía no está construida; use corvalo2-comandos.\n", stderr);
  return 0;
}
