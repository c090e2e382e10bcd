#pragma once
// Output tone test: a 1.2 s sine tone at 0.18 of full scale on a raw stream of the device, on a
// detached thread. Its failures go to standard error only.
#include <cstdint>
#include <span>
#include <string>

#include "platform/resultado.h"

namespace corvalo {

inline constexpr float kDosPi = 6.2831855f;
inline constexpr float kAmplitudTono = 0.18f;

// The tone generator, owned by the stream's data callback.
struct GeneradorTono {
  std::uint32_t canales = 1;  // samples per frame, at least 1
  float fase = 0.0f;          // radians, of the next frame
  float incremento = 0.0f;    // phase step per frame
};

GeneradorTono crear_generador_tono(float frecuencia, std::uint16_t canales,
                                   std::uint32_t frecuencia_muestreo);

// The data callbacks: fill the whole buffer, frame by frame (a shorter last frame when the
// buffer's length is not a multiple of the channel count), the same value on every channel.
void rellenar_tono(GeneradorTono& g, std::span<float> buffer);
void rellenar_tono(GeneradorTono& g, std::span<std::int32_t> buffer);
void rellenar_tono(GeneradorTono& g, std::span<std::int16_t> buffer);

// Plays the test on the calling thread: nothing, or the failure's message.
Resultado<void> tocar_tono_salida(const std::string& dispositivo_id, float frecuencia);

// Starts the test thread; the answer does not wait for it. Refused at once, with nothing started,
// when kPruebasSimultaneas tone and file tests run already (turno_prueba.h).
Resultado<std::string> probar_salida_audio(std::string dispositivo_id, float frecuencia);

}  // namespace corvalo
