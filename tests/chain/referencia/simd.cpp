// Frozen copy of the MASTER chain's code as it stood before its speed work, in its own namespace:
// the bit-exactness test compares the chain against it. Not to be changed.
#include "referencia/simd.h"

#include <atomic>

namespace corvalo::referencia {

namespace {
// A plain check at start-up rather than a loader-time resolver, which sanitizers dislike.
bool detectar_avx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}
const bool kTieneAvx = detectar_avx();
std::atomic<bool> permitido{true};
}  // namespace

bool usar_avx() { return kTieneAvx && permitido.load(std::memory_order_relaxed); }
void permitir_avx(bool si) { permitido.store(si, std::memory_order_relaxed); }

}  // namespace corvalo::referencia
