// Commands of the dispatcher's own: file durations and ID3 tags.
#include <vector>

#include "lib/tabla_comandos.h"

namespace corvalo {

std::span<const FilaComando> filas_comandos_sistema() {
  static const std::vector<FilaComando> filas = {};
  return filas;
}

}  // namespace corvalo
