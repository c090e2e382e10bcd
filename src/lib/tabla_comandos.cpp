/*
 * Joins the rows of the four areas into one table, built on the first call and then kept, so row
 * pointers taken from it stay valid between calls.
 */
#include "lib/tabla_comandos.h"

#include <vector>

namespace corvalo {

std::span<const FilaComando> tabla_comandos() {
  static const std::vector<FilaComando> tabla = [] {
    std::vector<FilaComando> filas;
    for (auto area : {filas_comandos_motor(), filas_comandos_cadena(), filas_comandos_dispositivos(),
                      filas_comandos_sistema()})
      filas.insert(filas.end(), area.begin(), area.end());
    return filas;
  }();
  return tabla;
}

}  // namespace corvalo
