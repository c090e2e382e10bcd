#include "chain/fuente_con_dsp.h"

#include <algorithm>
#include <cmath>

namespace corvalo {

namespace {
constexpr float kDosPiDsp = 6.2831855f;
constexpr std::uint64_t kMarcosPorPublicacion = 256;

inline float db_desde_lineal(float v) { return 20.0f * std::log10(std::max(v, 1e-9f)); }
inline float exp_tiempo(float segundos, float fs) { return std::exp(-1.0f / (segundos * fs)); }
inline float ms_a_segundos(float ms) { return std::max(ms, 0.1f) / 1000.0f; }
inline float db_a_lineal(float db) { return std::pow(10.0f, db / 20.0f); }

// The largest magnitude, NaN passed over; 0 when there is none.
inline float pico(const float* x, std::uint16_t n) {
  float p = 0.0f;
  for (std::uint16_t i = 0; i < n; ++i) {
    const float m = std::fabs(x[i]);
    if (m > p) p = m;
  }
  return p;
}
}  // namespace

FuenteConDsp::FuenteConDsp(std::unique_ptr<FuenteConEq> fuente, std::shared_ptr<CerrojoDsp> config,
                           std::shared_ptr<ContadorVersion> dsp_version,
                           std::shared_ptr<MedidasCompartidas> medidas)
    : fuente_(std::move(fuente)),
      config_(std::move(config)),
      dsp_version_(std::move(dsp_version)),
      medidas_(std::move(medidas)),
      canales_(std::max<std::uint16_t>(fuente_->canales(), 1)),
      fs_(static_cast<float>(fuente_->frecuencia_muestreo())),
      marco_(canales_, 0.0f),
      hpf_entrada_prev_(canales_, 0.0f),
      hpf_salida_prev_(canales_, 0.0f),
      exciter_lp_(canales_, 0.0f),
      mono_bass_lp_(canales_, 0.0f),
      analizador_(fs_),
      multibanda_(canales_) {
  {
    auto lectura = config_->leer();
    config_local_ = lectura.roto() ? ConfigDsp{} : *lectura;
  }
  recalcular_dsp();
}

void FuenteConDsp::recalcular_dsp() {
  const ConfigDsp& c = config_local_;
  const float f = std::max(fs_, 1.0f);
  agc_objetivo_lin_ = db_a_lineal(c.agc_objetivo);
  agc_max_lin_ = db_a_lineal(c.agc_max);
  agc_min_lin_ = db_a_lineal(c.agc_min);
  agc_gate_pot_ = std::pow(10.0f, c.agc_gate / 10.0f);
  agc_coef_recuperacion_ = exp_tiempo(ms_a_segundos(c.agc_recuperacion), f);
  agc_coef_attack_ = exp_tiempo(0.4f, f);
  agc_coef_detector_ = exp_tiempo(0.35f, f);
  hpf_coef_ = 1.0f / (kDosPiDsp * limitar(c.hpf_hz, 15.0f, 60.0f) / f + 1.0f);
  exciter_coef_ = std::exp(-kDosPiDsp * limitar(c.exciter_freq_hz, 2500.0f, 12000.0f) / f);
  exciter_cantidad_ = limitar(c.exciter_amount, 0.0f, 0.5f);
  mono_bass_coef_ = std::exp(-kDosPiDsp * limitar(c.mono_bass_hz, 60.0f, 250.0f) / f);
  stereo_ancho_ = limitar(c.stereo_width, 0.0f, 1.5f);
  comp_coef_attack_ = exp_tiempo(ms_a_segundos(c.comp_attack_ms), f);
  comp_coef_release_ = exp_tiempo(ms_a_segundos(c.comp_release_ms), f);
  comp_threshold_lin_ = db_a_lineal(limitar(c.comp_threshold_db, -60.0f, 0.0f));
  comp_makeup_lin_ = db_a_lineal(limitar(c.comp_makeup_db, -12.0f, 12.0f));
  comp_exponente_ = 1.0f / limitar(c.comp_ratio, 1.0f, 20.0f) - 1.0f;
  limiter_coef_release_ = exp_tiempo(ms_a_segundos(c.limiter_release_ms), f);
  limiter_ceiling_lin_ = db_a_lineal(limitar(c.limiter_ceiling_db, -12.0f, 0.0f));
  multibanda_.recalcular(c.mb_bandas, fs_);
}

std::optional<float> FuenteConDsp::nuevo_marco() {
  const std::uint16_t n = fuente_->llenar_marco(marco_.data(), canales_);
  if (n == 0) return std::nullopt;
  procesar_marco(n);
  indice_lectura_ = 1;
  pendientes_ = n - 1;
  return marco_[0];
}

void FuenteConDsp::recargar_si_cambio() {
  const std::uint64_t v = dsp_version_->load(std::memory_order_acquire);
  if (v == version_cargada_) return;
  {
    std::optional<CerrojoDsp::Lectura> lectura = config_->intentar_leer();
    if (!lectura) return;           // a writer is at it: keep the present settings this frame
    if (lectura->roto()) return;    // keep the last good copy; try again next frame
    config_local_ = **lectura;
  }
  version_cargada_ = v;
  recalcular_dsp();
}

void FuenteConDsp::procesar_marco(std::uint16_t n) {
  float* x = marco_.data();
  MedidasCompartidas& med = *medidas_;

  // 1. Settings.
  recargar_si_cambio();
  const ConfigDsp& c = config_local_;

  // 2. Spectrum at the processor's input.
  const std::uint32_t modo = med.modo_espectro.load(std::memory_order_relaxed);
  if (modo != 2) analizador_.alimentar_espectro(x, n, modo, fs_, med);

  // 3. Input peak over the finite samples.
  {
    float p = 0.0f;
    for (std::uint16_t i = 0; i < n; ++i)
      if (std::isfinite(x[i])) p = std::max(p, std::fabs(x[i]));
    elevar_maximo(med.pico_entrada, std::min(p, 1.0f));
  }

  // 4. AGC, measured on the frame as it arrives.
  if (c.agc_activo) {
    float suma = 0.0f;
    for (std::uint16_t i = 0; i < n; ++i)
      if (std::isfinite(x[i])) suma = suma + x[i] * x[i];
    const float ms = suma / static_cast<float>(n);
    agc_detector_ = (1.0f - agc_coef_detector_) * ms + agc_coef_detector_ * agc_detector_;
    if (agc_detector_ > agc_gate_pot_) {
      const float d =
          limitar(agc_objetivo_lin_ / std::sqrt(agc_detector_), agc_min_lin_, agc_max_lin_);
      const float k = agc_ganancia_ > d ? agc_coef_attack_ : agc_coef_recuperacion_;
      agc_ganancia_ = (1.0f - k) * d + k * agc_ganancia_;
    }
  } else {
    agc_detector_ = 0.0f;
    agc_ganancia_ = (1.0f - agc_coef_recuperacion_) + agc_coef_recuperacion_ * agc_ganancia_;
  }

  // 5. Per sample: sanitise, high-pass, AGC gain, exciter.
  const bool hpf = c.hpf_activo, exciter = c.exciter_activo;
  const float g_agc = agc_ganancia_;
  for (std::uint16_t i = 0; i < n; ++i) {
    float v = x[i];
    if (!std::isfinite(v)) v = 0.0f;
    if (hpf) {
      const float y = hpf_coef_ * (hpf_salida_prev_[i] + v - hpf_entrada_prev_[i]);
      hpf_entrada_prev_[i] = v;
      hpf_salida_prev_[i] = y;
      v = y;
    }
    v = v * g_agc;
    if (exciter) {
      exciter_lp_[i] = exciter_coef_ * exciter_lp_[i] + (1.0f - exciter_coef_) * v;
      const float h = v - exciter_lp_[i];
      v = v + exciter_cantidad_ * (std::tanh(3.0f * h) - h);
    }
    x[i] = v;
  }

  // 6. Mid/side, full stereo frames only.
  if (n == 2 && canales_ == 2) {
    const float l = x[0], r = x[1];
    float s = (l - r) * 0.5f;
    if (c.mono_bass_activo) {
      const float k = mono_bass_coef_;
      mono_bass_lp_[0] = mono_bass_lp_[0] * k + l * (1.0f - k);
      mono_bass_lp_[1] = mono_bass_lp_[1] * k + r * (1.0f - k);
      s = s + (mono_bass_lp_[0] - mono_bass_lp_[1]) * -0.5f;
    }
    if (c.stereo_activo) s = s * stereo_ancho_;
    const float m = (l + r) * 0.5f;
    x[0] = m + s;
    x[1] = m - s;
  }

  // 7. Multiband, always called: it keeps its own ramp.
  multibanda_.procesar_multibanda(x, n, c.mb_activo, c.mb_bandas, fs_);

  // 8. Frame peak.
  const float p = pico(x, n);

  // 9. Compressor.
  float g = 1.0f;
  if (c.comp_activo) {
    const float k1 = comp_envolvente_ < p ? comp_coef_attack_ : comp_coef_release_;
    comp_envolvente_ = (1.0f - k1) * p + k1 * comp_envolvente_;
    const float h =
        comp_envolvente_ > comp_threshold_lin_
            ? std::pow(comp_envolvente_ / comp_threshold_lin_, comp_exponente_) * comp_makeup_lin_
            : comp_makeup_lin_;
    const float k2 = h < comp_ganancia_ ? comp_coef_attack_ : comp_coef_release_;
    comp_ganancia_ = (1.0f - k2) * h + k2 * comp_ganancia_;
    g = comp_ganancia_;
  } else {
    comp_envolvente_ = 0.0f;
    comp_ganancia_ = 1.0f;
  }

  // 10. Limiter.
  float b = 1.0f;
  if (c.limiter_activo) {
    const float q = p * g;
    const float u = q > limiter_ceiling_lin_ ? limiter_ceiling_lin_ / q : 1.0f;
    if (limiter_ganancia_ > u)
      limiter_ganancia_ = u;
    else
      limiter_ganancia_ = u * (1.0f - limiter_coef_release_) +
                          limiter_ganancia_ * limiter_coef_release_;
    g = g * limiter_ganancia_;
    b = limiter_ceiling_lin_;
  } else {
    limiter_ganancia_ = 1.0f;
  }

  // 11. Apply, never past the bound (a NaN lands on the lower bound).
  const float menos_b = -b;
  for (std::uint16_t i = 0; i < n; ++i) {
    float v = x[i] * g;
    v = v > menos_b ? v : menos_b;
    v = v < b ? v : b;
    x[i] = v;
  }

  // 12. Spectrum at the processor's output.
  if (modo == 2) analizador_.alimentar_espectro(x, n, modo, fs_, med);

  // 13. Output peak.
  elevar_maximo(med.pico_salida, std::min(pico(x, n), 1.0f));

  // 14. Gain meters every 256 frames.
  if (++contador_marcos_ == kMarcosPorPublicacion) {
    contador_marcos_ = 0;
    publicar_ganancias();
  }
}

void FuenteConDsp::publicar_ganancias() {
  MedidasCompartidas& med = *medidas_;
  const ConfigDsp& c = config_local_;
  for (std::size_t k = 0; k < kBandasMultibanda; ++k)
    guardar_f32(med.ganancia_mb_db[k], c.mb_activo && c.mb_bandas[k].activo
                                           ? db_desde_lineal(multibanda_.ganancia(k))
                                           : 0.0f);
  guardar_f32(med.ganancia_agc_db, db_desde_lineal(agc_ganancia_));
  const float reduccion =
      20.0f * std::log10(std::max(comp_ganancia_ / std::max(comp_makeup_lin_, 1e-9f), 1e-9f));
  guardar_f32(med.reduccion_comp_db, std::min(reduccion, 0.0f));
  guardar_f32(med.ganancia_limiter_db, db_desde_lineal(limiter_ganancia_));
}

}  // namespace corvalo
