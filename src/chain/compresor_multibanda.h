#pragma once
// The five-band compressor of the MASTER processor: four cascaded crossovers (80, 250, 2000 and
// 6000 Hz) split each channel, each band's peak over the whole frame sets that band's gain for
// every channel, and a 25 ms ramp blends the processed frame in and out.
#include <array>
#include <cstdint>
#include <vector>

#include "chain/configuracion.h"

namespace corvalo {

// The frames the processor takes from the equaliser at a time (one block).
inline constexpr std::size_t kMarcosPorBloque = 64;
// The most stereo frames the processor hands the compressor at once: the blocks that one run of
// samples asked of the chain needs, processed together, up to this many.
inline constexpr std::size_t kBloquesPorTanda = 4;
inline constexpr std::size_t kMarcosPorTanda = kBloquesPorTanda * kMarcosPorBloque;

class CompresorMultibanda {
 public:
  explicit CompresorMultibanda(std::uint16_t canales);

  // New coefficients from the bands' settings and the sample rate; no state is touched.
  void recalcular(const std::array<BandaMultibanda, kBandasMultibanda>& bandas, float fs);

  // Works in place on the frame's n samples (sample i is channel i).
  void procesar_multibanda(float* marco, std::uint16_t n, bool activo,
                           const std::array<BandaMultibanda, kBandasMultibanda>& bandas, float fs);

  // The same, for `marcos` consecutive full stereo frames (at most kMarcosPorTanda) with the
  // same settings: bit for bit what that many calls of procesar_multibanda give, in passes
  // over the frames so that independent work of different frames overlaps. ganancias[f] gets
  // the five smoothed gains as they stand after frame f.
  void procesar_bloque_estereo(float* marcos_lr, std::size_t marcos, bool activo,
                               const std::array<BandaMultibanda, kBandasMultibanda>& bandas,
                               float fs, std::array<float, kBandasMultibanda>* ganancias);

  float ganancia(std::size_t k) const { return ganancia_[k]; }

 private:
  // procesar_bloque_estereo's body, built for the processor's instruction set at hand.
  void bloque_base(float* x, std::size_t marcos, bool activo,
                   const std::array<BandaMultibanda, kBandasMultibanda>& bandas, float fs,
                   std::array<float, kBandasMultibanda>* ganancias);
  __attribute__((target("avx"))) void bloque_avx(
      float* x, std::size_t marcos, bool activo,
      const std::array<BandaMultibanda, kBandasMultibanda>& bandas, float fs,
      std::array<float, kBandasMultibanda>* ganancias);
  void bloque_cuerpo(float* x, std::size_t marcos, bool activo,
                     const std::array<BandaMultibanda, kBandasMultibanda>& bandas, float fs,
                     std::array<float, kBandasMultibanda>* ganancias);

 public:
  float mezcla() const { return mezcla_; }

 private:
  static constexpr std::size_t kCruces = 4;
  std::vector<std::array<float, 2 * kCruces>> estado_cruces_;  // per channel
  std::vector<std::array<float, kBandasMultibanda>> bandas_;   // per channel, this frame
  std::array<float, kCruces> alfa_{};
  std::array<float, kBandasMultibanda> threshold_lin_{};
  std::array<float, kBandasMultibanda> exponente_{};
  std::array<float, kBandasMultibanda> coef_attack_{};
  std::array<float, kBandasMultibanda> coef_release_{};
  std::array<float, kBandasMultibanda> makeup_lin_{};
  std::array<float, kBandasMultibanda> ganancia_{1, 1, 1, 1, 1};
  float mezcla_ = 0.0f;

  // Work space of the stereo block path.
  std::array<float, kMarcosPorTanda> mezcla_marco_{};
  // Band k of channel c at 2k + c.
  std::array<std::array<float, 2 * kBandasMultibanda>, kMarcosPorTanda> bandas_marco_{};
  std::array<std::array<float, kBandasMultibanda>, kMarcosPorTanda> objetivo_marco_{};
};

}  // namespace corvalo
