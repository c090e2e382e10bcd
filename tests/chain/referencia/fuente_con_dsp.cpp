// Frozen copy of the MASTER chain's code as it stood before its speed work, in its own namespace:
// the bit-exactness test compares the chain against it. Not to be changed.
#include "referencia/fuente_con_dsp.h"

#include <algorithm>
#include <cmath>

namespace corvalo::referencia {

namespace {
constexpr float kDosPiDsp = 6.2831855f;
// Counted in frames and carried across blocks, so the pace of the meters does not depend on block
// size.
constexpr std::uint64_t kMarcosPorPublicacion = 256;

// The floor of 1e-9 keeps the logarithm finite; a gain of zero reads as -180 dB.
inline float db_desde_lineal(float v) { return 20.0f * std::log10(std::max(v, 1e-9f)); }
// Share of the old value a one-pole smoother keeps per frame. For 0.4 s at 48000 Hz the span is
// 19200 frames, after which about 63% of a step has been covered.
inline float exp_tiempo(float segundos, float fs) { return std::exp(-1.0f / (segundos * fs)); }
// The floor of 0.1 ms keeps the divisor in exp_tiempo above zero for zero or negative settings.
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

// The source is moved into the base first, so the initialisers ask fuente_ for its format and not
// the emptied parameter. At least one channel is assumed because nuevo_bloque divides by the
// count. The sample rate is read once, here.
FuenteConDsp::FuenteConDsp(std::unique_ptr<FuenteConEq> fuente, std::shared_ptr<CerrojoDsp> config,
                           std::shared_ptr<ContadorVersion> dsp_version,
                           std::shared_ptr<MedidasCompartidas> medidas)
    : EtapaFuente(std::move(fuente)),
      config_(std::move(config)),
      dsp_version_(std::move(dsp_version)),
      medidas_(std::move(medidas)),
      canales_(std::max<std::uint16_t>(fuente_->canales(), 1)),
      fs_(static_cast<float>(fuente_->frecuencia_muestreo())),
      bloque_(kMarcosPorBloque * canales_, 0.0f),
      hpf_entrada_prev_(canales_, 0.0f),
      hpf_salida_prev_(canales_, 0.0f),
      exciter_lp_(canales_, 0.0f),
      mono_bass_lp_(canales_, 0.0f),
      analizador_(fs_),
      multibanda_(canales_) {
  {
    // Unlike the reload during playback, this read uses leer, and a broken lock yields default
    // settings because there is no earlier copy to keep. The guard ends with the block, before the
    // coefficients are computed.
    auto lectura = config_->leer();
    config_local_ = lectura.roto() ? ConfigDsp{} : *lectura;
  }
  recalcular_dsp();
}

// Derives every coefficient from config_local_, so it must follow each change of that copy. Filter
// memories, envelopes and gains are not touched, which lets playback carry on from its present
// state. Most settings are limited to a range here, and processing relies on the limited values.
void FuenteConDsp::recalcular_dsp() {
  const ConfigDsp& c = config_local_;
  const float f = std::max(fs_, 1.0f);
  agc_objetivo_lin_ = db_a_lineal(c.agc_objetivo);
  agc_max_lin_ = db_a_lineal(c.agc_max);
  agc_min_lin_ = db_a_lineal(c.agc_min);
  // Divided by 10 and not 20 because the gate is compared with a mean square: -40 dB becomes
  // 0.0001.
  agc_gate_pot_ = std::pow(10.0f, c.agc_gate / 10.0f);
  agc_coef_recuperacion_ = exp_tiempo(ms_a_segundos(c.agc_recuperacion), f);
  agc_coef_attack_ = exp_tiempo(0.4f, f);
  agc_coef_detector_ = exp_tiempo(0.35f, f);
  // One-pole high-pass coefficient: for 30 Hz at 48000 Hz it is 1 / 1.003927, about 0.9961.
  hpf_coef_ = 1.0f / (kDosPiDsp * limitar(c.hpf_hz, 15.0f, 60.0f) / f + 1.0f);
  exciter_coef_ = std::exp(-kDosPiDsp * limitar(c.exciter_freq_hz, 2500.0f, 12000.0f) / f);
  exciter_cantidad_ = limitar(c.exciter_amount, 0.0f, 0.5f);
  mono_bass_coef_ = std::exp(-kDosPiDsp * limitar(c.mono_bass_hz, 60.0f, 250.0f) / f);
  stereo_ancho_ = limitar(c.stereo_width, 0.0f, 1.5f);
  comp_coef_attack_ = exp_tiempo(ms_a_segundos(c.comp_attack_ms), f);
  comp_coef_release_ = exp_tiempo(ms_a_segundos(c.comp_release_ms), f);
  // The lower limit of -60 dB keeps the linear threshold near 0.001 or above, so the compressor
  // can divide by it.
  comp_threshold_lin_ = db_a_lineal(limitar(c.comp_threshold_db, -60.0f, 0.0f));
  comp_makeup_lin_ = db_a_lineal(limitar(c.comp_makeup_db, -12.0f, 12.0f));
  // Ratios of 1 to 20 give exponents from 0 to -0.95, so the compressor's curve can only lower the
  // gain before makeup.
  comp_exponente_ = 1.0f / limitar(c.comp_ratio, 1.0f, 20.0f) - 1.0f;
  limiter_coef_release_ = exp_tiempo(ms_a_segundos(c.limiter_release_ms), f);
  limiter_ceiling_lin_ = db_a_lineal(limitar(c.limiter_ceiling_db, -12.0f, 0.0f));
  multibanda_.recalcular(c.mb_bandas, fs_);
}

// Fetches a block, processes it in place and hands out its first sample; an empty fetch ends the
// stream. With 7 stereo samples, three full frames are processed and then one frame of a single
// sample starting at index 6.
std::optional<float> FuenteConDsp::nuevo_bloque() {
  const std::size_t n = fuente_->llenar_bloque(bloque_.data(), bloque_.size());
  if (n == 0) return std::nullopt;
  const std::size_t completos = n / canales_;
  // Both routes work on the same filter and gain members, so either can continue where the other
  // stopped.
  if (canales_ == 2 && en_pasadas_) {
    procesar_estereo(bloque_.data(), completos);
  } else {
    for (std::size_t f = 0; f < completos; ++f) procesar_marco(bloque_.data() + f * canales_, canales_);
  }
  // A frame cut short by the end of the file is processed with the samples it has.
  if (const std::size_t resto = n % canales_)
    procesar_marco(bloque_.data() + completos * canales_, static_cast<std::uint16_t>(resto));
  // Sample 0 is returned right here, so reading resumes at 1 with one sample fewer left.
  indice_lectura_ = 1;
  pendientes_ = n - 1;
  return bloque_[0];
}

void FuenteConDsp::recargar_si_cambio() {
  // Taken before the settings are copied: if another change lands in between, the stored number is
  // already old and the next call loads again.
  const std::uint64_t v = dsp_version_->load(std::memory_order_acquire);
  if (v == version_cargada_) return;
  {
    std::optional<CerrojoDsp::Lectura> lectura = config_->intentar_leer();
    if (!lectura) return;           // a writer is at it: keep the present settings this frame
    if (lectura->roto()) return;    // keep the last good copy; try again next frame
    config_local_ = **lectura;
  }
  // Reached only after a successful copy; the early returns leave the old number in place, and
  // that is what triggers the retry.
  version_cargada_ = v;
  recalcular_dsp();
}

// One step of the AGC on a frame's mean square: the detector follows it, and above the gate
// the gain moves toward the one that brings the detector to the target, within its limits.
inline void FuenteConDsp::paso_agc(float ms) {
  // Smooths power over 0.35 s. While the detector is at or below the gate the gain holds still, so
  // quiet passages are not pulled up.
  agc_detector_ = (1.0f - agc_coef_detector_) * ms + agc_coef_detector_ * agc_detector_;
  if (agc_detector_ > agc_gate_pot_) {
    // The square root turns power into level: a detector of 0.01 is a level of 0.1, and with a
    // target of 0.2 the wanted gain is 2 before the limits apply. The gate test guarantees a
    // divisor above zero.
    const float d =
        limitar(agc_objetivo_lin_ / std::sqrt(agc_detector_), agc_min_lin_, agc_max_lin_);
    // Too much gain is taken back with the fixed 0.4 s attack; raising it follows the configured
    // recovery time.
    const float k = agc_ganancia_ > d ? agc_coef_attack_ : agc_coef_recuperacion_;
    agc_ganancia_ = (1.0f - k) * d + k * agc_ganancia_;
  }
}

// Runs the whole processor on one frame in place. n must be at least 1 and may be below the
// channel count for a cut-off last frame. The step order and arithmetic are mirrored in
// procesar_tramo_estereo, so a change in one has to be made in the other.
void FuenteConDsp::procesar_marco(float* x, std::uint16_t n) {
  MedidasCompartidas& med = *medidas_;

  // 1. Settings.
  recargar_si_cambio();
  const ConfigDsp& c = config_local_;

  // 2. Spectrum at the processor's input.
  const std::uint32_t modo = med.modo_espectro.load(std::memory_order_relaxed);
  // The mode is read once per frame, so a change midway cannot feed the same frame at both the
  // input and the output.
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
    // Non-finite samples add nothing but still count in the divisor: 0.5 and a NaN give 0.25 / 2 =
    // 0.125.
    paso_agc(suma / static_cast<float>(n));
  } else {
    // Switched off, the gain glides back to 1 at the recovery rate instead of jumping, which would
    // click.
    agc_detector_ = 0.0f;
    agc_ganancia_ = (1.0f - agc_coef_recuperacion_) + agc_coef_recuperacion_ * agc_ganancia_;
  }

