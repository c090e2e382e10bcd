// Commands of the playback engine: load, transport, status, fade-out, output and file tests.
#include <vector>

#include "engine/cargar.h"
#include "engine/estado_audio.h"
#include "engine/fade_master.h"
#include "engine/escucha_archivo.h"
#include "engine/tono_salida.h"
#include "engine/transporte.h"
#include "lib/tabla_comandos.h"

namespace corvalo {

namespace {

// The arguments are read in full before the load begins, so a bad volume, the last one, leaves the
// slot's current track alone. The strings are moved on because nothing here uses them afterwards.
Resultado<JsonOrdenado> audio_cargar_reproducir(const Argumentos& a) {
  auto estado = a.estado();
  std::string reproductor = a.texto("reproductor");
  std::string ruta = a.texto("ruta");
  std::string dispositivo_id = a.texto("dispositivoId");
  const float volumen = a.f32("volumen");
  auto r = cargar_y_reproducir(*estado, std::move(reproductor), std::move(ruta),
                               std::move(dispositivo_id), volumen);
  if (!r) return fallo(r.error());
  return json_f64(r.valor());
}

Resultado<JsonOrdenado> audio_play_pause(const Argumentos& a) {
  auto estado = a.estado();
  const std::string reproductor = a.texto("reproductor");
  auto r = play_pause(*estado, reproductor);
  if (!r) return fallo(r.error());
  // True means that the slot plays after the call, not that it was playing before.
  return JsonOrdenado(r.valor());
}

Resultado<JsonOrdenado> audio_detener(const Argumentos& a) {
  auto estado = a.estado();
  const std::string reproductor = a.texto("reproductor");
  return sin_valor(detener(*estado, reproductor));
}

Resultado<JsonOrdenado> audio_seek(const Argumentos& a) {
  auto estado = a.estado();
  const std::string reproductor = a.texto("reproductor");
  // Read as a double: near one hour a float moves in steps of about 0.00024 s, too coarse for a
  // position kept in nanoseconds.
  const double segundos = a.f64("segundos");
  return sin_valor(buscar(*estado, reproductor, segundos));
}

Resultado<JsonOrdenado> audio_volumen(const Argumentos& a) {
  auto estado = a.estado();
  const std::string reproductor = a.texto("reproductor");
  // Out-of-range levels are not refused here: 1.5 reaches poner_volumen and is clamped there to 1.
  const float volumen = a.f32("volumen");
  return sin_valor(poner_volumen(*estado, reproductor, volumen));
}

Resultado<JsonOrdenado> audio_estado(const Argumentos& a) {
  auto estado = a.estado();
  const std::string reproductor = a.texto("reproductor");
  // One call reads all the fields under one lock, so they describe the same moment.
  auto r = leer_estado(*estado, reproductor);
  if (!r) return fallo(r.error());
  const EstadoReproduccion& e = r.valor();
  // The keys are what the caller reads, and they mix no renaming: each equals its field's name. An
  // empty slot still answers with every key present.
  JsonOrdenado j = JsonOrdenado::object();
  j["cargado"] = e.cargado;
  j["reproduciendo"] = e.reproduciendo;
  j["pausado"] = e.pausado;
  j["finalizado"] = e.finalizado;
  j["posicion"] = json_f64(e.posicion);
  j["duracion"] = json_f64(e.duracion);
  j["ruta"] = json_texto_opcional(e.ruta);
  j["dispositivo_id"] = json_texto_opcional(e.dispositivo_id);
  j["salida_perdida"] = e.salida_perdida;
  return j;
}

Resultado<JsonOrdenado> audio_nivel_master(const Argumentos& a) {
  auto estado = a.estado();
  // This empties the peaks, so each answer covers only the time since the previous one, whoever
  // asked for it.
  auto r = leer_nivel_master(*estado);
  if (!r) return fallo(r.error());
  JsonOrdenado j = JsonOrdenado::object();
  j["left"] = json_f32(r.valor().left);
  j["right"] = json_f32(r.valor().right);
  return j;
}

Resultado<JsonOrdenado> audio_fade_out_master(const Argumentos& a) {
  auto estado = a.estado();
  const float segundos = a.f32("segundos");
  return sin_valor(fade_out_master(*estado, segundos));
}

// Needs no engine state, so it works even when none is registered. Its name is shorter than the
// command's on purpose of lookup: a handler called probar_salida_audio in this namespace would
// hide the engine function called below.
Resultado<JsonOrdenado> probar_salida(const Argumentos& a) {
  std::string dispositivo_id = a.texto("dispositivoId");
  // A missing or null frequency gives 440 Hz, but a text such as "440" is refused.
  const float frecuencia = a.f32_opcional("frecuencia", 440.0f);
  auto r = probar_salida_audio(std::move(dispositivo_id), frecuencia);
  if (!r) return fallo(r.error());
  // Success means that the test thread started, not that the tone was heard.
  return JsonOrdenado(r.valor());
}

// Both arguments are required here, and the engine state is not asked for either.
Resultado<JsonOrdenado> probar_archivo(const Argumentos& a) {
  const std::string dispositivo_id = a.texto("dispositivoId");
  const std::string ruta = a.texto("ruta");
  auto r = probar_archivo_audio(dispositivo_id, ruta);
  if (!r) return fallo(r.error());
  return JsonOrdenado(r.valor());
}

}  // namespace

std::span<const FilaComando> filas_comandos_motor() {
  // Built once, on the first call, and never changed, so the span returned stays valid. Renaming a
  // row's text changes the command that callers must send; renaming a handler does not.
  static const std::vector<FilaComando> filas = {
      {"audio_cargar_reproducir", audio_cargar_reproducir},
      {"audio_play_pause", audio_play_pause},
      {"audio_detener", audio_detener},
      {"audio_seek", audio_seek},
      {"audio_volumen", audio_volumen},
      {"audio_estado", audio_estado},
      {"audio_nivel_master", audio_nivel_master},
      {"audio_fade_out_master", audio_fade_out_master},
      {"probar_salida_audio", probar_salida},
      {"probar_archivo_audio", probar_archivo},
  };
  return filas;
}

}  // namespace corvalo
