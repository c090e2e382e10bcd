#pragma once
// Test helper shared by every area's tests: record what a sink of the test server plays (its
// monitor source) and measure it; plus a sine source to play.
//
//   auto g = corvalo::prueba::Grabacion::iniciar("corvalo_prueba_s16");   // stereo float, sink's rate
//   ... play something ...
//   std::vector<float> m = g->detener();
//   double hz = corvalo::prueba::frecuencia_dominante(m, 2, 0, g->frecuencia());
//
// Link the target `corvalo_prueba_audio` and give the test the fixture (${CORVALO_CON_SERVIDOR_AUDIO}).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "../espera.h"
#include "platform/fuente.h"

namespace corvalo::prueba {

using Reloj = std::chrono::steady_clock;

// Sink names of the test server (tests/audio/servidor_prueba.sh).
inline constexpr const char* kSumideroS16 = "corvalo_prueba_s16";  // s16le 44100 Hz, default
inline constexpr const char* kSumideroF32 = "corvalo_prueba_f32";  // float32le 48000 Hz
inline constexpr const char* kSumideroS24 = "corvalo_prueba_s24";  // s24le 48000 Hz

// The sink's current sample rate (0 when it is not there).
std::uint32_t frecuencia_sumidero(const std::string& sumidero);

class Grabacion {
 public:
  // Starts recording the monitor of `sumidero` as interleaved 32-bit floats, by default at the
  // sink's own rate: a stream at another rate could make the server switch an idle sink to that
  // rate. Answers once the monitor delivers samples. Returns null (and writes why to standard error) when the server cannot be reached.
  static std::unique_ptr<Grabacion> iniciar(const std::string& sumidero,
                                            std::uint32_t frecuencia = 0,
                                            std::uint16_t canales = 2);
  ~Grabacion();
  Grabacion(const Grabacion&) = delete;
  Grabacion& operator=(const Grabacion&) = delete;

  // Stops and answers everything recorded.
  std::vector<float> detener();
  // A copy of what was recorded so far.
  std::vector<float> muestras() const;
  std::size_t cuadros() const;
  // Waits until at least `n` frames have been recorded (false at the deadline).
  bool esperar_cuadros(std::size_t n, std::chrono::milliseconds plazo) const;

  std::uint32_t frecuencia() const { return frecuencia_; }
  std::uint16_t canales() const { return canales_; }

  // The recorded frame that the sink played at the instant `t` (estimated from the arrival
  // times of the recorded chunks; a few ms early or late). Negative before the recording.
  double cuadro_en(Reloj::time_point t) const;

 private:
  Grabacion() = default;
  void bucle();

  std::uint32_t frecuencia_ = 48000;
  std::uint16_t canales_ = 2;
  void* simple_ = nullptr;  // pa_simple
  std::atomic<bool> seguir_{true};
  std::thread hilo_;
  mutable std::mutex cerrojo_;
  std::vector<float> datos_;
  // The smallest (arrival time - frames recorded / rate) seen: the instant of frame 0.
  std::optional<Reloj::time_point> origen_;
};

// Records `duracion` of what the sink plays, stereo at `frecuencia`, timed by the sink's own clock
// (frames recorded, not the test's sleep); empty when the recording fails or does not deliver
// within `duracion` plus ten seconds.
std::vector<float> grabar(const std::string& sumidero, std::chrono::milliseconds duracion,
                          std::uint32_t frecuencia = 48000);

// Measures on interleaved samples. `canal` < 0 takes every channel.
double nivel_rms_db(std::span<const float> m, std::uint16_t canales, int canal = -1);
double pico_db(std::span<const float> m, std::uint16_t canales, int canal = -1);
// The frequency with the most energy (FFT with a Hann window, peak interpolated), in Hz.
double frecuencia_dominante(std::span<const float> m, std::uint16_t canales, int canal,
                            std::uint32_t frecuencia_muestreo);
// Level of one frequency (Goertzel), in dB relative to a full-scale sine.
double nivel_frecuencia_db(std::span<const float> m, std::uint16_t canales, int canal,
                           std::uint32_t frecuencia_muestreo, double hz);
// True when no sample exceeds `umbral_db`.
bool es_silencio(std::span<const float> m, double umbral_db = -60.0);
// The first frame (from `desde`) with a sample above `umbral_db`.
std::optional<std::size_t> primer_cuadro_sonoro(std::span<const float> m, std::uint16_t canales,
                                                double umbral_db = -40.0, std::size_t desde = 0);
// The first frame (from `desde`) from which `ventana` frames in a row stay at or below
// `umbral_db`.
std::optional<std::size_t> primer_cuadro_silencioso(std::span<const float> m,
                                                    std::uint16_t canales, std::size_t ventana,
                                                    double umbral_db = -60.0,
                                                    std::size_t desde = 0);
// RMS level of every channel together, per window of `ventana_s` seconds, in dB.
std::vector<double> niveles_por_ventana(std::span<const float> m, std::uint16_t canales,
                                        std::uint32_t frecuencia_muestreo, double ventana_s);
// Frames [desde, desde + cuadros) of interleaved samples (clipped to what is there).
std::span<const float> tramo(std::span<const float> m, std::uint16_t canales, std::size_t desde,
                             std::size_t cuadros);

// A sine source for the playback layer: the same value on every channel, `amplitud` of full
// scale, endless or `duracion_s` long. Counts the samples taken from it; seeks move its phase.
class FuenteSeno final : public Fuente {
 public:
  FuenteSeno(double hz, float amplitud, std::uint16_t canales, std::uint32_t frecuencia,
             std::optional<double> duracion_s = std::nullopt);
  std::optional<float> siguiente_muestra() override;
  std::optional<std::size_t> largo_tramo_actual() const override { return std::nullopt; }
  std::uint16_t canales() const override { return canales_; }
  std::uint32_t frecuencia_muestreo() const override { return frecuencia_; }
  std::optional<double> duracion_total() const override { return duracion_s_; }
  Resultado<void> buscar_posicion(double segundos) override;

  // Shared with the test thread: samples taken, seeks done, the last seek's target.
  std::shared_ptr<std::atomic<std::uint64_t>> tomadas =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<int>> busquedas = std::make_shared<std::atomic<int>>(0);
  // When set, every seek fails with this text.
  std::optional<std::string> error_busqueda;

 private:
  double hz_;
  float amplitud_;
  std::uint16_t canales_;
  std::uint32_t frecuencia_;
  std::optional<double> duracion_s_;
  std::uint64_t cuadro_ = 0;
  std::uint16_t canal_ = 0;
};

}  // namespace corvalo::prueba