  // 5. Per sample: sanitise, high-pass, AGC gain, exciter.
  const bool hpf = c.hpf_activo, exciter = c.exciter_activo;
  const float g_agc = agc_ganancia_;
  for (std::uint16_t i = 0; i < n; ++i) {
    float v = x[i];
    // Has to come before the filters: their memories feed back into themselves, so a single NaN
    // would stay in them for good.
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
      // h is what lies above the low-pass. For h = 0.1 the added part is tanh(0.3) - 0.1, about
      // 0.191, times the amount.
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
      // Subtracts the low-passed half-difference from the side signal, so the bass moves to the
      // centre while the mid stays as it was.
      s = s + (mono_bass_lp_[0] - mono_bass_lp_[1]) * -0.5f;
    }
    if (c.stereo_activo) s = s * stereo_ancho_;
    const float m = (l + r) * 0.5f;
    // With s unchanged this gives back left and right; a width of 0 leaves the mid in both.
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
    // Makeup is part of the target, so it is smoothed together with the reduction. At threshold
    // 0.25, envelope 0.5 and ratio 4 the target is 2^-0.75, about 0.595, times makeup.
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
    // The limiter judges the peak as it will be after the compressor gain. With q = 1.25 and a
    // ceiling of 1, u is 0.8.
    const float q = p * g;
    const float u = q > limiter_ceiling_lin_ ? limiter_ceiling_lin_ / q : 1.0f;
    // The gain drops to u at once and only climbs back gradually, so it does not exceed u and the
    // frame's peak meets the ceiling without look-ahead.
    if (limiter_ganancia_ > u)
      limiter_ganancia_ = u;
    else
      limiter_ganancia_ = u * (1.0f - limiter_coef_release_) +
                          limiter_ganancia_ * limiter_coef_release_;
    g = g * limiter_ganancia_;
    b = limiter_ceiling_lin_;
  } else {
    // With the limiter off b stays 1, so step 11 still clips at full scale.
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
    std::array<float, kBandasMultibanda> mb;
    for (std::size_t k = 0; k < kBandasMultibanda; ++k) mb[k] = multibanda_.ganancia(k);
    publicar_ganancias(mb.data(), agc_ganancia_, comp_ganancia_, limiter_ganancia_);
  }
}

