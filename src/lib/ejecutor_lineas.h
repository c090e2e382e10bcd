#pragma once
// The headless command runner: one JSON request per line in, one answer per line out.
#include <iosfwd>
#include <string>

#include "platform/registro_estado.h"

namespace corvalo {

// Answers one request line: {"ok": RESULT} or {"err": TEXT}.
std::string responder_linea(const std::string& linea, const RegistroEstado& registro);

// Reads requests until the end of the input; never stops on bad input.
void ejecutar_lineas(std::istream& entrada, std::ostream& salida, const RegistroEstado& registro);

}  // namespace corvalo
