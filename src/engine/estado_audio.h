#pragma once
// The one shared audio state of the process: MASTER's meters, the two output slots and the chain
// settings with their version counters.
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "chain/configuracion.h"
#include "chain/medidas.h"
#include "platform/cerrojo.h"
#include "platform/resultado.h"

namespace corvalo {

class SalidaAudio;  // an open output on one device (platform layer)
class Reproductor;  // a player with its queue and controls (platform layer)

// A 32-bit atomic cell holding the bits of a 32-bit float.
using CeldaPico = std::atomic<std::uint32_t>;

inline float leer_celda(const CeldaPico& c) { return std::bit_cast<float>(c.load()); }
inline void poner_celda(CeldaPico& c, float v) { c.store(std::bit_cast<std::uint32_t>(v)); }
inline float vaciar_celda(CeldaPico& c) { return std::bit_cast<float>(c.exchange(0)); }

struct EstadoReproductor {
  // The player is released before the output it plays on.
  std::shared_ptr<SalidaAudio> salida;
  std::optional<std::string> ruta;
  std::optional<std::string> dispositivo_id;
  std::shared_ptr<Reproductor> cola_reproduccion;
  std::shared_ptr<CeldaPico> pico_izq = std::make_shared<CeldaPico>(0);
  std::shared_ptr<CeldaPico> pico_der = std::make_shared<CeldaPico>(0);
  double duracion = 0.0;
  float volumen = 1.0f;
  bool cargado = false;
};

using SlotReproductor = Cerrojo<EstadoReproductor>;

struct EstadoAudio {
  std::shared_ptr<MedidasCompartidas> medidas = std::make_shared<MedidasCompartidas>();
  std::shared_ptr<SlotReproductor> master = std::make_shared<SlotReproductor>();
  std::shared_ptr<SlotReproductor> cue = std::make_shared<SlotReproductor>();
  std::shared_ptr<CerrojoLectorEscritor<ConfigEq>> eq =
      std::make_shared<CerrojoLectorEscritor<ConfigEq>>();
  std::shared_ptr<std::atomic<std::uint64_t>> eq_version =
      std::make_shared<std::atomic<std::uint64_t>>(1);
  std::shared_ptr<CerrojoLectorEscritor<ConfigDsp>> dsp =
      std::make_shared<CerrojoLectorEscritor<ConfigDsp>>();
  std::shared_ptr<std::atomic<std::uint64_t>> dsp_version =
      std::make_shared<std::atomic<std::uint64_t>>(1);
};

// The slot named by "master" or "cue" (ASCII case ignored, nothing trimmed).
Resultado<std::shared_ptr<SlotReproductor>> seleccionar_reproductor(const EstadoAudio& estado,
                                                                    std::string_view reproductor);
// True when the name chooses the MASTER slot.
bool es_master(std::string_view reproductor);
// Releases a slot lock found broken and gives the text its callers answer.
Error error_bloqueo_reproductor(SlotReproductor::Guarda guarda);

inline constexpr const char* kTextoBloqueoReproductor = "No se pudo bloquear el reproductor";
inline constexpr const char* kTextoBloqueoMaster = "No se pudo bloquear MASTER";

}  // namespace corvalo
