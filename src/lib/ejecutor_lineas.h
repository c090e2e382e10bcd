#pragma once
// The headless command runner: one JSON request per line in, one answer per line out.
#include <cstddef>
#include <iosfwd>
#include <string>

#include "platform/registro_estado.h"

namespace corvalo {

// How long a request line may be: 1 MiB, hundreds of times the longest request a command takes
// (a path, an equaliser's gains). A longer line is answered with texto_linea_larga() and read
// past without being kept, and the runner goes on with the next one.
inline constexpr std::size_t kLargoLineaMaximo = std::size_t{1} << 20;

inline std::string texto_linea_larga() {
  return "La línea supera el largo máximo de un pedido (" + std::to_string(kLargoLineaMaximo) +
         " bytes): no se lee";
}

// Answers one request line: {"ok": RESULT} or {"err": TEXT}.
std::string responder_linea(const std::string& linea, const RegistroEstado& registro);

// Reads requests until the end of the input; never stops on bad input.
void ejecutar_lineas(std::istream& entrada, std::ostream& salida, const RegistroEstado& registro);

}  // namespace corvalo
