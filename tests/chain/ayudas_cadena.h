/*
 * Carries a ConfigDsp into the shared state by the same route as the command, and stacks the
 * equaliser and processor stages over samples held in memory. fijar_dsp() and etapa_dsp() meet in
 * the EstadoAudio they are given. A test has to pass the same one to both for its settings to
 * reach the stage.
 */
#pragma once
// Builds stages over a decoder stand-in with one EstadoAudio's shared settings and meters.
#include <memory>
#include <stdexcept>
#include <vector>

#include "chain/ajustes_y_medidas.h"
#include "chain/fuente_con_dsp.h"
#include "chain/fuente_con_eq.h"
#include "engine/estado_audio.h"
#include "fuente_memoria.h"

namespace corvalo::prueba {

// The command's arguments that would store c (as the page sends them).
inline PedidoDsp pedido_de(const ConfigDsp& c) {
  PedidoDsp p;
  p.mb_activo = c.mb_activo;
  // A band travels as six numbers in this fixed order; an active one may read {1, -18, 2, 20, 200,
  // 0}.
  for (const auto& b : c.mb_bandas)
    p.mb_bandas.push_back({b.activo ? 1.0f : 0.0f, b.threshold_db, b.ratio, b.attack_ms,
                           b.release_ms, b.makeup_db});
  p.agc_activo = c.agc_activo;
  p.agc_objetivo = c.agc_objetivo;
  p.agc_max = c.agc_max;
  p.agc_min = c.agc_min;
  p.agc_recuperacion = c.agc_recuperacion;
  p.agc_gate = c.agc_gate;
  p.comp_activo = c.comp_activo;
  p.comp_threshold_db = c.comp_threshold_db;
  p.comp_ratio = c.comp_ratio;
  p.comp_attack_ms = c.comp_attack_ms;
  p.comp_release_ms = c.comp_release_ms;
  p.comp_makeup_db = c.comp_makeup_db;
  p.limiter_activo = c.limiter_activo;
  p.limiter_ceiling_db = c.limiter_ceiling_db;
  p.limiter_release_ms = c.limiter_release_ms;
  p.hpf_activo = c.hpf_activo;
  p.hpf_hz = c.hpf_hz;
  p.exciter_activo = c.exciter_activo;
  p.exciter_amount = c.exciter_amount;
  p.exciter_freq_hz = c.exciter_freq_hz;
  p.stereo_activo = c.stereo_activo;
  p.stereo_width = c.stereo_width;
  p.mono_bass_activo = c.mono_bass_activo;
  p.mono_bass_hz = c.mono_bass_hz;
  return p;
}

// Relies on the other processors being off by default; one that started on would have to be
// cleared here too.
inline ConfigDsp todo_apagado() {
  ConfigDsp c;
  c.limiter_activo = false;
  return c;
}

// A refused configuration throws, so a test can't go on with the previous settings unnoticed.
inline void fijar_dsp(EstadoAudio& e, const ConfigDsp& c) {
  if (!configurar_dsp(*e.dsp, *e.dsp_version, pedido_de(c)).ok()) throw std::logic_error("dsp");
}

inline std::unique_ptr<FuenteConDsp> etapa_dsp(EstadoAudio& e, std::vector<float> muestras,
                                               std::uint16_t canales, std::uint32_t fs = 44100) {
  auto eq = std::make_unique<FuenteConEq>(
      std::make_unique<FuenteMemoria>(std::move(muestras), canales, fs), e.eq, e.eq_version);
  return std::make_unique<FuenteConDsp>(std::move(eq), e.dsp, e.dsp_version, e.medidas);
}

}  // namespace corvalo::prueba
