// corvalo2-prueba-ventana: the real program's start-up with one more page script, read from the
// file named in CORVALO_PRUEBA_GUION, and a channel "prueba" whose messages go to standard output
// one per line. Built for the tests only; the shipped program has neither.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "lib/iniciar_aplicacion.h"

int main() {
  std::string guion;
  if (const char* ruta = std::getenv("CORVALO_PRUEBA_GUION")) {
    std::ifstream entrada(ruta);
    std::stringstream s;
    s << entrada.rdbuf();
    guion = s.str();
  }
  corvalo::iniciar_aplicacion_con([&](corvalo::ventana::ConstructorAplicacion& c) {
    if (!guion.empty()) c.guion_adicional(guion);
    c.canal_adicional("prueba", [](const std::string& linea) {
      std::printf("%s\n", linea.c_str());
      std::fflush(stdout);
    });
  });
}
