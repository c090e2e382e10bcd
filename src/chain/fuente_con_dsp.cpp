#include "chain/fuente_con_dsp.h"

#include <algorithm>
#include <cmath>

#include "chain/simd.h"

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
    : EtapaFuente(std::move(fuente)),
      config_(std::move(config)),
      dsp_version_(std::move(dsp_version)),
      medidas_(std::move(medidas)),
      canales_(std::max<std::uint16_t>(fuente_->canales(), 1)),
      fs_(static_cast<float>(fuente_->frecuencia_muestreo())),
      bloque_(kMarcosPorTanda * canales_, 0.0f),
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

std::size_t FuenteConDsp::procesar_bloques(std::size_t bloques) {
  const std::size_t n = fuente_->llenar_bloque(bloque_.data(), bloques * kMarcosPorBloque * canales_);
  if (n == 0) return 0;
  const std::size_t completos = n / canales_;
  if (canales_ == 2 && en_pasadas_) {
    procesar_estereo(bloque_.data(), completos);
  } else {
    for (std::size_t f = 0; f < completos; ++f) procesar_marco(bloque_.data() + f * canales_, canales_);
  }
  // A frame cut short by the end of the file is processed with the samples it has.
  if (const std::size_t resto = n % canales_)
    procesar_marco(bloque_.data() + completos * canales_, static_cast<std::uint16_t>(resto));
  return n;
}

bool FuenteConDsp::nuevo_bloque(float& x) {
  const std::size_t n = procesar_bloques(1);
  if (n == 0) return false;
  indice_lectura_ = 1;
  pendientes_ = n - 1;
  x = bloque_[0];
  return true;
}

std::size_t FuenteConDsp::llenar(float* destino, std::size_t n) {
  const std::size_t por_bloque = kMarcosPorBloque * canales_;
  std::size_t i = 0;
  while (i < n) {
    if (pendientes_ == 0) {
      const std::size_t bloques = std::min((n - i + por_bloque - 1) / por_bloque, kBloquesPorTanda);
      const std::size_t tomadas = procesar_bloques(bloques);
      if (tomadas == 0) break;
      indice_lectura_ = 0;
      pendientes_ = tomadas;
    }
    const std::size_t k = std::min<std::size_t>(n - i, pendientes_);
    std::copy_n(bloque_.data() + indice_lectura_, k, destino + i);
    indice_lectura_ += k;
    pendientes_ -= k;
    i += k;
  }
  return i;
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

// One step of the AGC on a frame's mean square: the detector follows it, and above the gate
// the gain moves toward the one that brings the detector to the target, within its limits.
inline void FuenteConDsp::paso_agc(float ms) {
  agc_detector_ = (1.0f - agc_coef_detector_) * ms + agc_coef_detector_ * agc_detector_;
  if (agc_detector_ > agc_gate_pot_) {
    const float d =
        limitar(agc_objetivo_lin_ / std::sqrt(agc_detector_), agc_min_lin_, agc_max_lin_);
    const float k = agc_ganancia_ > d ? agc_coef_attack_ : agc_coef_recuperacion_;
    agc_ganancia_ = (1.0f - k) * d + k * agc_ganancia_;
  }
}

void FuenteConDsp::procesar_marco(float* x, std::uint16_t n) {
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
    paso_agc(suma / static_cast<float>(n));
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
    std::array<float, kBandasMultibanda> mb;
    for (std::size_t k = 0; k < kBandasMultibanda; ++k) mb[k] = multibanda_.ganancia(k);
    publicar_ganancias(mb.data(), agc_ganancia_, comp_ganancia_, limiter_ganancia_);
  }
}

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
  guardar_f32(med.reduccion_comp_db, std::min(reduccion, 0.0f));
  guardar_f32(med.ganancia_limiter_db, db_desde_lineal(limiter));
}

void FuenteConDsp::procesar_estereo(float* x, std::size_t marcos) {
  std::size_t f = 0;
  while (f < marcos) {
    // Frame f's reload and tap; the run goes on while later frames would see the same.
    recargar_si_cambio();
    const std::uint32_t modo = medidas_->modo_espectro.load(std::memory_order_relaxed);
    std::size_t fin = f + 1;
    while (fin < marcos && dsp_version_->load(std::memory_order_acquire) == version_cargada_ &&
           medidas_->modo_espectro.load(std::memory_order_relaxed) == modo)
      ++fin;
    procesar_tramo_estereo(x + 2 * f, fin - f, modo);
    f = fin;
  }
}

// Full stereo frames with one set of settings and one tap, in a few passes over the frames, each
// doing, frame after frame, some steps of procesar_marco with its arithmetic and in its order per
// channel. The steps' recurrences (AGC, high-pass, exciter and mono-bass memories; compressor,
// limiter) are carried in locals and run side by side within a pass; the tanh and pow calls,
// which nothing of the same pass waits for, have passes of their own. The peaks and the
// spectrum's picks are gathered on the way; the meters go out when the frames are done, as the
// frames' processing one after the other would leave them.
void FuenteConDsp::procesar_tramo_estereo(float* x, std::size_t marcos, std::uint32_t modo) {
  if (usar_avx())
    procesar_tramo_avx(x, marcos, modo);
  else
    procesar_tramo_base(x, marcos, modo);
}

