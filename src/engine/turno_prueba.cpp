/*
 * Bounds the output tests with one atomic count, handed out as move-only places that their
 * destructor returns.
 */
#include "engine/turno_prueba.h"

#include <atomic>
#include <utility>

namespace corvalo {

namespace {

// Tests running in this process.
std::atomic<int> g_en_curso{0};

}  // namespace

std::optional<TurnoPrueba> TurnoPrueba::tomar() {
  int n = g_en_curso.load();
  // A failed exchange reloads n, so the bound is tested again: with 7 running, only one of two
  // racing callers gets in.
  do {
    if (n >= kPruebasSimultaneas) return std::nullopt;
  } while (!g_en_curso.compare_exchange_weak(n, n + 1));
  TurnoPrueba t;
  t.tomado_ = true;
  return t;
}

std::string TurnoPrueba::texto_sin_turno() {
  return "ya hay " + std::to_string(kPruebasSimultaneas) + " pruebas en curso";
}

TurnoPrueba::TurnoPrueba(TurnoPrueba&& otro) noexcept
    : tomado_(std::exchange(otro.tomado_, false)) {}

TurnoPrueba::~TurnoPrueba() { soltar(); }

void TurnoPrueba::soltar() noexcept {
  if (std::exchange(tomado_, false)) g_en_curso.fetch_sub(1);
}

}  // namespace corvalo
