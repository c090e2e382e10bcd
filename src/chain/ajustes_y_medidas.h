#pragma once
// What the chain's commands do, with typed arguments and results. The command rows read the
// JSON arguments and write the answers; the settings, counters and meters are EstadoAudio's.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "chain/configuracion.h"
#include "chain/medidas.h"
#include "platform/cerrojo.h"
#include "platform/resultado.h"

namespace corvalo {

using CerrojoEq = CerrojoLectorEscritor<ConfigEq>;
using CerrojoDsp = CerrojoLectorEscritor<ConfigDsp>;
using ContadorVersion = std::atomic<std::uint64_t>;

// Stores the equaliser switch, mode, preamp and the gains of the mode's band set, clamped to
// ±12 dB; the other set's gains stay. The counter moves after the lock is released.
Resultado<void> configurar_eq(CerrojoEq& eq, ContadorVersion& version, bool activo,
                              std::uint8_t modo, float preamp_db,
                              const std::vector<float>& ganancias);

// The processor settings as the command receives them, in its argument order.
struct PedidoDsp {
  bool mb_activo = false;
  std::vector<std::array<float, 6>> mb_bandas;  // on (> 0.5), threshold, ratio, attack, release, makeup
  bool agc_activo = false;
  float agc_objetivo = 0, agc_max = 0, agc_min = 0, agc_recuperacion = 0, agc_gate = 0;
  bool comp_activo = false;
  float comp_threshold_db = 0, comp_ratio = 0, comp_attack_ms = 0, comp_release_ms = 0,
        comp_makeup_db = 0;
  bool limiter_activo = false;
  float limiter_ceiling_db = 0, limiter_release_ms = 0;
  bool hpf_activo = false;
  float hpf_hz = 0;
  bool exciter_activo = false;
  float exciter_amount = 0, exciter_freq_hz = 0;
  bool stereo_activo = false;
  float stereo_width = 0;
  bool mono_bass_activo = false;
  float mono_bass_hz = 0;
};

// Replaces the whole processor configuration, every number clamped to its range. A band list
// that is not five bands of finite numbers stores nothing at all.
Resultado<void> configurar_dsp(CerrojoDsp& dsp, ContadorVersion& version, const PedidoDsp& pedido);

// Stores min(modo, 2) as the spectrum tap.
void fijar_modo_espectro(MedidasCompartidas& medidas, std::uint32_t modo);

// Input level (dB), AGC gain, compressor reduction, limiter gain, output level (dB), then the
// five multiband gains. Empties the two peaks.
std::array<float, 10> leer_medidas_dsp(MedidasCompartidas& medidas);

struct LecturaEspectro {
  std::uint32_t contador = 0;
  std::array<float, kBandasEspectro> niveles{};
};
// The counter first, then the levels, so the levels are never older than the counter says.
LecturaEspectro leer_espectro(const MedidasCompartidas& medidas);

inline constexpr const char* kTextoModoEq = "El modo EQ debe ser 10 o 30 bandas";
inline constexpr const char* kTextoBloqueoEq = "No se pudo bloquear la configuración EQ";
inline constexpr const char* kTextoBloqueoDsp = "No se pudo bloquear la configuración DSP";
inline constexpr const char* kTextoMultibanda = "Configuración multibanda inválida";

}  // namespace corvalo
