/*
 * Carries settings from the commands to the audio chain and measurements back. The two configuring
 * functions check a request, write it with its values limited to their ranges under a write lock,
 * and then raise a version counter that tells readers something changed. The measurements travel
 * the other way through atomic cells, without a lock. A refused request leaves both the settings
 * and the counter as they were.
 */
#include "chain/ajustes_y_medidas.h"

#include <cmath>
#include <string>

namespace corvalo {

Resultado<void> configurar_eq(CerrojoEq& eq, ContadorVersion& version, bool activo,
                              std::uint8_t modo, float preamp_db,
                              const std::vector<float>& ganancias) {
  if (modo != 10 && modo != 30) return fallo(kTextoModoEq);
  // The count must match the mode exactly: 30 gains sent with mode 10 are refused, not cut short.
  if (ganancias.size() != modo)
    return fallo("El EQ de " + std::to_string(modo) + " bandas recibió " +
                 std::to_string(ganancias.size()) + " valores");
  {
    // The lock lasts until the end of this block, and a broken one is reported before anything is
    // written.
    auto escritura = eq.escribir();
    if (escritura.roto()) return fallo(kTextoBloqueoEq);
    ConfigEq& c = *escritura;
    c.activo = activo;
    c.modo = modo;
    c.preamp_db = limitar(preamp_db, -12.0f, 12.0f);
    // Only the chosen mode's gains are overwritten; those of the other mode keep their last
    // values.
    float* destino = modo == 30 ? c.ganancias_30.data() : c.ganancias_10.data();
    for (std::size_t k = 0; k < modo; ++k) destino[k] = limitar(ganancias[k], -12.0f, 12.0f);
  }
  // Raised only after the settings are written and the lock released, so whoever sees the new
  // number can already read the new values.
  version.fetch_add(1);
  return {};
}

Resultado<void> configurar_dsp(CerrojoDsp& dsp, ContadorVersion& version, const PedidoDsp& p) {
  {
    auto escritura = dsp.escribir();
    if (escritura.roto()) return fallo(kTextoBloqueoDsp);
    // All the bands are checked before the first assignment, so a bad value in the last one cannot
    // leave the settings half changed.
    if (p.mb_bandas.size() != kBandasMultibanda) return fallo(kTextoMultibanda);
    for (const auto& banda : p.mb_bandas)
      for (float v : banda)
        if (!std::isfinite(v)) return fallo(kTextoMultibanda);

    ConfigDsp& c = *escritura;
    c.mb_activo = p.mb_activo;
    c.agc_activo = p.agc_activo;
    c.comp_activo = p.comp_activo;
    c.limiter_activo = p.limiter_activo;
    c.hpf_activo = p.hpf_activo;
    c.exciter_activo = p.exciter_activo;
    c.stereo_activo = p.stereo_activo;
    c.mono_bass_activo = p.mono_bass_activo;

    c.agc_objetivo = limitar(p.agc_objetivo, -30.0f, -12.0f);
    // The ranges of agc_max and agc_min meet only at 0, so after limiting the minimum can never
    // exceed the maximum.
    c.agc_max = limitar(p.agc_max, 0.0f, 12.0f);
    c.agc_min = limitar(p.agc_min, -18.0f, 0.0f);
    c.agc_recuperacion = limitar(p.agc_recuperacion, 500.0f, 10000.0f);
    c.agc_gate = limitar(p.agc_gate, -65.0f, -30.0f);
    c.comp_threshold_db = limitar(p.comp_threshold_db, -60.0f, 0.0f);
    c.comp_ratio = limitar(p.comp_ratio, 1.0f, 20.0f);
    c.comp_attack_ms = limitar(p.comp_attack_ms, 0.5f, 200.0f);
    c.comp_release_ms = limitar(p.comp_release_ms, 20.0f, 2000.0f);
    c.comp_makeup_db = limitar(p.comp_makeup_db, -12.0f, 12.0f);
    c.limiter_ceiling_db = limitar(p.limiter_ceiling_db, -12.0f, 0.0f);
    c.limiter_release_ms = limitar(p.limiter_release_ms, 10.0f, 1000.0f);
    c.hpf_hz = limitar(p.hpf_hz, 15.0f, 60.0f);
    c.exciter_amount = limitar(p.exciter_amount, 0.0f, 0.5f);
    c.exciter_freq_hz = limitar(p.exciter_freq_hz, 2500.0f, 12000.0f);
    c.stereo_width = limitar(p.stereo_width, 0.0f, 1.5f);
    c.mono_bass_hz = limitar(p.mono_bass_hz, 60.0f, 250.0f);

    // Each band arrives as six floats whose order is fixed by these indices. {1, -24, 3, 10, 150,
    // 1} means on, threshold -24 dB, ratio 3, attack 10 ms, release 150 ms and makeup 1 dB.
    for (std::size_t k = 0; k < kBandasMultibanda; ++k) {
      const auto& e = p.mb_bandas[k];
      BandaMultibanda& b = c.mb_bandas[k];
      b.activo = e[0] > 0.5f;
      b.threshold_db = limitar(e[1], -48.0f, 0.0f);
      b.ratio = limitar(e[2], 1.0f, 10.0f);
      b.attack_ms = limitar(e[3], 1.0f, 100.0f);
      b.release_ms = limitar(e[4], 40.0f, 1000.0f);
      b.makeup_db = limitar(e[5], -6.0f, 6.0f);
    }
  }
  version.fetch_add(1);
  return {};
}

void fijar_modo_espectro(MedidasCompartidas& medidas, std::uint32_t modo) {
  // Anything above 2 is stored as 2, so a request for 7 gives mode 2.
  medidas.modo_espectro.store(modo < 2 ? modo : 2);
}

namespace {
float nivel_db(float pico) {
  constexpr float kPiso = 1e-6f;
  // The floor keeps the logarithm finite: a peak of 0 reads as -120 dB, while 0.5 gives about -6
  // dB.
  return 20.0f * std::log10(pico > kPiso ? pico : kPiso);
}
}  // namespace

std::array<float, 10> leer_medidas_dsp(MedidasCompartidas& m) {
  std::array<float, 10> r{};
  // Reads the peak and clears it in one atomic step, so no peak stored in between is lost. It also
  // means that a second reader would find only what came after the first one's call.
  const float entrada = std::bit_cast<float>(m.pico_entrada.exchange(0));
  r[1] = cargar_f32(m.ganancia_agc_db);
  r[2] = cargar_f32(m.reduccion_comp_db);
  r[3] = cargar_f32(m.ganancia_limiter_db);
  const float salida = std::bit_cast<float>(m.pico_salida.exchange(0));
  for (std::size_t k = 0; k < 5; ++k) r[5 + k] = cargar_f32(m.ganancia_mb_db[k]);
  r[0] = nivel_db(entrada);
  r[4] = nivel_db(salida);
  return r;
}

LecturaEspectro leer_espectro(const MedidasCompartidas& m) {
  LecturaEspectro r;
  // The counter and the levels are loaded one by one, so a reading taken during an update can mix
  // old and new values.
  r.contador = m.contador_espectro.load();
  for (std::size_t k = 0; k < kBandasEspectro; ++k) r.niveles[k] = cargar_f32(m.espectro[k]);
  return r;
}

}  // namespace corvalo