// The gains come as arguments because the pass-wise route publishes those of an earlier frame,
// when the members already hold the run's last values.
void FuenteConDsp::publicar_ganancias(const float* ganancias_mb, float agc, float comp,
                                      float limiter) {
  MedidasCompartidas& med = *medidas_;
  const ConfigDsp& c = config_local_;
  for (std::size_t k = 0; k < kBandasMultibanda; ++k)
    guardar_f32(med.ganancia_mb_db[k], c.mb_activo && c.mb_bandas[k].activo
                                           ? db_desde_lineal(ganancias_mb[k])
                                           : 0.0f);
  guardar_f32(med.ganancia_agc_db, db_desde_lineal(agc));
  const float reduccion =
      20.0f * std::log10(std::max(comp / std::max(comp_makeup_lin_, 1e-9f), 1e-9f));
  // Makeup is divided out to show reduction alone: a gain of 1 with makeup 2 reads about -6 dB.
  // The cap at 0 covers moments when the smoothed gain is still above a lower makeup.
  guardar_f32(med.reduccion_comp_db, std::min(reduccion, 0.0f));
  guardar_f32(med.ganancia_limiter_db, db_desde_lineal(limiter));
}

// Cuts the block into runs that share settings and spectrum mode, so changes take effect at a
// frame boundary as they do frame by frame.
void FuenteConDsp::procesar_estereo(float* x, std::size_t marcos) {
  std::size_t f = 0;
  while (f < marcos) {
    // Frame f's reload and tap; the run goes on while later frames would see the same.
    recargar_si_cambio();
    const std::uint32_t modo = medidas_->modo_espectro.load(std::memory_order_relaxed);
    // A run has at least one frame, so the loop always advances. When a reload did not succeed the
    // versions still differ, and runs stay one frame long until it does.
    std::size_t fin = f + 1;
    while (fin < marcos && dsp_version_->load(std::memory_order_acquire) == version_cargada_ &&
           medidas_->modo_espectro.load(std::memory_order_relaxed) == modo)
      ++fin;
    procesar_tramo_estereo(x + 2 * f, fin - f, modo);
    f = fin;
  }
}

