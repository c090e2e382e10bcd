#include "chain/compresor_multibanda.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "chain/simd.h"

namespace corvalo {

namespace {
constexpr std::array<float, 4> kCruceHz = {80.0f, 250.0f, 2000.0f, 6000.0f};
constexpr float kDosPiMb = 6.2831855f;

inline float valor_absoluto(float x) { return std::fabs(x); }

#pragma GCC diagnostic ignored "-Wpsabi"
typedef float V2 __attribute__((vector_size(8)));
typedef float V4 __attribute__((vector_size(16)));
typedef std::int32_t V4i __attribute__((vector_size(16)));

// Band k of both channels into place 2k (the left) and 2k + 1 (the right) of a frame's bands.
__attribute__((always_inline)) inline void guardar_par(float* destino, V2 b) {
  std::memcpy(destino, &b, sizeof b);
}
}  // namespace

CompresorMultibanda::CompresorMultibanda(std::uint16_t canales)
    : estado_cruces_(canales, std::array<float, 2 * kCruces>{}),
      bandas_(canales, std::array<float, kBandasMultibanda>{}) {}

void CompresorMultibanda::recalcular(const std::array<BandaMultibanda, kBandasMultibanda>& bandas,
                                     float fs) {
  const float f = fs > 1.0f ? fs : 1.0f;
  for (std::size_t k = 0; k < kCruces; ++k) {
    const float fc = std::min(0.45f * f, kCruceHz[k]);
    alfa_[k] = 1.0f - std::exp(-kDosPiMb * fc / f);
  }
  for (std::size_t k = 0; k < kBandasMultibanda; ++k) {
    const BandaMultibanda& b = bandas[k];
    threshold_lin_[k] = std::pow(10.0f, b.threshold_db / 20.0f);
    exponente_[k] = 1.0f / b.ratio - 1.0f;
    coef_attack_[k] = std::exp(-1000.0f / (b.attack_ms * f));
    coef_release_[k] = std::exp(-1000.0f / (b.release_ms * f));
    makeup_lin_[k] = std::pow(10.0f, b.makeup_db / 20.0f);
  }
}

void CompresorMultibanda::procesar_multibanda(
    float* marco, std::uint16_t n, bool activo,
    const std::array<BandaMultibanda, kBandasMultibanda>& bandas, float fs) {
  const float paso = 1.0f / std::max(0.025f * fs, 1.0f);
  if (activo)
    mezcla_ = std::min(mezcla_ + paso, 1.0f);
  else
    mezcla_ = std::max(mezcla_ - paso, 0.0f);
  if (mezcla_ == 0.0f) {
    ganancia_.fill(1.0f);
    return;
  }

  // Split. Each channel's cascade is independent; the peaks are combined across channels.
  std::array<float, kBandasMultibanda> pk{};
  const float a0 = alfa_[0], a1 = alfa_[1], a2 = alfa_[2], a3 = alfa_[3];
  for (std::uint16_t i = 0; i < n; ++i) {
    float* e = estado_cruces_[i].data();
    float* b = bandas_[i].data();
    float r = marco[i];
    e[0] = (r - e[0]) * a0 + e[0];
    e[1] = (e[0] - e[1]) * a0 + e[1];
    b[0] = e[1];
    r = r - b[0];
    e[2] = (r - e[2]) * a1 + e[2];
    e[3] = (e[2] - e[3]) * a1 + e[3];
    b[1] = e[3];
    r = r - b[1];
    e[4] = (r - e[4]) * a2 + e[4];
    e[5] = (e[4] - e[5]) * a2 + e[5];
    b[2] = e[5];
    r = r - b[2];
    e[6] = (r - e[6]) * a3 + e[6];
    e[7] = (e[6] - e[7]) * a3 + e[7];
    b[3] = e[7];
    r = r - b[3];
    b[4] = r;
    for (std::size_t k = 0; k < kBandasMultibanda; ++k) {
      const float m = valor_absoluto(b[k]);
      if (m > pk[k]) pk[k] = m;  // a NaN is passed over
    }
  }

  // Gains.
  std::array<float, kBandasMultibanda> g{};
  for (std::size_t k = 0; k < kBandasMultibanda; ++k) {
    float t = 1.0f;
    if (bandas[k].activo && pk[k] > threshold_lin_[k])
      t = std::pow(pk[k] / threshold_lin_[k], exponente_[k]);
    const float c = ganancia_[k] > t ? coef_attack_[k] : coef_release_[k];
    ganancia_[k] = (1.0f - c) * t + c * ganancia_[k];
    g[k] = ganancia_[k] * makeup_lin_[k];
  }

  // Sum.
  const float mezcla = mezcla_;
  for (std::uint16_t i = 0; i < n; ++i) {
    const float* b = bandas_[i].data();
    float y = 0.0f;
    for (std::size_t k = 0; k < kBandasMultibanda; ++k) y = y + (bandas[k].activo ? b[k] * g[k] : b[k]);
    const float x = marco[i];
    marco[i] = (y - x) * mezcla + x;
  }
}

void CompresorMultibanda::procesar_bloque_estereo(
    float* x, std::size_t marcos, bool activo,
    const std::array<BandaMultibanda, kBandasMultibanda>& bandas, float fs,
    std::array<float, kBandasMultibanda>* ganancias) {
  if (usar_avx())
    bloque_avx(x, marcos, activo, bandas, fs, ganancias);
  else
    bloque_base(x, marcos, activo, bandas, fs, ganancias);
}

void CompresorMultibanda::bloque_base(float* x, std::size_t marcos, bool activo,
                                      const std::array<BandaMultibanda, kBandasMultibanda>& bandas,
                                      float fs, std::array<float, kBandasMultibanda>* ganancias) {
  bloque_cuerpo(x, marcos, activo, bandas, fs, ganancias);
}

// The same instructions in their three-operand form (the arithmetic and its order are the
// same), which spares the register copies of the two-operand one.
__attribute__((target("avx"))) void CompresorMultibanda::bloque_avx(
    float* x, std::size_t marcos, bool activo,
    const std::array<BandaMultibanda, kBandasMultibanda>& bandas, float fs,
    std::array<float, kBandasMultibanda>* ganancias) {
  bloque_cuerpo(x, marcos, activo, bandas, fs, ganancias);
}

__attribute__((always_inline)) inline void CompresorMultibanda::bloque_cuerpo(
    float* x, std::size_t marcos, bool activo,
    const std::array<BandaMultibanda, kBandasMultibanda>& bandas, float fs,
    std::array<float, kBandasMultibanda>* ganancias) {
  // 1. The ramp of every frame; a frame at 0 is left untouched.
  const float paso = 1.0f / std::max(0.025f * fs, 1.0f);
  bool alguno = false;
  for (std::size_t f = 0; f < marcos; ++f) {
    if (activo)
      mezcla_ = std::min(mezcla_ + paso, 1.0f);
    else
      mezcla_ = std::max(mezcla_ - paso, 0.0f);
    mezcla_marco_[f] = mezcla_;
    alguno = alguno || mezcla_ != 0.0f;
  }
  if (!alguno) {
    ganancia_.fill(1.0f);
    for (std::size_t f = 0; f < marcos; ++f) ganancias[f] = ganancia_;
    return;
  }

  // The frames at 0 are those after the ramp has come down (it only moves one way in a run).
  std::size_t activos = 0;
  while (activos < marcos && mezcla_marco_[activos] != 0.0f) ++activos;

  // 2. Split both channels of every frame: the two channels side by side in the two lanes of a
  // vector, each lane with the arithmetic of one channel, and the four crossovers as a
  // wavefront: at step s crossover k works on frame s - k, with what crossover k - 1 left of that
  // frame at the step before, so that the crossovers of one step do not wait for each other.
  // The crossover memories stay in registers for the whole run.
  {
    const V2 a0 = V2{} + alfa_[0], a1 = V2{} + alfa_[1], a2 = V2{} + alfa_[2], a3 = V2{} + alfa_[3];
    std::array<float, 2 * kCruces>& ei = estado_cruces_[0];
    std::array<float, 2 * kCruces>& ed = estado_cruces_[1];
    V2 e[2 * kCruces];
    for (std::size_t j = 0; j < 2 * kCruces; ++j) e[j] = V2{ei[j], ed[j]};
    V2 r1{}, r2{}, r3{};  // what is left for crossovers 1 to 3 of their frames
    for (std::size_t paso = 0; paso < activos + kCruces - 1; ++paso) {
      if (paso >= 3 && paso - 3 < activos) {
        e[6] = (r3 - e[6]) * a3 + e[6];
        e[7] = (e[6] - e[7]) * a3 + e[7];
        guardar_par(bandas_marco_[paso - 3].data() + 2 * 3, e[7]);
        guardar_par(bandas_marco_[paso - 3].data() + 2 * 4, r3 - e[7]);
      }
      if (paso >= 2 && paso - 2 < activos) {
        e[4] = (r2 - e[4]) * a2 + e[4];
        e[5] = (e[4] - e[5]) * a2 + e[5];
        guardar_par(bandas_marco_[paso - 2].data() + 2 * 2, e[5]);
        r3 = r2 - e[5];
      }
      if (paso >= 1 && paso - 1 < activos) {
        e[2] = (r1 - e[2]) * a1 + e[2];
        e[3] = (e[2] - e[3]) * a1 + e[3];
        guardar_par(bandas_marco_[paso - 1].data() + 2 * 1, e[3]);
        r2 = r1 - e[3];
      }
      if (paso < activos) {
        const V2 xv = V2{x[2 * paso], x[2 * paso + 1]};
        e[0] = (xv - e[0]) * a0 + e[0];
        e[1] = (e[0] - e[1]) * a0 + e[1];
        guardar_par(bandas_marco_[paso].data() + 2 * 0, e[1]);
        r1 = xv - e[1];
      }
    }
    for (std::size_t j = 0; j < 2 * kCruces; ++j) {
      ei[j] = e[j][0];
      ed[j] = e[j][1];
    }
  }

  // 3. Each frame's band peaks over both channels, and its targets (the powers of different
  // frames do not wait for each other, nor for anything else).
  for (std::size_t f = 0; f < activos; ++f) {
    const float* b = bandas_marco_[f].data();
    float* o = objetivo_marco_[f].data();
    for (std::size_t k = 0; k < kBandasMultibanda; ++k) {
      float pk = 0.0f;
      const float mi = std::fabs(b[2 * k]), md = std::fabs(b[2 * k + 1]);
      if (mi > pk) pk = mi;
      if (md > pk) pk = md;
      float t = 1.0f;
      if (bandas[k].activo && pk > threshold_lin_[k])
        t = std::pow(pk / threshold_lin_[k], exponente_[k]);
      o[k] = t;
    }
  }

  // 4 and 5. The smoothed gains, frame after frame (bands 0 to 3 side by side in a vector,
  // band 4 on its own), then each frame's sum and blend with the two channels side by side. A
  // band that is off adds its signal times exactly 1, which is its signal.
  {
    V4 ca4, cr4, mk4, g4, uno4 = V4{} + 1.0f;
    V4i on4;
    for (std::size_t k = 0; k < 4; ++k) {
      ca4[k] = coef_attack_[k];
      cr4[k] = coef_release_[k];
      mk4[k] = makeup_lin_[k];
      g4[k] = ganancia_[k];
      on4[k] = bandas[k].activo ? -1 : 0;
    }
    const float ca_4 = coef_attack_[4], cr_4 = coef_release_[4], mk_4 = makeup_lin_[4];
    const bool on_4 = bandas[4].activo;
    float g_4 = ganancia_[4];
    for (std::size_t f = 0; f < activos; ++f) {
      const float* t = objetivo_marco_[f].data();
      V4 t4;
      std::memcpy(&t4, t, sizeof t4);
      const V4 c4 = g4 > t4 ? ca4 : cr4;
      g4 = (1.0f - c4) * t4 + c4 * g4;
      const float c_4 = g_4 > t[4] ? ca_4 : cr_4;
      g_4 = (1.0f - c_4) * t[4] + c_4 * g_4;
      std::memcpy(ganancias[f].data(), &g4, sizeof g4);
      ganancias[f][4] = g_4;
      const V4 e4 = on4 ? g4 * mk4 : uno4;
      const float e_4 = on_4 ? g_4 * mk_4 : 1.0f;
      const float* b = bandas_marco_[f].data();
      V2 bk[kBandasMultibanda];
      std::memcpy(bk, b, sizeof bk);
      V2 y = V2{} + 0.0f;
      y = y + bk[0] * e4[0];
      y = y + bk[1] * e4[1];
      y = y + bk[2] * e4[2];
      y = y + bk[3] * e4[3];
      y = y + bk[4] * e_4;
      const V2 xv = V2{x[2 * f], x[2 * f + 1]};
      const V2 r = (y - xv) * mezcla_marco_[f] + xv;
      x[2 * f] = r[0];
      x[2 * f + 1] = r[1];
    }
    for (std::size_t k = 0; k < 4; ++k) ganancia_[k] = g4[k];
    ganancia_[4] = g_4;
  }
  // The frames at 0: untouched, gains held at 1.
  if (activos < marcos) ganancia_.fill(1.0f);
  for (std::size_t f = activos; f < marcos; ++f) ganancias[f] = ganancia_;
}

}  // namespace corvalo
