/*
 * Controls and reports on playback slots. The slot operations share one path: pick the slot by
 * name, lock it, turn a broken lock into a failure, then work on the player while the guard is
 * held. The peak reading skips the selection and locks MASTER directly. A slot without a player is
 * a normal state: play/pause and seek refuse it, while stop, volume and status accept it.
 */
#include "engine/transporte.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "platform/audio/reproductor.h"

namespace corvalo {

namespace {

// The largest position a duration of nanoseconds can hold, as a bound on rounded nanoseconds.
constexpr double kLimiteNs = 9223372036854775808.0;  // 2^63

}  // namespace

Resultado<bool> play_pause(const EstadoAudio& estado, std::string_view reproductor) {
  auto slot = seleccionar_reproductor(estado, reproductor);
  if (!slot) return fallo(slot.error());
  auto g = slot.valor()->bloquear();
  if (g.roto()) return error_bloqueo_reproductor(std::move(g));
  if (!g->cola_reproduccion) return fallo(kTextoSinTema);
  // The old flag doubles as the answer: a paused player (true) is resumed and the call returns
  // true, for playing.
  const bool estaba_pausado = g->cola_reproduccion->pausado();
  g->cola_reproduccion->pausar(!estaba_pausado);
  return estaba_pausado;
}

Resultado<void> detener(const EstadoAudio& estado, std::string_view reproductor) {
  auto slot = seleccionar_reproductor(estado, reproductor);
  if (!slot) return fallo(slot.error());
  auto g = slot.valor()->bloquear();
  if (g.roto()) return error_bloqueo_reproductor(std::move(g));
  // The player is stopped and released before the output below it is closed.
  if (g->cola_reproduccion) {
    g->cola_reproduccion->detener();
    g->cola_reproduccion.reset();
  }
  g->salida.reset();  // closing the output silences the slot at once
  g->ruta.reset();
  g->dispositivo_id.reset();
  // From here on the slot holds the values of an empty one, with the volume back at full rather
  // than at the last level set.
  g->duracion = 0.0;
  g->cargado = false;
  g->volumen = 1.0f;
  return {};
}

Resultado<void> buscar(const EstadoAudio& estado, std::string_view reproductor, double segundos) {
  auto slot = seleccionar_reproductor(estado, reproductor);
  if (!slot) return fallo(slot.error());
  auto g = slot.valor()->bloquear();
  if (g.roto()) return error_bloqueo_reproductor(std::move(g));
  if (!g->cola_reproduccion) return fallo(kTextoSinTema);
  const double p = segundos > 0.0 ? segundos : 0.0;  // not a number gives the start too
  const double ns = std::round(p * 1e9);
  // Checked before the cast, since converting a double of 2^63 or more to a 64-bit integer is
  // undefined. The limit is about 292 years; 1.5 s becomes 1500000000 ns and passes, infinity does
  // not.
  if (!(ns < kLimiteNs))
    return fallo("No se pudo mover la reproducción: la posición está fuera de rango");
  Reproductor& r = *g->cola_reproduccion;
  if (r.en_cola() == 0) return {};  // the track has ended: nothing moves
  auto hecho = r.buscar(std::chrono::nanoseconds(static_cast<std::int64_t>(ns)));
  if (!hecho) return fallo("No se pudo mover la reproducción: " + hecho.error());
  return {};
}

Resultado<void> poner_volumen(const EstadoAudio& estado, std::string_view reproductor,
                              float volumen) {
  auto slot = seleccionar_reproductor(estado, reproductor);
  if (!slot) return fallo(slot.error());
  auto g = slot.valor()->bloquear();
  if (g.roto()) return error_bloqueo_reproductor(std::move(g));
  const float v = std::clamp(volumen, 0.0f, 1.0f);
  g->volumen = v;
  if (g->cola_reproduccion) g->cola_reproduccion->poner_volumen(v);
  return {};
}

Resultado<EstadoReproduccion> leer_estado(const EstadoAudio& estado,
                                          std::string_view reproductor) {
  auto slot = seleccionar_reproductor(estado, reproductor);
  if (!slot) return fallo(slot.error());
  auto g = slot.valor()->bloquear();
  if (g.roto()) return error_bloqueo_reproductor(std::move(g));
  EstadoReproduccion e;
  // An empty slot answers with the defaults: every flag false, zero times, no path and no device.
  if (!g->cola_reproduccion) return e;
  const Reproductor& r = *g->cola_reproduccion;
  e.cargado = g->cargado;
  e.pausado = r.pausado();
  // An empty queue means the end only for a loaded track. A track paused at its end reports both
  // pausado and finalizado, and a lost output changes neither flag.
  e.finalizado = g->cargado && r.en_cola() == 0;
  e.reproduciendo = g->cargado && !e.finalizado && !e.pausado;
  const std::chrono::nanoseconds pos = r.posicion();
  // Whole seconds and the rest convert apart, which keeps the fraction exact for longer:
  // 2500000000 ns gives 2 + 0.5.
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(pos);
  e.posicion = static_cast<double>(s.count()) + static_cast<double>((pos - s).count()) / 1e9;
  e.duracion = g->duracion;
  e.ruta = g->ruta;
  e.dispositivo_id = g->dispositivo_id;
  // Having no output at all does not count as a lost one.
  e.salida_perdida = g->salida && !g->salida->activa();
  return e;
}

Resultado<NivelMaster> leer_nivel_master(const EstadoAudio& estado) {
  auto g = estado.master->bloquear();
  if (g.roto()) {
    g.soltar();
    return fallo(kTextoBloqueoMaster);
  }
  NivelMaster n;
  // Reading empties the cells, so two callers that poll share the peaks: what one has read, the
  // other no longer sees.
  n.left = vaciar_celda(*g->pico_izq);
  n.right = vaciar_celda(*g->pico_der);
  return n;
}

}  // namespace corvalo
