#pragma once
// The frame processor: the middle stage of the MASTER chain. It regroups the equaliser's samples
// into frames of one sample per channel, runs the processor over each whole frame (high-pass,
// AGC, exciter, mono bass and width, multiband, compressor, limiter), feeds the spectrum and
// publishes its meters, then hands the processed samples out one at a time. Settings are
// reloaded between frames when the processor's version counter moved, without ever waiting
// for the settings lock.
//
// Threads: built by the MASTER load (command thread), which reads the settings under the read
// lock; every other member runs on the MASTER output thread. Per frame it loads the counter
// without a lock and, when it moved, only tries the read lock (a busy or broken lock keeps the
// settings until the next frame); it never blocks on the settings. It takes its samples from the
// equaliser, which may wait for its own read lock, and the decoder below reads the file. The
// meters go out as lock-free atomic values. The accessors are for the thread that pulls it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "chain/analizador_espectro.h"
#include "chain/ajustes_y_medidas.h"
#include "chain/compresor_multibanda.h"
#include "chain/configuracion.h"
#include "chain/etapa_fuente.h"
#include "chain/fuente_con_eq.h"
#include "chain/medidas.h"
#include "platform/fuente.h"

namespace corvalo {

class FuenteConDsp final : public EtapaFuente<FuenteConEq> {
 public:
  FuenteConDsp(std::unique_ptr<FuenteConEq> fuente, std::shared_ptr<CerrojoDsp> config,
               std::shared_ptr<ContadorVersion> dsp_version,
               std::shared_ptr<MedidasCompartidas> medidas);

  // Frames are taken from the equaliser up to kMarcosPorBloque at a time and processed one
  // after the other, each exactly as on its own; their samples are then handed out in order.
  // Output thread.
  std::optional<float> siguiente_muestra() override {
    float x;
    if (!tomar(x)) return std::nullopt;
    return x;
  }

  // Hands out the processed samples a run at a time. The blocks the run needs are taken from
  // the equaliser and processed together (up to kBloquesPorTanda at once), which gives what
  // taking and processing them one after the other gives: the same samples from the decoder,
  // the same results, and afterwards the same samples still held. Output thread.
  std::size_t llenar(float* destino, std::size_t n) override;

  // The same as siguiente_muestra, for the stage that wraps this one: the sample into x, false
  // at the end. A plain float and flag, so that the sample does not go through memory on its
  // way out (an optional<float> answered by value does).
  bool tomar(float& x) {
    if (pendientes_ > 0) [[likely]] {
      --pendientes_;
      x = bloque_[indice_lectura_++];
      return true;
    }
    return nuevo_bloque(x);
  }

  // The decoder's span plus the processed samples still held.
  std::optional<std::size_t> largo_tramo_actual() const override {
    const std::optional<std::size_t> l = fuente_->largo_tramo_actual();
    if (!l) return std::nullopt;
    return sumar_saturado(*l, static_cast<std::size_t>(pendientes_));
  }
  // On success the whole frames still held are dropped (they belong to the old position); the
  // rest of the frame being handed out is still delivered, so the channels stay in step.
  // Output thread (the player's seek order); the decoder's seek reads the file.
  Resultado<void> buscar_posicion(double segundos) override {
    Resultado<void> r = fuente_->buscar_posicion(segundos);
    if (r) {
      const std::size_t resto_del_marco = (canales_ - indice_lectura_ % canales_) % canales_;
      if (pendientes_ > resto_del_marco) pendientes_ = resto_del_marco;
    }
    return r;
  }

  // Back from a pause. The frames processed ahead of the player before the pause belong to the
  // settings of that moment; when the equaliser's or the processor's settings have changed since,
  // they are dropped (the rest of the frame being handed out is still delivered, so the channels
  // stay in step) and the new settings sound from the first sample after the pause. Answers the
  // samples dropped. Output thread; two atomic loads, nothing else.
  std::size_t al_reanudar() override {
    if (!fuente_->ajustes_por_cargar() &&
        dsp_version_->load(std::memory_order_acquire) == version_cargada_)
      return 0;
    const std::size_t resto_del_marco = (canales_ - indice_lectura_ % canales_) % canales_;
    if (pendientes_ <= resto_del_marco) return 0;
    const std::size_t soltadas = static_cast<std::size_t>(pendientes_) - resto_del_marco;
    pendientes_ = resto_del_marco;
    return soltadas;
  }

