#pragma once
// Transport and status of a slot: play/pause, stop, seek, volume, state, and MASTER's peak level.
// Each takes the slot's lock for its whole work; only the seek waits for the output thread.
#include <optional>
#include <string>
#include <string_view>

#include "engine/estado_audio.h"
#include "platform/resultado.h"

namespace corvalo {

// What `audio_estado` answers about a slot.
struct EstadoReproduccion {
  bool cargado = false;
  bool reproduciendo = false;
  bool pausado = false;
  bool finalizado = false;
  double posicion = 0.0;  // seconds
  double duracion = 0.0;  // seconds
  std::optional<std::string> ruta;
  std::optional<std::string> dispositivo_id;
  // The slot's output died under it (its sink removed, the server gone): the track did not end,
  // it can no longer sound.
  bool salida_perdida = false;
};

// MASTER's peaks since the previous reading, linear 0..1.
struct NivelMaster {
  float left = 0.0f;
  float right = 0.0f;
};

inline constexpr const char* kTextoSinTema = "No hay un tema cargado";

// Swaps the pause flag: true when the player plays after the call.
Resultado<bool> play_pause(const EstadoAudio& estado, std::string_view reproductor);
// Stops and releases the slot's player and output and empties the slot (peaks stay).
Resultado<void> detener(const EstadoAudio& estado, std::string_view reproductor);
// Moves the track to `segundos` (negative or not a number: the start), waiting for the output
// thread with the slot's lock held, at most the playback layer's seek bound. A position beyond
// what a duration holds, or infinite, is refused and nothing moves.
Resultado<void> buscar(const EstadoAudio& estado, std::string_view reproductor, double segundos);
// Stores the volume clamped to 0..1 and gives it to the player when there is one.
Resultado<void> poner_volumen(const EstadoAudio& estado, std::string_view reproductor,
                              float volumen);
Resultado<EstadoReproduccion> leer_estado(const EstadoAudio& estado, std::string_view reproductor);
// Reads and zeroes MASTER's two peak cells.
Resultado<NivelMaster> leer_nivel_master(const EstadoAudio& estado);

}  // namespace corvalo
