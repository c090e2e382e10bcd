#pragma once
// The sample-source interface that the playback layer pulls from, one sample at a time, on the
// output's callback thread. Decoders and the MASTER chain's stages implement it. Samples are
// 32-bit floats, interleaved (channel 0 first), full scale ±1.
//
// Threads: a source is built on a command thread; once it is appended to a player, every
// operation runs on that one output thread, one call at a time, seeks included (between two
// samples). A decoder's siguiente_muestra and buscar_posicion decode there, from file bytes that
// its work-ahead thread has read into memory; they wait for the disk only for bytes not read yet.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/resultado.h"

namespace corvalo {

struct CotasRestantes {
  std::size_t inferior = 0;
  std::optional<std::size_t> superior;
};

class Fuente {
 public:
  virtual ~Fuente() = default;

  // 1. The next sample, or no value at the end of the source.
  virtual std::optional<float> siguiente_muestra() = 0;
  // 2. Always 0 and no upper bound.
  CotasRestantes estimar_restantes() const { return {}; }
  // 3. Takes up to n samples; answers how many of the n were not taken because the source ended.
  std::size_t avanzar(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      if (!siguiente_muestra()) return n - i;
    return 0;
  }
  // 4. Takes n samples, then answers the next one.
  std::optional<float> muestra_enesima(std::size_t n) {
    if (avanzar(n) != 0) return std::nullopt;
    return siguiente_muestra();
  }
  // 5. Samples left in the current span (one channel count and rate), or no value.
  virtual std::optional<std::size_t> largo_tramo_actual() const = 0;
  // 6. True when the current span is used up.
  bool tramo_agotado() const { return largo_tramo_actual() == std::size_t{0}; }
  // 7. At least 1.
  virtual std::uint16_t canales() const = 0;
  // 8. In Hz, at least 1.
  virtual std::uint32_t frecuencia_muestreo() const = 0;
  // 9. Total duration in seconds, or no value when the source does not know it.
  virtual std::optional<double> duracion_total() const = 0;
  // 10. Moves to a position in seconds (non-negative, finite); the error is the caller's to report.
  virtual Resultado<void> buscar_posicion(double segundos) = 0;

  // The player plays this source again after a pause. A source that works ahead of the puller
  // (the MASTER chain's frame processor) drops here the samples it worked out before the pause
  // under settings that have changed since, whole frames only, so that what sounds after the pause
  // has the settings of that moment; it answers how many it dropped (0 for any other source).
  virtual std::size_t al_reanudar() { return 0; }

  // Takes up to n samples into destino, each as siguiente_muestra would give it, and answers how
  // many were taken: fewer only because the source ended. The same as that many calls of
  // siguiente_muestra; sources that hold their samples in a buffer override it to hand out a
  // run at once, which spares the puller one call per sample.
  virtual std::size_t llenar(float* destino, std::size_t n) {
    std::size_t i = 0;
    for (; i < n; ++i) {
      const std::optional<float> x = siguiente_muestra();
      if (!x) break;
      destino[i] = *x;
    }
    return i;
  }
};

// Saturating addition of two span lengths.
inline std::size_t sumar_saturado(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                         : a + b;
}

}  // namespace corvalo
