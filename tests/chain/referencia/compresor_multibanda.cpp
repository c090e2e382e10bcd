// Frozen copy of the MASTER chain's code as it stood before its speed work, in its own namespace:
// the bit-exactness test compares the chain against it. Not to be changed.
#include "referencia/compresor_multibanda.h"

#include <algorithm>
#include <cmath>

namespace corvalo::referencia {

namespace {
// Ascending order matters: the split runs as a cascade, and each cut works on what the lower ones
// left over. Four cuts give five bands, the last being the remainder.
constexpr std::array<float, 4> kCruceHz = {80.0f, 250.0f, 2000.0f, 6000.0f};
constexpr float kDosPiMb = 6.2831855f;

inline float valor_absoluto(float x) { return std::fabs(x); }
}  // namespace

// Each channel gets its own crossover memory, two values per cut, and its own band samples. Band
// gains are shared by all channels.
CompresorMultibanda::CompresorMultibanda(std::uint16_t canales)
    : estado_cruces_(canales, std::array<float, 2 * kCruces>{}),
      bandas_(canales, std::array<float, kBandasMultibanda>{}) {}

// Turns settings into the coefficients both processing methods read, so it must run after any
// change of settings or rate and before the next frame. Ratio and times are divided by as they
// come, so they must be above zero. Filter memories and gains are left alone.
void CompresorMultibanda::recalcular(const std::array<BandaMultibanda, kBandasMultibanda>& bandas,
                                     float fs) {
  const float f = fs > 1.0f ? fs : 1.0f;
  for (std::size_t k = 0; k < kCruces; ++k) {
    // Keeps a cut below half the sample rate: at 8000 Hz the limit is 3600, so the 6000 Hz cut
    // drops to 3600.
    const float fc = std::min(0.45f * f, kCruceHz[k]);
    alfa_[k] = 1.0f - std::exp(-kDosPiMb * fc / f);
  }
  for (std::size_t k = 0; k < kBandasMultibanda; ++k) {
    const BandaMultibanda& b = bandas[k];
    threshold_lin_[k] = std::pow(10.0f, b.threshold_db / 20.0f);
    // With ratio 4 the exponent is -0.75, so a peak at twice the threshold gets a gain of 2^-0.75,
    // about 0.595. Ratio 1 gives 0, hence a gain of 1.
    exponente_[k] = 1.0f / b.ratio - 1.0f;
    // Share of the old gain kept per frame. An attack of 10 ms at 48000 Hz spans 480 frames,
    // giving exp(-1/480), about 0.998.
    coef_attack_[k] = std::exp(-1000.0f / (b.attack_ms * f));
    coef_release_[k] = std::exp(-1000.0f / (b.release_ms * f));
    makeup_lin_[k] = std::pow(10.0f, b.makeup_db / 20.0f);
  }
}

void CompresorMultibanda::procesar_multibanda(
    float* marco, std::uint16_t n, bool activo,
    const std::array<BandaMultibanda, kBandasMultibanda>& bandas, float fs) {
  // The blend takes 25 ms to cross from 0 to 1: 1200 frames at 48000 Hz. The floor of 1 keeps the
  // step from exceeding the whole range at tiny rates.
  const float paso = 1.0f / std::max(0.025f * fs, 1.0f);
  if (activo)
    mezcla_ = std::min(mezcla_ + paso, 1.0f);
  else
    mezcla_ = std::max(mezcla_ - paso, 0.0f);
  // Fully faded out, the frame passes through bit for bit. The gains return to 1 so that a later
  // fade-in starts without old reduction.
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
    // Two one-pole low-passes in series with the same coefficient; the second one's output is the
    // band, and subtracting it leaves the input of the next cut.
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
    // Being the remainder, this band makes the five add up to the input again, apart from
    // rounding.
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
    // A gain above its target has to fall, which is the attack; otherwise it recovers at the
    // release rate.
    const float c = ganancia_[k] > t ? coef_attack_[k] : coef_release_[k];
    ganancia_[k] = (1.0f - c) * t + c * ganancia_[k];
    g[k] = ganancia_[k] * makeup_lin_[k];
  }

  // Sum.
  const float mezcla = mezcla_;
  for (std::uint16_t i = 0; i < n; ++i) {
    const float* b = bandas_[i].data();
    float y = 0.0f;
    // A band that is switched off is added unscaled, without makeup, though its smoothed gain
    // keeps gliding to 1.
    for (std::size_t k = 0; k < kBandasMultibanda; ++k) y = y + (bandas[k].activo ? b[k] * g[k] : b[k]);
    const float x = marco[i];
    // Crossfade from dry to processed: with x = 1, y = 0.6 and a blend of 0.25 the result is 0.9.
    marco[i] = (y - x) * mezcla + x;
  }
}

