// Commands of the signal chain: equaliser and processor settings, meters, spectrum.
#include <vector>

#include "chain/ajustes_y_medidas.h"
#include "engine/estado_audio.h"
#include "lib/tabla_comandos.h"

namespace corvalo {

namespace {

// Every argument is read before configurar_eq is called, so a bad one throws while the equaliser's
// settings are still untouched. The number of gains is not checked here; the list is passed on as
// it came.
Resultado<JsonOrdenado> audio_configurar_eq(const Argumentos& a) {
  auto estado = a.estado();
  const bool activo = a.booleano("activo");
  const std::uint8_t modo = a.u8("modo");
  const float preamp = a.f32("preampDb");
  const std::vector<float> ganancias = a.lista_f32("ganancias");
  return sin_valor(configurar_eq(*estado->eq, *estado->eq_version, activo, modo, preamp, ganancias));
}

Resultado<JsonOrdenado> audio_configurar_dsp(const Argumentos& a) {
  auto estado = a.estado();
  // Collects the whole request locally and applies it in one call. A wrong type in the very last
  // key, monoBassHz, therefore leaves the running settings as they were instead of half changed.
  // The keys are all required, even for a processor that is switched off.
  PedidoDsp p;
  p.mb_activo = a.booleano("mbActivo");
  // Each band must be exactly six numbers; how many bands there are is not checked here.
  p.mb_bandas = a.lista_seis("mbBandas");
  p.agc_activo = a.booleano("agcActivo");
  p.agc_objetivo = a.f32("agcObjetivo");
  p.agc_max = a.f32("agcMax");
  p.agc_min = a.f32("agcMin");
  p.agc_recuperacion = a.f32("agcRecuperacion");
  p.agc_gate = a.f32("agcGate");
  p.comp_activo = a.booleano("compActivo");
  p.comp_threshold_db = a.f32("compThresholdDb");
  p.comp_ratio = a.f32("compRatio");
  p.comp_attack_ms = a.f32("compAttackMs");
  p.comp_release_ms = a.f32("compReleaseMs");
  p.comp_makeup_db = a.f32("compMakeupDb");
  p.limiter_activo = a.booleano("limiterActivo");
  p.limiter_ceiling_db = a.f32("limiterCeilingDb");
  p.limiter_release_ms = a.f32("limiterReleaseMs");
  p.hpf_activo = a.booleano("hpfActivo");
  p.hpf_hz = a.f32("hpfHz");
  p.exciter_activo = a.booleano("exciterActivo");
  p.exciter_amount = a.f32("exciterAmount");
  p.exciter_freq_hz = a.f32("exciterFreqHz");
  p.stereo_activo = a.booleano("stereoActivo");
  p.stereo_width = a.f32("stereoWidth");
  p.mono_bass_activo = a.booleano("monoBassActivo");
  p.mono_bass_hz = a.f32("monoBassHz");
  return sin_valor(configurar_dsp(*estado->dsp, *estado->dsp_version, p));
}

Resultado<JsonOrdenado> audio_medidas_dsp(const Argumentos& a) {
  auto estado = a.estado();
  const auto valores = leer_medidas_dsp(*estado->medidas);
  return json_lista_f32(valores.data(), valores.size());
}

Resultado<JsonOrdenado> audio_espectro_modo(const Argumentos& a) {
  auto estado = a.estado();
  // Takes the full 32-bit range; no narrower check is made before the mode is stored.
  const std::uint32_t modo = a.u32("modo");
  fijar_modo_espectro(*estado->medidas, modo);
  return json_nulo();
}

Resultado<JsonOrdenado> audio_espectro(const Argumentos& a) {
  auto estado = a.estado();
  const LecturaEspectro l = leer_espectro(*estado->medidas);
  // The answer goes by position: the counter first, then the list of levels. Both come from the
  // same reading, so the counter belongs to those levels.
  auto r = JsonOrdenado::array();
  r.push_back(l.contador);
  r.push_back(json_lista_f32(l.niveles.data(), l.niveles.size()));
  return r;
}

}  // namespace

std::span<const FilaComando> filas_comandos_cadena() {
  // Built on the first call and kept until the program ends, so the returned span stays valid. The
  // text in each row is the command's name as requests give it, and a handler without a row here
  // cannot be reached through this table.
  static const std::vector<FilaComando> filas = {
      {"audio_configurar_eq", audio_configurar_eq},
      {"audio_configurar_dsp", audio_configurar_dsp},
      {"audio_medidas_dsp", audio_medidas_dsp},
      {"audio_espectro_modo", audio_espectro_modo},
      {"audio_espectro", audio_espectro},
  };
  return filas;
}

}  // namespace corvalo
