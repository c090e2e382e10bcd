#pragma once
// Load and play: the only way a track enters a slot.
#include <string>

#include "engine/estado_audio.h"
#include "platform/resultado.h"

namespace corvalo {

// Builds a new output on the device, a decoder over the file (for MASTER wrapped in the chain)
// and a new player, and only then takes the slot's lock to replace the slot's previous player
// and output. Answers the track's duration in seconds (0 when the decoder does not know it).
// A load that fails at any step leaves the slot exactly as it was.
Resultado<double> cargar_y_reproducir(EstadoAudio& estado, std::string reproductor,
                                      std::string ruta, std::string dispositivo_id,
                                      float volumen);

}  // namespace corvalo
