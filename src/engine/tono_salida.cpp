/*
 * Plays a short sine tone on a chosen output device to test it. A request first takes a place from
 * TurnoPrueba, then starts a detached thread and answers at once. That thread finds the device,
 * reads its default format, builds a generator to match and opens a raw stream whose callback
 * pulls the samples. Filling goes through one template that advances the phase once per frame and
 * converts the value to the stream's sample type. The callback owns its own copy of the generator,
 * so no lock guards the phase.
 */
#include "engine/tono_salida.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

#include "engine/preparacion.h"
#include "engine/turno_prueba.h"
#include "platform/audio/salida_audio.h"

namespace corvalo {

namespace {

// The value of the next frame, then the phase moves on (wrapping by 2π at most once). A phase
// that is not finite (a step that overflowed, from a frequency beyond the float range) has no
// sine: the frame is silence, so that no format, the float one included, gets a NaN.
inline float siguiente_valor(GeneradorTono& g) {
  const float seno = std::sin(g.fase);
  const float v = std::isnan(seno) ? 0.0f : seno * kAmplitudTono;
  g.fase = g.fase + g.incremento;
  // The negated test also catches a NaN phase, which stays NaN after the subtraction.
  if (!(g.fase < kDosPi)) g.fase = g.fase - kDosPi;
  return v;
}

inline std::int32_t muestra_s32(float v) {
  const float x = v * 2147483648.0f;
  if (std::isnan(x)) return 0;
  // A float cannot hold 2147483647, so the bound is 2^31 itself: a value of 1.0 lands exactly
  // there, and casting it would be undefined. The tone's peak of 0.18 gives 386547072, well
  // inside.
  if (x >= 2147483648.0f) return 2147483647;
  if (x <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<std::int32_t>(x);
}

inline std::int16_t muestra_s16(float v) {
  const float x = v * 32767.0f;
  // Must come before the clamp, which lets a NaN through to an undefined cast. The cast truncates:
  // the peak 0.18 gives about 5898.06, stored as 5898.
  if (std::isnan(x)) return 0;
  return static_cast<std::int16_t>(std::clamp(x, -32768.0f, 32767.0f));
}

template <class T, class Convertir>
void rellenar(GeneradorTono& g, std::span<T> buffer, Convertir convertir) {
  // At least 1, because a step of zero would never leave the loop.
  const std::size_t canales = std::max<std::uint32_t>(g.canales, 1);
  for (std::size_t i = 0; i < buffer.size(); i += canales) {
    const T s = convertir(siguiente_valor(g));
    // Five samples on two channels make frames at 0, 2 and 4; this bound cuts the last one to a
    // single sample.
    const std::size_t fin = std::min(buffer.size(), i + canales);
    for (std::size_t j = i; j < fin; ++j) buffer[j] = s;
  }
}

void error_flujo_tono(const std::string& texto) {
  std::fprintf(stderr, "Error en stream de prueba: %s\n", texto.c_str());
}

// The test's place is given back when the thread ends, after its stream is gone.
void hilo_tono_salida(TurnoPrueba, std::string dispositivo_id, float frecuencia) {
  // Blocks until the tone is over. Nobody joins this thread, so a failure can only be printed.
  auto r = tocar_tono_salida(dispositivo_id, frecuencia);
  if (!r)
    std::fprintf(stderr, "Error probando salida %s: %s\n", dispositivo_id.c_str(),
                 r.error().c_str());
}

}  // namespace

GeneradorTono crear_generador_tono(float frecuencia, std::uint16_t canales,
                                   std::uint32_t frecuencia_muestreo) {
  GeneradorTono g;
  g.canales = std::max<std::uint16_t>(canales, 1);
  // A rate of zero counts as 1 to avoid dividing by zero. 440 Hz at 48000 frames per second gives
  // a step of about 0.0576 radians, one cycle in about 109 frames.
  g.incremento = (frecuencia * kDosPi) / static_cast<float>(std::max<std::uint32_t>(frecuencia_muestreo, 1));
  return g;
}

void rellenar_tono(GeneradorTono& g, std::span<float> buffer) {
  rellenar(g, buffer, [](float v) { return v; });
}
void rellenar_tono(GeneradorTono& g, std::span<std::int32_t> buffer) {
  rellenar(g, buffer, muestra_s32);
}
void rellenar_tono(GeneradorTono& g, std::span<std::int16_t> buffer) {
  rellenar(g, buffer, muestra_s16);
}

Resultado<void> tocar_tono_salida(const std::string& dispositivo_id, float frecuencia) {
  auto dispositivo = buscar_dispositivo(dispositivo_id);
  if (!dispositivo) return fallo(dispositivo.error());

  auto config = formato_predeterminado(dispositivo.valor());
  if (!config)
    return fallo("No se pudo obtener la configuración del dispositivo: " + config.error());
  const ConfiguracionSalida& c = config.valor();

  GeneradorTono g = crear_generador_tono(frecuencia, c.canales, c.frecuencia);
  // The callback type put in here also tells the stream which sample type to use. Each lambda is
  // mutable so that its generator's phase carries over from one buffer to the next without a jump.
  RellenoMuestras relleno;
  switch (c.formato) {
    case FormatoMuestra::f32:
      relleno = RellenoF32([g](std::span<float> b) mutable { rellenar_tono(g, b); });
      break;
    case FormatoMuestra::s32:
      relleno = RellenoS32([g](std::span<std::int32_t> b) mutable { rellenar_tono(g, b); });
      break;
    case FormatoMuestra::s16:
      relleno = RellenoS16([g](std::span<std::int16_t> b) mutable { rellenar_tono(g, b); });
      break;
    default:
      return fallo("Formato de muestra todavía no soportado para la prueba: " + c.nombre_formato);
  }

  auto flujo = FlujoCrudo::construir(dispositivo.valor(), c.canales, c.frecuencia,
                                     std::move(relleno), error_flujo_tono);
  if (!flujo) return fallo("No se pudo abrir la salida seleccionada: " + flujo.error());
  if (auto r = flujo.valor()->iniciar(); !r)
    return fallo("No se pudo iniciar la salida seleccionada: " + r.error());

  // The stream's callback makes the sound while this thread sleeps; returning earlier would cut
  // the tone short.
  std::this_thread::sleep_for(std::chrono::seconds(1) + std::chrono::nanoseconds(200'000'000));
  flujo.valor().reset();  // the tone ends with the stream
  return {};
}

Resultado<std::string> probar_salida_audio(std::string dispositivo_id, float frecuencia) {
  // Refused before it connects to anything when too many tests run already.
  std::optional<TurnoPrueba> turno = TurnoPrueba::tomar();
  if (!turno)
    return fallo("No se pudo iniciar la prueba de audio: " + TurnoPrueba::texto_sin_turno());
  try {
    // The place moves into the new thread's arguments. If the thread cannot start, those arguments
    // are destroyed and the place returns to the count; the moved-from value here gives nothing
    // back.
    std::thread(hilo_tono_salida, std::move(*turno), std::move(dispositivo_id), frecuencia).detach();
  } catch (const std::system_error& e) {
    return fallo(std::string("No se pudo iniciar la prueba de audio: ") + e.what());
  }
  // Says only that the thread started: a missing device or an unsupported format shows up later,
  // on standard error.
  return std::string("Prueba de audio iniciada");
}

}  // namespace corvalo
