// corvalo2-comandos: drives the native side without a window, through the same dispatcher.
#include <iostream>
#include <memory>

#include "engine/estado_audio.h"
#include "lib/ejecutor_lineas.h"

int main() {
  std::ios::sync_with_stdio(false);
  corvalo::RegistroEstado registro;
  registro.registrar(std::make_shared<corvalo::EstadoAudio>());
  corvalo::ejecutar_lineas(std::cin, std::cout, registro);
  return 0;
}
