// Commands of the playback engine: load, transport, status, fade-out, output and file tests.
#include <vector>

#include "lib/tabla_comandos.h"

namespace corvalo {

std::span<const FilaComando> filas_comandos_motor() {
  static const std::vector<FilaComando> filas = {};
  return filas;
}

}  // namespace corvalo