// Full stereo frames with one set of settings and one tap, in passes: each pass does one step
// of the processor for every frame, in frame order, with the arithmetic of procesar_marco.
void FuenteConDsp::procesar_tramo_estereo(float* x, std::size_t marcos, std::uint32_t modo) {
  MedidasCompartidas& med = *medidas_;
  const ConfigDsp& c = config_local_;
  // Counts samples, not frames. The per-frame arrays used below must have room for marcos entries.
  const std::size_t n = 2 * marcos;

  // 2. Spectrum at the processor's input.
  if (modo != 2)
    for (std::size_t f = 0; f < marcos; ++f) analizador_.alimentar_espectro(x + 2 * f, 2, modo, fs_, med);

  // 3. Input peak over the finite samples of the frames.
  {
    float p = 0.0f;
    for (std::size_t i = 0; i < n; ++i)
      if (std::isfinite(x[i])) p = std::max(p, std::fabs(x[i]));
    elevar_maximo(med.pico_entrada, std::min(p, 1.0f));
  }

  // 4. AGC, frame after frame.
  if (c.agc_activo) {
    for (std::size_t f = 0; f < marcos; ++f) {
      float suma = 0.0f;
      if (std::isfinite(x[2 * f])) suma = suma + x[2 * f] * x[2 * f];
      if (std::isfinite(x[2 * f + 1])) suma = suma + x[2 * f + 1] * x[2 * f + 1];
      paso_agc(suma / 2.0f);
      // Kept per frame because the gain is applied in a later pass and the meters may need it at
      // the end, when the member has moved on.
      g_agc_[f] = agc_ganancia_;
    }
  } else {
    agc_detector_ = 0.0f;
    // The glide still takes one step per frame, to match the single-frame route.
    for (std::size_t f = 0; f < marcos; ++f) {
      agc_ganancia_ = (1.0f - agc_coef_recuperacion_) + agc_coef_recuperacion_ * agc_ganancia_;
      g_agc_[f] = agc_ganancia_;
    }
  }

  // 5. Per sample: sanitise, high-pass, AGC gain, exciter.
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) x[i] = 0.0f;
  if (c.hpf_activo) {
    // The channels do not share filter memory, so each can run through all frames alone. The local
    // copies must be written back or the next run would start from stale memory.
    for (std::size_t ch = 0; ch < 2; ++ch) {
      float ent = hpf_entrada_prev_[ch], sal = hpf_salida_prev_[ch];
      for (std::size_t f = 0; f < marcos; ++f) {
        const float v = x[2 * f + ch];
        const float y = hpf_coef_ * (sal + v - ent);
        ent = v;
        sal = y;
        x[2 * f + ch] = y;
      }
      hpf_entrada_prev_[ch] = ent;
      hpf_salida_prev_[ch] = sal;
    }
  }
  // Belongs between high-pass and exciter: tanh is not linear, so applying the gain after it would
  // change the sound.
  for (std::size_t f = 0; f < marcos; ++f) {
    x[2 * f] = x[2 * f] * g_agc_[f];
    x[2 * f + 1] = x[2 * f + 1] * g_agc_[f];
  }
  if (c.exciter_activo) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
      float lp = exciter_lp_[ch];
      for (std::size_t f = 0; f < marcos; ++f) {
        const float v = x[2 * f + ch];
        lp = exciter_coef_ * lp + (1.0f - exciter_coef_) * v;
        const float h = v - lp;
        x[2 * f + ch] = v + exciter_cantidad_ * (std::tanh(3.0f * h) - h);
      }
      exciter_lp_[ch] = lp;
    }
  }

  // 6. Mid/side.
  {
    const bool mono_bass = c.mono_bass_activo, ancho = c.stereo_activo;
    const float k = mono_bass_coef_;
    float lp0 = mono_bass_lp_[0], lp1 = mono_bass_lp_[1];
    for (std::size_t f = 0; f < marcos; ++f) {
      const float l = x[2 * f], r = x[2 * f + 1];
      float s = (l - r) * 0.5f;
      if (mono_bass) {
        lp0 = lp0 * k + l * (1.0f - k);
        lp1 = lp1 * k + r * (1.0f - k);
        s = s + (lp0 - lp1) * -0.5f;
      }
      if (ancho) s = s * stereo_ancho_;
      const float m = (l + r) * 0.5f;
      x[2 * f] = m + s;
      x[2 * f + 1] = m - s;
    }
    mono_bass_lp_[0] = lp0;
    mono_bass_lp_[1] = lp1;
  }

  // 7. Multiband.
  multibanda_.procesar_bloque_estereo(x, marcos, c.mb_activo, c.mb_bandas, fs_, g_mb_.data());

  // 8. Frame peaks.
  for (std::size_t f = 0; f < marcos; ++f) pico_marco_[f] = pico(x + 2 * f, 2);

  // 9. Compressor: the envelope first, then every frame's target, then the gain.
  if (c.comp_activo) {
    for (std::size_t f = 0; f < marcos; ++f) {
      const float p = pico_marco_[f];
      const float k1 = comp_envolvente_ < p ? comp_coef_attack_ : comp_coef_release_;
      comp_envolvente_ = (1.0f - k1) * p + k1 * comp_envolvente_;
      envolvente_[f] = comp_envolvente_;
    }
    // The array is reused: it enters this loop holding envelopes and leaves it holding gain
    // targets.
    for (std::size_t f = 0; f < marcos; ++f) {
      const float e = envolvente_[f];
      envolvente_[f] = e > comp_threshold_lin_
                           ? std::pow(e / comp_threshold_lin_, comp_exponente_) * comp_makeup_lin_
                           : comp_makeup_lin_;
    }
    for (std::size_t f = 0; f < marcos; ++f) {
      const float h = envolvente_[f];
      const float k2 = h < comp_ganancia_ ? comp_coef_attack_ : comp_coef_release_;
      comp_ganancia_ = (1.0f - k2) * h + k2 * comp_ganancia_;
      // Stored apart from the total, which the limiter multiplies next, so that the meter can show
      // the compressor alone.
      g_comp_[f] = comp_ganancia_;
      g_total_[f] = comp_ganancia_;
    }
  } else {
    comp_envolvente_ = 0.0f;
    comp_ganancia_ = 1.0f;
    for (std::size_t f = 0; f < marcos; ++f) g_comp_[f] = g_total_[f] = 1.0f;
  }

  // 10. Limiter.
  float b = 1.0f;
  if (c.limiter_activo) {
    for (std::size_t f = 0; f < marcos; ++f) {
      // At this point the total still holds only the compressor gain; it must be read before the
      // multiplication at the end of the loop.
      const float q = pico_marco_[f] * g_total_[f];
      const float u = q > limiter_ceiling_lin_ ? limiter_ceiling_lin_ / q : 1.0f;
      if (limiter_ganancia_ > u)
        limiter_ganancia_ = u;
      else
        limiter_ganancia_ =
            u * (1.0f - limiter_coef_release_) + limiter_ganancia_ * limiter_coef_release_;
      g_limiter_[f] = limiter_ganancia_;
      g_total_[f] = g_total_[f] * limiter_ganancia_;
    }
    b = limiter_ceiling_lin_;
  } else {
    limiter_ganancia_ = 1.0f;
    for (std::size_t f = 0; f < marcos; ++f) g_limiter_[f] = 1.0f;
  }

  // 11. Apply.
  const float menos_b = -b;
  // The limiter's gain and the clamp act on both channels alike, and the clamp also catches
  // rounding just past the ceiling.
  for (std::size_t f = 0; f < marcos; ++f) {
    const float g = g_total_[f];
    for (std::size_t ch = 0; ch < 2; ++ch) {
      float v = x[2 * f + ch] * g;
      v = v > menos_b ? v : menos_b;
      v = v < b ? v : b;
      x[2 * f + ch] = v;
    }
  }

  // 12. Spectrum at the processor's output.
  if (modo == 2)
    for (std::size_t f = 0; f < marcos; ++f) analizador_.alimentar_espectro(x + 2 * f, 2, modo, fs_, med);

  // 13. Output peak.
  elevar_maximo(med.pico_salida, std::min(pico(x, static_cast<std::uint16_t>(n)), 1.0f));

  // 14. Gain meters at every 256th frame, with the values of that frame.
  for (std::size_t f = 0; f < marcos; ++f)
    if (++contador_marcos_ == kMarcosPorPublicacion) {
      // If the count stands at 200 when a run of 100 frames begins, the frame at index 55
      // publishes and the count ends at 44.
      contador_marcos_ = 0;
      publicar_ganancias(g_mb_[f].data(), g_agc_[f], g_comp_[f], g_limiter_[f]);
    }
}

}  // namespace corvalo::referencia
