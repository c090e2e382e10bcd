// Commands of the dispatcher's own: the output device list.
#include <vector>

#include "lib/tabla_comandos.h"

namespace corvalo {

std::span<const FilaComando> filas_comandos_dispositivos() {
  static const std::vector<FilaComando> filas = {};
  return filas;
}

}  // namespace corvalo
