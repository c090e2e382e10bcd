#pragma once
// Meters shared between the MASTER chain (writer, on the output's callback thread) and the meter
// commands (readers). No lock: every field is an independent 32-bit atomic cell; float fields hold
// the bits of a 32-bit float. All cells start at zero.
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>

namespace corvalo {

// A 32-bit cell holding the bits of a 32-bit float.
using CeldaF32 = std::atomic<std::uint32_t>;

inline constexpr std::size_t kBandasEspectro = 31;

struct MedidasCompartidas {
  std::atomic<std::uint32_t> modo_espectro{0};  // 0 off, 1 processor input, 2 processor output
  std::array<CeldaF32, kBandasEspectro> espectro{};  // dB, -120..0, band 0 lowest
  std::atomic<std::uint32_t> contador_espectro{0};   // completed transforms, wraps
  std::array<CeldaF32, 5> ganancia_mb_db{};
  CeldaF32 pico_entrada{0};  // linear, 0..1, emptied by each reading
  CeldaF32 pico_salida{0};
  CeldaF32 ganancia_agc_db{0};
  CeldaF32 reduccion_comp_db{0};
  CeldaF32 ganancia_limiter_db{0};
};

inline float cargar_f32(const CeldaF32& c) { return std::bit_cast<float>(c.load()); }
inline void guardar_f32(CeldaF32& c, float v) { c.store(std::bit_cast<std::uint32_t>(v)); }

// Raises the cell to m when m is larger than what it holds (a non-negative float, so that its
// bits order like the values). A raise that lands after a reader emptied the cell belongs to
// the next reading.
inline void elevar_maximo(CeldaF32& c, float m) {
  std::uint32_t visto = c.load(std::memory_order_relaxed);
  while (!(std::bit_cast<float>(visto) >= m)) {
    if (c.compare_exchange_weak(visto, std::bit_cast<std::uint32_t>(m), std::memory_order_relaxed))
      return;
  }
}

}  // namespace corvalo
