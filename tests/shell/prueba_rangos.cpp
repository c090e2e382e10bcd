// Byte ranges as a media element asks for them.
#include <gtest/gtest.h>

#include "platform/ventana/rangos.h"

using namespace corvalo::ventana;

namespace {

// Runs interpretar_rango over a table of Range headers and file sizes, comparing the kind of
// answer and, for partial ones, the bounds. Both bounds are inclusive: "bytes=-100" of 1000 bytes
// gives 900 to 999. A well-formed range with nothing to serve is insatisfacible, while one that
// cannot be parsed falls back to completo, as does 18446744073709551616, one more than 64 bits can
// hold.
TEST(Rangos, Tabla) {
  constexpr auto C = TipoRango::completo;
  constexpr auto P = TipoRango::parcial;
  constexpr auto I = TipoRango::insatisfacible;
  struct Caso {
    std::optional<std::string_view> cabecera;
    std::uint64_t tamano;
    TipoRango tipo;
    std::uint64_t inicio, fin;
  } casos[] = {
      {std::nullopt, 1000, C, 0, 0},
      {"bytes=0-", 1000, P, 0, 999},
      {"bytes=0-0", 1000, P, 0, 0},
      {"bytes=10-19", 1000, P, 10, 19},
      {"bytes=990-5000", 1000, P, 990, 999},  // the end is clamped
      {"bytes=-100", 1000, P, 900, 999},
      {"bytes=-5000", 1000, P, 0, 999},
      {"bytes=999-", 1000, P, 999, 999},
      {"Bytes=5-6", 1000, P, 5, 6},
      {"bytes=1000-", 1000, I, 0, 0},
      {"bytes=5000-6000", 1000, I, 0, 0},
      {"bytes=-0", 1000, I, 0, 0},
      {"bytes=0-", 0, I, 0, 0},
      {"bytes=20-10", 1000, C, 0, 0},  // malformed ranges are ignored
      {"bytes=a-b", 1000, C, 0, 0},
      {"bytes=-", 1000, C, 0, 0},
      {"bytes=0-1,5-6", 1000, C, 0, 0},
      {"items=0-1", 1000, C, 0, 0},
      {"bytes=18446744073709551616-", 1000, C, 0, 0},
  };
  for (const auto& c : casos) {
    auto r = interpretar_rango(c.cabecera, c.tamano);
    const std::string nombre(c.cabecera.value_or("(ninguna)"));
    EXPECT_EQ(r.tipo, c.tipo) << nombre;
    // Bounds are compared for partial results only, so the zeros in the other rows promise
    // nothing.
    if (c.tipo == P) {
      EXPECT_EQ(r.rango.inicio, c.inicio) << nombre;
      EXPECT_EQ(r.rango.fin, c.fin) << nombre;
    }
  }
}

}  // namespace
