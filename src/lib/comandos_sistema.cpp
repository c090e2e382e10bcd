// Commands of the answered by the dispatcher itself: output devices, file durations, ID3 tags.
#include <vector>

#include "lib/tabla_comandos.h"

namespace corvalo {

std::span<const FilaComando> filas_comandos_sistema() {
  static const std::vector<FilaComando> filas = {};
  return filas;
}

}  // namespace corvalo
