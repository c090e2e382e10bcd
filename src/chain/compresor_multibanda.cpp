#include "chain/compresor_multibanda.h"

#include <algorithm>
#include <cmath>

namespace corvalo {

namespace {
constexpr std::array<float, 4> kCruceHz = {80.0f, 250.0f, 2000.0f, 6000.0f};
constexpr float kDosPiMb = 6.2831855f;

inline float valor_absoluto(float x) { return std::fabs(x); }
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

}  // namespace corvalo
