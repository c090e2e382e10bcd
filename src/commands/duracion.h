#pragma once
// A file's playing time in seconds, from its container's declared length or, without one, from
// the end of its default track's last packet. Nothing is decoded.
#include <string>

#include "platform/medios/sonda.h"
#include "platform/resultado.h"

namespace corvalo {

// "No se pudo determinar la duración."
std::string error_duracion();

// Measures the default track of an open probe (the checks from the track on).
Resultado<double> medir_duracion(SondaMedios& sonda);

// The command: opens the file, probes it with its extension as a hint and measures it.
Resultado<double> obtener_duracion_audio(const std::string& ruta);

}  // namespace corvalo
