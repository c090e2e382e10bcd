#pragma once
// Equaliser and processor settings as the configuration commands store them. Every stored number
// lies within its range; both gain lists always have their full length.
#include <array>
#include <cstdint>

namespace corvalo {

struct ConfigEq {
  bool activo = false;
  std::uint8_t modo = 10;  // 10 or 30 bands
  float preamp_db = 0.0f;
  std::array<float, 10> ganancias_10{};
  std::array<float, 30> ganancias_30{};
};

// One band of the multiband compressor.
struct BandaMultibanda {
  bool activo = true;
  float threshold_db = -18.0f;
  float ratio = 2.0f;
  float attack_ms = 20.0f;
  float release_ms = 200.0f;
  float makeup_db = 0.0f;
};

inline constexpr std::size_t kBandasMultibanda = 5;

struct ConfigDsp {
  float agc_objetivo = -20.0f;
  float agc_max = 6.0f;
  float agc_min = -12.0f;
  float agc_recuperacion = 3000.0f;
  float agc_gate = -45.0f;
  float comp_threshold_db = -18.0f;
  float comp_ratio = 2.5f;
  float comp_attack_ms = 15.0f;
  float comp_release_ms = 180.0f;
  float comp_makeup_db = 0.0f;
  float limiter_ceiling_db = -0.5f;
  float limiter_release_ms = 80.0f;
  float hpf_hz = 30.0f;
  float exciter_amount = 0.12f;
  float exciter_freq_hz = 6000.0f;
  float stereo_width = 1.0f;
  float mono_bass_hz = 120.0f;
  std::array<BandaMultibanda, kBandasMultibanda> mb_bandas{};  // lowest band first
  bool mb_activo = false;
  bool agc_activo = false;
  bool comp_activo = false;
  bool limiter_activo = true;
  bool hpf_activo = false;
  bool exciter_activo = false;
  bool stereo_activo = false;
  bool mono_bass_activo = false;
};

// Lower bound first, then the upper one, so that an infinity lands on the nearest bound.
// A NaN falls through both comparisons unchanged.
inline float limitar(float v, float lo, float hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

}  // namespace corvalo
