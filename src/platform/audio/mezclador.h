#pragma once
// Inside the layer: an output's mixing of its players. The output's callback thread fills each
// buffer through `rellenar`; players join and leave under `cerrojo`, which the callback thread only
// tries (when a player is joining or leaving at that moment the buffer is silence).
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace corvalo {

class NucleoReproductor;

// Output frames mixed per pass; a larger buffer is filled in several passes.
inline constexpr std::size_t kCuadrosPorPasada = 1024;
inline constexpr std::size_t kMaxReproductoresPorSalida = 16;

class Mezclador {
 public:
  Mezclador(std::uint16_t canales, std::uint32_t frecuencia);

  // Output thread: fills `cuadros` frames of interleaved floats. Only tries the lock (silence
  // when a player is joining or leaving); pulls every attached player's sources, which for a
  // decoder reads the file.
  void rellenar(float* destino, std::size_t cuadros);

  // Command threads (a player built or released). `unir` fails (answers false) when the mixer is
  // full. Both take the lock: they wait at most for the buffer the output thread is filling.
  bool unir(NucleoReproductor* nucleo);
  void separar(NucleoReproductor* nucleo);

  // Any thread; fixed when the mixer is built.
  std::uint16_t canales() const { return canales_; }
  std::uint32_t frecuencia() const { return frecuencia_; }

  // Kept by the output, read by the players' waits on any thread (atomic values): a buffer was
  // filled (progress; the output thread), the stream failed (the output's callback thread), the
  // output was released (the releasing thread).
  std::atomic<std::uint64_t> pasadas{0};
  std::atomic<bool> fallida{false};
  std::atomic<bool> cerrada{false};
  // Server-side latency the output asked for, in ns (how long buffered sound takes to be heard);
  // written once by the thread that opens the output.
  std::atomic<std::int64_t> latencia_ns{0};

  // Guards the list of players; see rellenar, unir and separar.
  std::mutex cerrojo;

 private:
  const std::uint16_t canales_;
  const std::uint32_t frecuencia_;
  std::array<NucleoReproductor*, kMaxReproductoresPorSalida> nucleos_{};
  std::vector<float> parcial_;
};

// Defined with the player: adds up to `cuadros` frames of the player's sound, in the mixer's
// format, into `mezcla`, using `parcial` (kCuadrosPorPasada frames) as scratch.
void sumar_reproductor(NucleoReproductor& nucleo, float* mezcla, float* parcial,
                       std::size_t cuadros);

}  // namespace corvalo