  // Every coefficient, the multiband's included, from config_local and the sample rate. The
  // constructor, then the output thread after a reload.
  void recalcular_dsp();

  // What the stage runs with.
  const ConfigDsp& config_local() const { return config_local_; }
  std::uint64_t version_cargada() const { return version_cargada_; }
  float agc_ganancia() const { return agc_ganancia_; }
  float comp_ganancia() const { return comp_ganancia_; }
  float limiter_ganancia() const { return limiter_ganancia_; }
  const CompresorMultibanda& multibanda() const { return multibanda_; }
  const AnalizadorEspectro& analizador() const { return analizador_; }

  // Stereo frames go through the processor in passes over consecutive frames with the same
  // settings and spectrum tap, which gives the same results as one frame at a time; false
  // makes every frame go through on its own (a check of the former against the latter).
  void procesar_en_pasadas(bool si) { en_pasadas_ = si; }

 private:
  bool nuevo_bloque(float& x);
  // Takes up to `bloques` blocks from the equaliser into bloque_ and processes them; answers how
  // many samples it took.
  std::size_t procesar_bloques(std::size_t bloques);
  void procesar_marco(float* x, std::uint16_t n);
  void procesar_estereo(float* x, std::size_t marcos);
  void procesar_tramo_estereo(float* x, std::size_t marcos, std::uint32_t modo);
  void procesar_tramo_base(float* x, std::size_t marcos, std::uint32_t modo);
  __attribute__((target("avx"))) void procesar_tramo_avx(float* x, std::size_t marcos,
                                                         std::uint32_t modo);
  void procesar_tramo_cuerpo(float* x, std::size_t marcos, std::uint32_t modo);
  void recargar_si_cambio();
  void paso_agc(float ms);
  void publicar_ganancias(const float* ganancias_mb, float agc, float comp, float limiter);

  std::shared_ptr<CerrojoDsp> config_;
  std::shared_ptr<ContadorVersion> dsp_version_;
  std::shared_ptr<MedidasCompartidas> medidas_;

  std::uint16_t canales_;
  float fs_;
  // Up to kBloquesPorTanda blocks of kMarcosPorBloque frames, processed, then handed out.
  std::vector<float> bloque_;
  std::uint64_t pendientes_ = 0;
  std::size_t indice_lectura_ = 0;
  bool en_pasadas_ = true;

  // Per-frame values of the stereo passes.
  std::array<float, kMarcosPorTanda> g_agc_{}, pico_marco_{}, objetivo_comp_{}, elegidas_{};
  std::array<float, 2 * kMarcosPorTanda> agudos_{}, saturados_{};  // the exciter's, per sample
  std::array<std::array<float, kBandasMultibanda>, kMarcosPorTanda> g_mb_{};

  std::vector<float> hpf_entrada_prev_, hpf_salida_prev_, exciter_lp_, mono_bass_lp_;

  ConfigDsp config_local_;
  std::uint64_t version_cargada_ = 0;

  // Coefficients.
  float agc_objetivo_lin_ = 0, agc_max_lin_ = 0, agc_min_lin_ = 0, agc_gate_pot_ = 0;
  float agc_coef_recuperacion_ = 0, agc_coef_attack_ = 0, agc_coef_detector_ = 0;
  float hpf_coef_ = 0, exciter_coef_ = 0, exciter_cantidad_ = 0, mono_bass_coef_ = 0;
  float stereo_ancho_ = 1;
  float comp_coef_attack_ = 0, comp_coef_release_ = 0, comp_threshold_lin_ = 0,
        comp_makeup_lin_ = 0, comp_exponente_ = 0;
  float limiter_coef_release_ = 0, limiter_ceiling_lin_ = 0;

  // Dynamic state.
  float agc_detector_ = 0, agc_ganancia_ = 1;
  float comp_envolvente_ = 0, comp_ganancia_ = 1;
  float limiter_ganancia_ = 1;
  std::uint64_t contador_marcos_ = 0;

  AnalizadorEspectro analizador_;
  CompresorMultibanda multibanda_;
};

}  // namespace corvalo
