#pragma once
// File test: the first ten seconds of a file on a device, through an output and a player of its
// own, apart from the slots. Everything is prepared before the answer; a detached thread then
// keeps the output and the player until everything has played, and releases them. Refused at
// once, before anything is prepared, when kPruebasSimultaneas tone and file tests run already
// (turno_prueba.h).
#include <chrono>
#include <string>

#include "platform/resultado.h"

namespace corvalo {

inline constexpr std::chrono::seconds kTramoEscuchaArchivo{10};

Resultado<std::string> probar_archivo_audio(const std::string& dispositivo_id,
                                            const std::string& ruta);

}  // namespace corvalo
