#pragma once
// The audio output layer over the PulseAudio client API: the output devices (sinks), their default
// formats, open outputs with a mixer that players attach to, and raw output streams for one
// sample format. Every open output and every raw stream has its own connection to the server and
// its own callback thread (a PulseAudio threaded main loop) that pulls samples.
//
// Threads. What talks to the server (listing, opening, starting, releasing) is called from a
// command thread or a test's own thread and waits for the server until a deadline that the caller
// gives (by default kPlazoServidor from the call); none of it runs on a callback thread. The
// callbacks run on the stream's own thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/resultado.h"

namespace corvalo {

// Sample formats that the raw streams write. Any other sink format is `no_soportado`, and
// `ConfiguracionSalida::nombre_formato` then carries PulseAudio's name for it ("s24le", "u8"...).
enum class FormatoMuestra : std::uint8_t { f32, s32, s16, no_soportado };

struct ConfiguracionSalida {
  std::uint16_t canales = 2;
  std::uint32_t frecuencia = 48000;  // Hz
  FormatoMuestra formato = FormatoMuestra::f32;
  std::string nombre_formato = "float32le";  // PulseAudio's name of the sink's format
};

// One output device as the server lists it.
struct DispositivoSalida {
  std::string id;        // "pulse:" + sink name; the same for the same sink on every listing
  std::string nombre;    // the sink's description
  std::string sumidero;  // the sink's name
  ConfiguracionSalida formato;  // the sink's sample spec (channels, rate, format)
};

// How long one command may wait for the server in all: commands run on the window's main thread,
// and a server that stops answering freezes the page that long. A command computes one deadline
// from it and gives that deadline to every call below; a call given none waits that long itself.
inline constexpr std::chrono::milliseconds kPlazoServidor{2000};

// The instant at which a caller's waits for the server end; past it, a call that still needs an
// answer from the server fails with "el servidor de sonido no respondió".
using LimiteServidor = std::chrono::steady_clock::time_point;
inline LimiteServidor limite_servidor() {
  return std::chrono::steady_clock::now() + kPlazoServidor;
}

// The output sinks in the server's order (monitor sources are sources, never listed). Connects
// for the listing: blocks until the server answers, until `limite` at the most.
Resultado<std::vector<DispositivoSalida>> listar_dispositivos_salida(
    LimiteServidor limite = limite_servidor());
// The id text of the server's default sink; no value when there is none. Blocks as the listing.
Resultado<std::optional<std::string>> id_dispositivo_predeterminado(
    LimiteServidor limite = limite_servidor());
// The device's default output format: its sink's sample spec. Any thread; asks the server
// nothing (the listing brought it).
Resultado<ConfiguracionSalida> formato_predeterminado(const DispositivoSalida& dispositivo);

class Mezclador;  // the output's mixing of its players (inside the layer)

// An open output: a stream on one sink, its mixer, its callback thread. It plays from the moment
// it opens (silence until a player is attached). Releasing it stops its sound and its thread at
// once; players still attached to it fall silent and their waits end.
class SalidaAudio {
 public:
  // Opens an output in `formato` (channels and rate; the mixer writes 32-bit floats and the
  // server converts to the sink's own format). When that fails the layer tries the device's other
  // formats: its sink's own sample spec, then stereo 48000 Hz and 44100 Hz; none opening, the
  // answer is the text of the first failure. Command thread (a load) or a test's thread: each
  // format tried connects and waits for its stream, all of them until `limite` at the most.
  static Resultado<std::shared_ptr<SalidaAudio>> abrir(const DispositivoSalida& dispositivo,
                                                       const ConfiguracionSalida& formato,
                                                       LimiteServidor limite = limite_servidor());
  // On the releasing thread (never the output's own): disconnects and waits for the callback
  // thread to end, which is at most the buffer it is filling.
  ~SalidaAudio();
  SalidaAudio(const SalidaAudio&) = delete;
  SalidaAudio& operator=(const SalidaAudio&) = delete;

  // The format the output really opened in (channels, rate; formato f32). Any thread; fixed.
  const ConfiguracionSalida& configuracion() const;
  const std::string& sumidero() const;
  // False once the stream or the connection failed (sink removed, server gone). Any thread; an
  // atomic value set on the callback thread. From then on the output can no longer play: every
  // player attached to it has ended (see Reproductor::en_cola).
  bool activa() const;
  // The failure of the stream or the connection is reported once, with the server's error
  // text: to the `aviso` set at that moment, on the output's callback thread after the stream
  // has stopped pulling (nothing of it is left to sound, so it may write to standard error); or,
  // when the output failed before any was set, at once on the calling thread to the first one
  // set. Never after the output is released. Command thread: takes the output's loop lock (waits
  // at most for the buffer being filled).
  void al_perderse(std::function<void(const std::string&)> aviso);

  // For the playback layer (see mezclador.h for who calls what on it).
  const std::shared_ptr<Mezclador>& mezclador() const { return mezclador_; }

  struct Interno;

 private:
  SalidaAudio() = default;
  std::shared_ptr<Mezclador> mezclador_;
  std::unique_ptr<Interno> interno_;
};

// Raw output streams: the data callback fills a buffer of interleaved samples of the stream's one
// format (whole frames, or a last partial frame); it runs on the stream's callback thread and must
// not allocate, wait or log. The error callback gets the server's error text, at most once; it
// runs on the same thread and the stream goes on (it falls silent if the connection is gone).
using RellenoF32 = std::function<void(std::span<float>)>;
using RellenoS32 = std::function<void(std::span<std::int32_t>)>;
using RellenoS16 = std::function<void(std::span<std::int16_t>)>;
using RellenoMuestras = std::variant<RellenoF32, RellenoS32, RellenoS16>;
using ErrorFlujo = std::function<void(const std::string&)>;

class FlujoCrudo {
 public:
  // Builds a stream on the device with the configuration's channels and rate, in the sample
  // format of the callback given, with the layer's default buffer (about 40 ms). It is built
  // silent; `iniciar` starts it. The tone test's thread: connects and waits for the stream,
  // kPlazoServidor at the most.
  static Resultado<std::unique_ptr<FlujoCrudo>> construir(const DispositivoSalida& dispositivo,
                                                          std::uint16_t canales,
                                                          std::uint32_t frecuencia,
                                                          RellenoMuestras relleno,
                                                          ErrorFlujo error);
  // Same thread: waits for the server to start the stream, kPlazoServidor at the most.
  Resultado<void> iniciar();
  // Stops its sound and its callback thread; waits for that thread to end (never call it from
  // the callbacks).
  ~FlujoCrudo();
  FlujoCrudo(const FlujoCrudo&) = delete;
  FlujoCrudo& operator=(const FlujoCrudo&) = delete;

  struct Interno;

 private:
  FlujoCrudo() = default;
  std::unique_ptr<Interno> interno_;
};

}  // namespace corvalo
