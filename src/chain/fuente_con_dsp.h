#pragma once
// The frame processor: the middle stage of the MASTER chain. It regroups the equaliser's samples
// into frames of one sample per channel, runs the processor over each whole frame (high-pass,
// AGC, exciter, mono bass and width, multiband, compressor, limiter), feeds the spectrum and
// publishes its meters, then hands the processed samples out one at a time. Settings are
// reloaded between frames when the processor's version counter moved, without ever waiting
// for the settings lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "chain/analizador_espectro.h"
#include "chain/comandos_cadena.h"
#include "chain/compresor_multibanda.h"
#include "chain/configuracion.h"
#include "chain/fuente_con_eq.h"
#include "chain/medidas.h"
#include "platform/fuente.h"

namespace corvalo {

class FuenteConDsp final : public Fuente {
 public:
  FuenteConDsp(std::unique_ptr<FuenteConEq> fuente, std::shared_ptr<CerrojoDsp> config,
               std::shared_ptr<ContadorVersion> dsp_version,
               std::shared_ptr<MedidasCompartidas> medidas);

  std::optional<float> siguiente_muestra() override {
    if (pendientes_ > 0) {
      --pendientes_;
      return marco_[indice_lectura_++];
    }
    return nuevo_marco();
  }

  // The decoder's span plus the processed samples still held.
  std::optional<std::size_t> largo_tramo_actual() const override {
    const std::optional<std::size_t> l = fuente_->largo_tramo_actual();
    if (!l) return std::nullopt;
    return sumar_saturado(*l, static_cast<std::size_t>(pendientes_));
  }
  std::uint16_t canales() const override { return fuente_->canales(); }
  std::uint32_t frecuencia_muestreo() const override { return fuente_->frecuencia_muestreo(); }
  std::optional<double> duracion_total() const override { return fuente_->duracion_total(); }
  Resultado<void> buscar_posicion(double segundos) override {
    return fuente_->buscar_posicion(segundos);
  }

  // Every coefficient, the multiband's included, from config_local and the sample rate.
  void recalcular_dsp();

  // What the stage runs with.
  const ConfigDsp& config_local() const { return config_local_; }
  std::uint64_t version_cargada() const { return version_cargada_; }
  float agc_ganancia() const { return agc_ganancia_; }
  float comp_ganancia() const { return comp_ganancia_; }
  float limiter_ganancia() const { return limiter_ganancia_; }
  const CompresorMultibanda& multibanda() const { return multibanda_; }
  const AnalizadorEspectro& analizador() const { return analizador_; }

 private:
  std::optional<float> nuevo_marco();
  void procesar_marco(std::uint16_t n);
  void recargar_si_cambio();
  void publicar_ganancias();

  std::unique_ptr<FuenteConEq> fuente_;
  std::shared_ptr<CerrojoDsp> config_;
  std::shared_ptr<ContadorVersion> dsp_version_;
  std::shared_ptr<MedidasCompartidas> medidas_;

  std::uint16_t canales_;
  float fs_;
  std::vector<float> marco_;
  std::uint64_t pendientes_ = 0;
  std::uint16_t indice_lectura_ = 0;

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
