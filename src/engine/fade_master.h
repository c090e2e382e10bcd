#pragma once
// MASTER fade-out: the player's volume falls in 50 equal steps to silence over 2 to 10 seconds,
// on a detached thread, and the player is then stopped. The slot's own volume is kept.
#include <memory>
#include <optional>
#include <string>

#include "engine/estado_audio.h"
#include "platform/resultado.h"

namespace corvalo {

inline constexpr int kPasosFade = 50;

// Checks MASTER and starts the fade thread; answers once the thread exists.
Resultado<void> fade_out_master(const EstadoAudio& estado, float segundos);

// The fade itself, on the calling thread: `ruta` and `volumen` are the slot's at launch and
// `segundos` is already within 2..10. Ends silently as soon as MASTER no longer holds the track.
void ejecutar_fade_master(const std::shared_ptr<SlotReproductor>& slot,
                          const std::optional<std::string>& ruta, float segundos, float volumen);

}  // namespace corvalo
