/*
 * Fades MASTER out on a thread of its own. The launch checks the slot and copies its path and
 * volume under the lock; the thread then takes the lock anew for each step and gives up if the
 * path has changed or the player is gone or has nothing queued. The lock is never held while
 * sleeping, so other commands can use the slot during the fade.
 */
#include "engine/fade_master.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "platform/audio/reproductor.h"

namespace corvalo {

namespace {

// What the fade thread owns for its whole life.
struct TrabajoFade {
  // Shared ownership keeps the slot alive for the detached thread.
  std::shared_ptr<SlotReproductor> slot;
  std::optional<std::string> ruta;
  float segundos;
  float volumen;
};

void hilo_fade_master(TrabajoFade t) { ejecutar_fade_master(t.slot, t.ruta, t.segundos, t.volumen); }

}  // namespace

void ejecutar_fade_master(const std::shared_ptr<SlotReproductor>& slot,
                          const std::optional<std::string>& ruta, float segundos, float volumen) {
  // 2 seconds give steps of 0.04 s, 10 seconds steps of 0.2 s.
  const float paso = segundos / static_cast<float>(kPasosFade);
  for (int i = 1; i <= kPasosFade; ++i) {
    // Falls from 0.98 at i = 1 to 0 at i = 50; a volume of 0.8 starts at 0.784.
    const float f = static_cast<float>(i) / -static_cast<float>(kPasosFade) + 1.0f;
    {
      auto g = slot->bloquear();
      if (g.roto()) return;
      if (g->ruta != ruta) return;
      if (!g->cola_reproduccion) return;
      if (g->cola_reproduccion->en_cola() == 0) return;
      g->cola_reproduccion->poner_volumen(std::clamp(f * volumen, 0.0f, 1.0f));
    }
    std::this_thread::sleep_for(std::chrono::duration<float>(paso));
  }
  // Checked once more, since another track may have been loaded during the last sleep.
  auto g = slot->bloquear();
  if (g.roto()) return;
  if (g->ruta != ruta) return;
  if (g->cola_reproduccion) {
    g->cola_reproduccion->poner_volumen(0.0f);
    g->cola_reproduccion->detener();
  }
}

Resultado<void> fade_out_master(const EstadoAudio& estado, float segundos) {
  // Not a number cannot come from JSON; it takes the shortest fade rather than an undefined one.
  const float t = std::isnan(segundos) ? 2.0f : std::clamp(segundos, 2.0f, 10.0f);
  TrabajoFade trabajo{estado.master, std::nullopt, t, 1.0f};
  {
    auto g = estado.master->bloquear();
    if (g.roto()) {
      g.soltar();
      return fallo(kTextoBloqueoMaster);
    }
    if (!g->cola_reproduccion) return fallo("No hay un tema MASTER cargado");
    if (g->cola_reproduccion->en_cola() == 0) return fallo("El tema MASTER ya terminó");
    // Both are copied under one lock, so they describe the same track.
    trabajo.ruta = g->ruta;
    trabajo.volumen = g->volumen;
  }
  try {
    std::thread(hilo_fade_master, std::move(trabajo)).detach();
  } catch (const std::system_error& e) {
    return fallo(std::string("No se pudo iniciar el desvanecimiento de MASTER: ") + e.what());
  }
  return {};
}

}  // namespace corvalo
