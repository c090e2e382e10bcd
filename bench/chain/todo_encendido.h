#pragma once
// The MASTER settings with everything on, as the chain's benchmarks run it: the 30-band
// equaliser with a spread of gains, every processor, the multiband and the spectrum at the
// processor's output.
#include <vector>

#include "chain/ajustes_y_medidas.h"
#include "engine/estado_audio.h"

namespace corvalo::banco {

// The equaliser's gain of band k in todo_encendido (for graphs that mirror it).
inline float ganancia_todo_encendido(int k) { return float((k * 5) % 13) - 6.0f + 0.5f; }

// The processor's settings of todo_encendido, as the command takes them.
inline PedidoDsp pedido_todo_encendido() {
  PedidoDsp p;
  p.mb_activo = true;
  for (int k = 0; k < 5; ++k) p.mb_bandas.push_back({1, -24, 3, 10, 150, 1});
  p.agc_activo = true;
  p.agc_objetivo = -18;
  p.agc_max = 6;
  p.agc_min = -12;
  p.agc_recuperacion = 3000;
  p.agc_gate = -45;
  p.comp_activo = true;
  p.comp_threshold_db = -20;
  p.comp_ratio = 3;
  p.comp_attack_ms = 10;
  p.comp_release_ms = 150;
  p.comp_makeup_db = 2;
  p.limiter_activo = true;
  p.limiter_ceiling_db = -1;
  p.limiter_release_ms = 80;
  p.hpf_activo = true;
  p.hpf_hz = 30;
  p.exciter_activo = true;
  p.exciter_amount = 0.2f;
  p.exciter_freq_hz = 6000;
  p.stereo_activo = true;
  p.stereo_width = 1.2f;
  p.mono_bass_activo = true;
  p.mono_bass_hz = 120;
  return p;
}

inline void todo_encendido(EstadoAudio& e) {
  std::vector<float> g(30);
  for (int k = 0; k < 30; ++k) g[k] = ganancia_todo_encendido(k);
  (void)configurar_eq(*e.eq, *e.eq_version, true, 30, -2.0f, g);
  (void)configurar_dsp(*e.dsp, *e.dsp_version, pedido_todo_encendido());
  fijar_modo_espectro(*e.medidas, 2);
}

}  // namespace corvalo::banco
