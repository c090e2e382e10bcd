// Frozen copy of the MASTER chain's code as it stood before its speed work, in its own namespace:
// the bit-exactness test compares the chain against it. Not to be changed.
#pragma once
// The MASTER chain: the decoder wrapped in the equaliser, the frame processor and the peak
// meter, innermost first. Only MASTER is processed; CUE plays its decoder bare.
#include <memory>

#include "chain/medidas.h"
#include "engine/estado_audio.h"
#include "platform/fuente.h"

namespace corvalo::referencia {

// Zeroes the slot's two peak cells, then builds the chain over the decoder with the shared
// settings, counters and meters of the state (reading the equaliser and processor settings
// under their read locks, waiting for them). The caller holds the slot's lock, which comes
// first in the lock order. The result is what the slot's player plays.
std::unique_ptr<Fuente> construir_cadena_master(std::unique_ptr<Fuente> decodificador,
                                                const EstadoAudio& estado,
                                                std::shared_ptr<CeldaPico> pico_izq,
                                                std::shared_ptr<CeldaPico> pico_der);

}  // namespace corvalo::referencia