void FuenteConDsp::procesar_tramo_base(float* x, std::size_t marcos, std::uint32_t modo) {
  procesar_tramo_cuerpo(x, marcos, modo);
}

// The same instructions in their three-operand form (the arithmetic and its order are the
// same), which spares the register copies of the two-operand one.
__attribute__((target("avx"))) void FuenteConDsp::procesar_tramo_avx(float* x, std::size_t marcos,
                                                                     std::uint32_t modo) {
  procesar_tramo_cuerpo(x, marcos, modo);
}

__attribute__((always_inline)) inline void FuenteConDsp::procesar_tramo_cuerpo(
    float* x, std::size_t marcos, std::uint32_t modo) {
  MedidasCompartidas& med = *medidas_;
  const ConfigDsp& c = config_local_;
  const std::size_t n = 2 * marcos;
  // One call per frame at one tap: the mode is the same for the whole run.
  const bool espectro = analizador_.fijar_modo(modo);
  const bool espectro_entrada = espectro && modo != 2, espectro_salida = espectro && modo == 2;

  // 2. Spectrum at the processor's input.
  if (espectro_entrada) {
    elegir_muestras_pares(x, marcos, elegidas_.data());
    analizador_.anotar_varias(elegidas_.data(), marcos, fs_, med);
  }

  // 3 to 5: input peak, AGC, sanitise, high-pass, AGC gain, the exciter's low-pass.
  const bool exciter = c.exciter_activo;
  {
    const bool agc = c.agc_activo, hpf = c.hpf_activo;
    float det = agc ? agc_detector_ : 0.0f, gan = agc_ganancia_;
    const float kd = agc_coef_detector_, kat = agc_coef_attack_, krec = agc_coef_recuperacion_;
    const float gate = agc_gate_pot_, objetivo = agc_objetivo_lin_, gmin = agc_min_lin_,
                gmax = agc_max_lin_;
    float p_entrada = 0.0f;
    float ent0 = hpf_entrada_prev_[0], ent1 = hpf_entrada_prev_[1];
    float sal0 = hpf_salida_prev_[0], sal1 = hpf_salida_prev_[1];
    float ex0 = exciter_lp_[0], ex1 = exciter_lp_[1];
    const float hk = hpf_coef_, ek = exciter_coef_;
    for (std::size_t f = 0; f < marcos; ++f) {
      float l = x[2 * f], r = x[2 * f + 1];
      const bool fl = std::isfinite(l), fr = std::isfinite(r);
      if (fl) p_entrada = std::max(p_entrada, std::fabs(l));
      if (fr) p_entrada = std::max(p_entrada, std::fabs(r));
      if (agc) {
        float suma = 0.0f;
        if (fl) suma = suma + l * l;
        if (fr) suma = suma + r * r;
        det = (1.0f - kd) * (suma / 2.0f) + kd * det;
        if (det > gate) {
          const float d = limitar(objetivo / std::sqrt(det), gmin, gmax);
          const float k = gan > d ? kat : krec;
          gan = (1.0f - k) * d + k * gan;
        }
      } else {
        gan = (1.0f - krec) + krec * gan;
      }
      g_agc_[f] = gan;
      if (!fl) l = 0.0f;
      if (!fr) r = 0.0f;
      if (hpf) {
        const float y0 = hk * (sal0 + l - ent0);
        const float y1 = hk * (sal1 + r - ent1);
        ent0 = l;
        ent1 = r;
        sal0 = y0;
        sal1 = y1;
        l = y0;
        r = y1;
      }
      l = l * gan;
      r = r * gan;
      if (exciter) {
        ex0 = ek * ex0 + (1.0f - ek) * l;
        ex1 = ek * ex1 + (1.0f - ek) * r;
        agudos_[2 * f] = l - ex0;
        agudos_[2 * f + 1] = r - ex1;
      }
      x[2 * f] = l;
      x[2 * f + 1] = r;
    }
    agc_detector_ = det;
    agc_ganancia_ = gan;
    hpf_entrada_prev_[0] = ent0;
    hpf_entrada_prev_[1] = ent1;
    hpf_salida_prev_[0] = sal0;
    hpf_salida_prev_[1] = sal1;
    exciter_lp_[0] = ex0;
    exciter_lp_[1] = ex1;
    elevar_maximo(med.pico_entrada, std::min(p_entrada, 1.0f));
  }
  // The exciter's saturation.
  if (exciter)
    for (std::size_t i = 0; i < n; ++i) saturados_[i] = std::tanh(3.0f * agudos_[i]);

  // 5 (the exciter's sum) and 6: mid/side.
  {
    const bool mono_bass = c.mono_bass_activo, ancho = c.stereo_activo;
    const float ec = exciter_cantidad_, mk = mono_bass_coef_;
    float mb0 = mono_bass_lp_[0], mb1 = mono_bass_lp_[1];
    for (std::size_t f = 0; f < marcos; ++f) {
      float l = x[2 * f], r = x[2 * f + 1];
      if (exciter) {
        const float h0 = agudos_[2 * f], h1 = agudos_[2 * f + 1];
        l = l + ec * (saturados_[2 * f] - h0);
        r = r + ec * (saturados_[2 * f + 1] - h1);
      }
      float s = (l - r) * 0.5f;
      if (mono_bass) {
        mb0 = mb0 * mk + l * (1.0f - mk);
        mb1 = mb1 * mk + r * (1.0f - mk);
        s = s + (mb0 - mb1) * -0.5f;
      }
      if (ancho) s = s * stereo_ancho_;
      const float m = (l + r) * 0.5f;
      x[2 * f] = m + s;
      x[2 * f + 1] = m - s;
    }
    mono_bass_lp_[0] = mb0;
    mono_bass_lp_[1] = mb1;
  }

  // 7. Multiband.
  multibanda_.procesar_bloque_estereo(x, marcos, c.mb_activo, c.mb_bandas, fs_, g_mb_.data());

  // 8 and 9: frame peaks and the compressor's envelope, then its targets.
  const bool comp = c.comp_activo, limiter = c.limiter_activo;
  {
    float env = comp_envolvente_;
    const float ka = comp_coef_attack_, kr = comp_coef_release_;
    for (std::size_t f = 0; f < marcos; ++f) {
      float p = 0.0f;
      if (const float m = std::fabs(x[2 * f]); m > p) p = m;
      if (const float m = std::fabs(x[2 * f + 1]); m > p) p = m;
      pico_marco_[f] = p;
      if (comp) {
        const float k1 = env < p ? ka : kr;
        env = (1.0f - k1) * p + k1 * env;
        objetivo_comp_[f] = env;
      }
    }
    comp_envolvente_ = env;
  }
  if (comp) {
    const float umbral = comp_threshold_lin_, exponente = comp_exponente_, makeup = comp_makeup_lin_;
    for (std::size_t f = 0; f < marcos; ++f) {
      const float e = objetivo_comp_[f];
      objetivo_comp_[f] = e > umbral ? std::pow(e / umbral, exponente) * makeup : makeup;
    }
  } else {
    comp_envolvente_ = 0.0f;
  }

  // 9 to 11, 13, 14: the compressor's gain, limiter, apply, output peak, gain meters.
  {
    float cg = comp ? comp_ganancia_ : 1.0f;
    float lg = limiter ? limiter_ganancia_ : 1.0f;
    const float ka = comp_coef_attack_, kr = comp_coef_release_;
    const float techo = limiter_ceiling_lin_, kl = limiter_coef_release_;
    const float b = limiter ? techo : 1.0f;
    const float menos_b = -b;
    float p_salida = 0.0f;
    std::uint64_t contador = contador_marcos_;
    for (std::size_t f = 0; f < marcos; ++f) {
      const float p = pico_marco_[f];
      float g = 1.0f;
      if (comp) {
        const float h = objetivo_comp_[f];
        const float k2 = h < cg ? ka : kr;
        cg = (1.0f - k2) * h + k2 * cg;
        g = cg;
      }
      if (limiter) {
        const float q = p * g;
        const float u = q > techo ? techo / q : 1.0f;
        const float subida = u * (1.0f - kl) + lg * kl;  // both sides computed: no branch
        lg = lg > u ? u : subida;
        g = g * lg;
      }
      float l = x[2 * f] * g;
      l = l > menos_b ? l : menos_b;
      l = l < b ? l : b;
      float r = x[2 * f + 1] * g;
      r = r > menos_b ? r : menos_b;
      r = r < b ? r : b;
      x[2 * f] = l;
      x[2 * f + 1] = r;
      if (const float m = std::fabs(l); m > p_salida) p_salida = m;
      if (const float m = std::fabs(r); m > p_salida) p_salida = m;
      if (++contador == kMarcosPorPublicacion) {
        contador = 0;
        publicar_ganancias(g_mb_[f].data(), g_agc_[f], cg, lg);
      }
    }
    contador_marcos_ = contador;
    comp_ganancia_ = cg;
    limiter_ganancia_ = lg;
    elevar_maximo(med.pico_salida, std::min(p_salida, 1.0f));
  }

  // 12. Spectrum at the processor's output.
  if (espectro_salida) {
    elegir_muestras_pares(x, marcos, elegidas_.data());
    analizador_.anotar_varias(elegidas_.data(), marcos, fs_, med);
  }
}

}  // namespace corvalo
