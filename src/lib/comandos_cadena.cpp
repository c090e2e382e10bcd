// Commands of the signal chain: equaliser and processor settings, meters, spectrum.
#include <vector>

#include "lib/tabla_comandos.h"

namespace corvalo {

std::span<const FilaComando> filas_comandos_cadena() {
  static const std::vector<FilaComando> filas = {};
  return filas;
}

}  // namespace corvalo