// Does the work of procesar_multibanda for interleaved stereo in passes, leaving the same state
// behind. It needs an object built for at least two channels, room for marcos entries in ganancias
// and in the per-frame arrays, and the arithmetic must keep the same order of operations to stay
// bit-exact.
void CompresorMultibanda::procesar_bloque_estereo(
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

  // 2. Split both channels of every frame, and each frame's band peaks.
  const float a0 = alfa_[0], a1 = alfa_[1], a2 = alfa_[2], a3 = alfa_[3];
  float* ei = estado_cruces_[0].data();
  float* ed = estado_cruces_[1].data();
  for (std::size_t f = 0; f < marcos; ++f) {
    // Such frames skip the split, so the crossover memories stay frozen just as they do when the
    // single-frame method returns early.
    if (mezcla_marco_[f] == 0.0f) continue;
    float* b = bandas_marco_[f].data();  // left bands 0..4, right bands 5..9
    float ri = x[2 * f], rd = x[2 * f + 1];
    ei[0] = (ri - ei[0]) * a0 + ei[0];
    ed[0] = (rd - ed[0]) * a0 + ed[0];
    ei[1] = (ei[0] - ei[1]) * a0 + ei[1];
    ed[1] = (ed[0] - ed[1]) * a0 + ed[1];
    b[0] = ei[1];
    b[5] = ed[1];
    ri = ri - b[0];
    rd = rd - b[5];
    ei[2] = (ri - ei[2]) * a1 + ei[2];
    ed[2] = (rd - ed[2]) * a1 + ed[2];
    ei[3] = (ei[2] - ei[3]) * a1 + ei[3];
    ed[3] = (ed[2] - ed[3]) * a1 + ed[3];
    b[1] = ei[3];
    b[6] = ed[3];
    ri = ri - b[1];
    rd = rd - b[6];
    ei[4] = (ri - ei[4]) * a2 + ei[4];
    ed[4] = (rd - ed[4]) * a2 + ed[4];
    ei[5] = (ei[4] - ei[5]) * a2 + ei[5];
    ed[5] = (ed[4] - ed[5]) * a2 + ed[5];
    b[2] = ei[5];
    b[7] = ed[5];
    ri = ri - b[2];
    rd = rd - b[7];
    ei[6] = (ri - ei[6]) * a3 + ei[6];
    ed[6] = (rd - ed[6]) * a3 + ed[6];
    ei[7] = (ei[6] - ei[7]) * a3 + ei[7];
    ed[7] = (ed[6] - ed[7]) * a3 + ed[7];
    b[3] = ei[7];
    b[8] = ed[7];
    b[4] = ri - b[3];
    b[9] = rd - b[8];
  }
  // 3. Each frame's targets (the powers of different frames do not wait for each other).
  for (std::size_t f = 0; f < marcos; ++f) {
    if (mezcla_marco_[f] == 0.0f) continue;
    const float* b = bandas_marco_[f].data();
    for (std::size_t k = 0; k < kBandasMultibanda; ++k) {
      float pk = 0.0f;
      // Left and right share one gain per band, driven by the louder side, so compression does not
      // shift the stereo image.
      const float mi = std::fabs(b[k]), md = std::fabs(b[5 + k]);
      if (mi > pk) pk = mi;
      if (md > pk) pk = md;
      float t = 1.0f;
      if (bandas[k].activo && pk > threshold_lin_[k])
        t = std::pow(pk / threshold_lin_[k], exponente_[k]);
      objetivo_marco_[f][k] = t;
    }
  }

  // 4. The smoothed gains, frame after frame.
  for (std::size_t f = 0; f < marcos; ++f) {
    // The reset has to happen in frame order, since the next frame smooths from whatever gain this
    // one leaves.
    if (mezcla_marco_[f] == 0.0f) {
      ganancia_.fill(1.0f);
    } else {
      for (std::size_t k = 0; k < kBandasMultibanda; ++k) {
        const float t = objetivo_marco_[f][k];
        const float c = ganancia_[k] > t ? coef_attack_[k] : coef_release_[k];
        ganancia_[k] = (1.0f - c) * t + c * ganancia_[k];
        escala_marco_[f][k] = ganancia_[k] * makeup_lin_[k];
      }
    }
    // The gain handed back leaves out makeup.
    ganancias[f] = ganancia_;
  }

  // 5. Sum and blend.
  for (std::size_t f = 0; f < marcos; ++f) {
    const float mezcla = mezcla_marco_[f];
    if (mezcla == 0.0f) continue;
    const float* b = bandas_marco_[f].data();
    const float* g = escala_marco_[f].data();
    float yi = 0.0f, yd = 0.0f;
    for (std::size_t k = 0; k < kBandasMultibanda; ++k) {
      const bool on = bandas[k].activo;
      yi = yi + (on ? b[k] * g[k] : b[k]);
      yd = yd + (on ? b[5 + k] * g[k] : b[5 + k]);
    }
    // The earlier passes wrote only to their own arrays, so x still holds the dry samples needed
    // for the blend.
    const float xi = x[2 * f], xd = x[2 * f + 1];
    x[2 * f] = (yi - xi) * mezcla + xi;
    x[2 * f + 1] = (yd - xd) * mezcla + xd;
  }
}

}  // namespace corvalo::referencia
