#pragma once
// Our playback layer: a player attached to an open output's mixer plays a queue of sources.
//
// The output's callback thread pulls each source one sample at a time through the player's
// controls. It reads the controls every P samples, P = max(1, floor(rate * 0.005 * channels)) of
// the source (every 5 ms of output), counting from the source's first sample: a stop ends the
// source and sets the position to 0; otherwise the position is brought up to date, the volume and
// the pause flag are taken (at the reading that ends a pause the source's al_reanudar runs, and
// the samples it dropped count as played), and a pending seek is carried out with the source's
// buscar_posicion and its result handed back. A reading that falls inside a frame (P need not be
// a multiple of the channels) leaves the seek for that frame's end: a source restarts at a
// frame's first channel, so the player's channels keep their places across every seek. Volume,
// pause and stop act after the source: while paused the player answers silence in whole frames
// and takes nothing from the source. The queue count drops by one the first time a source answers
// its end (or is stopped). The samples are then converted from the source's channels and rate to
// the output's (libswresample, prepared when the source is appended).
//
// Threads. The output's callback thread runs the sources: it never allocates in the layer, never
// logs, and takes no lock but the mixer's, which it only tries; but pulling a decoder decodes the
// file there, and a seek order is carried out there too. The decoder's bytes come from memory that
// a work-ahead reader of its own fills, so that thread waits on the drive only for bytes not read
// yet (a seek far ahead, a drive slower than the music), and then with a bound. Every member below
// says which thread calls it and whether it may block.
#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/audio/salida_audio.h"
#include "platform/fuente.h"
#include "platform/resultado.h"

namespace corvalo {

class NucleoReproductor;  // the part the output's callback thread works on (inside the layer)
class Mezclador;

// How long a seek waits for the output thread before it gives up.
inline constexpr std::chrono::milliseconds kPlazoBusqueda{2000};
// The answer of a seek, or of a wait until played, when the output stopped taking samples.
inline constexpr const char* kTextoSalidaSinRespuesta = "la salida de audio no responde";

class Reproductor {
 public:
  // A new, empty player attached to the output's mixer: not paused, volume 1, position 0.
  // Command thread (a load, the file test). Takes the mixer's lock: waits at most for the buffer
  // the output thread is filling.
  static std::shared_ptr<Reproductor> crear(const SalidaAudio& salida);
  // The same on a mixer of the caller's own: whoever calls its `rellenar` is the output thread
  // (the layer's own tests drive it sample by sample that way). A null mixer gives a silent
  // player whose waits end at once.
  static std::shared_ptr<Reproductor> crear(std::shared_ptr<Mezclador> mezclador);
  // Releasing a player stops it at once: it leaves the mixer (waiting at most for the buffer the
  // output thread is filling) and its sources are dropped on the releasing thread (the slot's
  // next load or stop, the end of the file test), which closes their files there.
  ~Reproductor();
  Reproductor(const Reproductor&) = delete;
  Reproductor& operator=(const Reproductor&) = delete;

  // Appends a source to the queue; it plays once the sources before it have ended. Fails only
  // when its converter cannot be prepared or the queue holds too many sources (8). Command
  // thread: allocates the converter and its buffers, then takes the mixer's lock (waits at most
  // for one buffer) and frees the sources already played, after the lock.
  Resultado<void> agregar(std::unique_ptr<Fuente> fuente);

  // Pause flag (set at once; the output thread takes it at its next reading). Any thread; an
  // atomic value, never blocks.
  bool pausado() const;
  void pausar(bool pausa);
  // Sets the flag to `pausa` and answers its previous value.
  bool intercambiar_pausa(bool pausa);

  // Linear volume factor, behind the player's own lock. Not clamped here. Command and fade
  // threads, which may hold a slot's lock meanwhile; the lock is held only for the store or load,
  // and the output thread never takes it (it reads the factor as an atomic value).
  float volumen() const;
  void poner_volumen(float volumen);

  // Stop flag: every queued source ends at the next reading, the position becomes 0. Any thread;
  // never blocks.
  void detener();

  // Position of the current source: brought up to date at each reading of the controls. Any
  // thread; never blocks.
  std::chrono::nanoseconds posicion() const;

  // Sources not yet ended (the empty-queue test: 0 means everything has been played or stopped).
  // An output that reported it can no longer play (its stream or connection failed: the sink
  // was removed, the server is gone) ends them all: nothing will pull them, so the count is 0
  // from then on. Any thread; never blocks.
  std::size_t en_cola() const;

  // Seek order. When the queue is empty it answers at once and nothing moves. Otherwise it waits
  // for the output thread to carry it out and answers the source's result (its error text
  // unchanged); on success the position becomes `destino`. When the output thread does not take
  // the order within kPlazoBusqueda (the output stopped pulling: sink removed, server gone) the
  // order is withdrawn and the answer is kTextoSalidaSinRespuesta. Command thread, which holds
  // the slot's lock meanwhile: blocks until the output thread has carried out the order (the
  // decoder's seek, on that thread) or for kPlazoBusqueda at the most.
  Resultado<void> buscar(std::chrono::nanoseconds destino);

  // Blocks until every queued source has been played (queue count 0) and the output has had time
  // to sound what it buffered. Ends early with kTextoSalidaSinRespuesta when the output stopped
  // taking samples for `sin_avance` (or failed, or was released). The file test's own thread:
  // blocks for as long as the sources play, looking every 5 ms; takes no lock.
  Resultado<void> esperar_hasta_terminar(
      std::chrono::milliseconds sin_avance = std::chrono::milliseconds(2000));

 private:
  Reproductor() = default;
  std::shared_ptr<NucleoReproductor> nucleo_;
};

// A source cut to its first stretch of playing time: it ends once `duracion` of frames has been
// taken from it (at the rate of the source), or earlier when the source ends. Its total duration
// is the smaller of the two; a seek is passed on to the source and moves the limit with it
// (the limit is a position in the source). Built on any thread before it is appended; from then
// on it runs on the output thread like any source.
std::unique_ptr<Fuente> limitar_duracion(std::unique_ptr<Fuente> fuente,
                                         std::chrono::nanoseconds duracion);

}  // namespace corvalo
