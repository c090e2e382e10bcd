// Frame lengths announced by MPEG audio and ADTS headers.
#include <gtest/gtest.h>

#include <vector>

#include "platform/medios/cuadros_crudos.h"

using namespace corvalo;

// Gives hand-made headers to both length functions and expects the whole frame's size in bytes, or
// nullopt when the header cannot give one.
TEST(CuadrosCrudos, LargoDeCuadrosMpeg) {
  struct Caso {
    std::vector<std::uint8_t> cabecera;
    std::optional<std::size_t> largo;
    const char* que;
  };
  const Caso casos[] = {
      {{0xFF, 0xFB, 0x90, 0x00}, 417, "MPEG 1 layer III 128 kbit/s 44.1 kHz"},
      {{0xFF, 0xFB, 0x92, 0x00}, 418, "the same with padding"},
      {{0xFF, 0xFD, 0xA4, 0x00}, 576, "MPEG 1 layer II 192 kbit/s 48 kHz"},
      {{0xFF, 0xFF, 0x18, 0x00}, 48, "MPEG 1 layer I 32 kbit/s 32 kHz"},
      {{0xFF, 0xFF, 0x1A, 0x00}, 52, "layer I pads by a 4-byte slot"},
      {{0xFF, 0xF3, 0x80, 0x00}, 208, "MPEG 2 layer III 64 kbit/s 22.05 kHz"},
      {{0xFF, 0xE3, 0x18, 0x00}, 72, "MPEG 2.5 layer III 8 kbit/s 8 kHz"},
      {{0xFF, 0xFB, 0x00, 0x00}, std::nullopt, "free format has no fixed length"},
      {{0xFF, 0xFB, 0xF0, 0x00}, std::nullopt, "bit-rate index 15"},
      {{0xFF, 0xFB, 0x9C, 0x00}, std::nullopt, "sample-rate index 3"},
      {{0xFF, 0xEB, 0x90, 0x00}, std::nullopt, "reserved version"},
      {{0xFF, 0xF9, 0x90, 0x00}, std::nullopt, "reserved layer"},
      {{0xFE, 0xFB, 0x90, 0x00}, std::nullopt, "no sync"},
      {{0xFF, 0xFB, 0x90}, std::nullopt, "shorter than a header"},
  };
  for (const Caso& c : casos) EXPECT_EQ(largo_cuadro_mpeg(c.cabecera), c.largo) << c.que;
}

TEST(CuadrosCrudos, LargoDeCuadrosAdts) {
  // Frame length 371: 13 bits spread over bytes 3 to 5.
  EXPECT_EQ(largo_cuadro_adts(std::vector<std::uint8_t>{0xFF, 0xF1, 0x50, 0x80, 0x2E, 0x7F, 0xFC}), 371u);
  // All 13 bits set, the largest length: 3 * 2048 + 255 * 8 + 7 = 8191.
  EXPECT_EQ(largo_cuadro_adts(std::vector<std::uint8_t>{0xFF, 0xF1, 0x50, 0x83, 0xFF, 0xFF, 0xFC}), 8191u);
  // Both headers share the sync bits; the layer bits tell them apart, 00 in 0xF1 and 01 in 0xFB.
  EXPECT_EQ(largo_cuadro_adts(std::vector<std::uint8_t>{0xFF, 0xFB, 0x50, 0x80, 0x2E, 0x7F, 0xFC}), std::nullopt)
      << "an MPEG layer III header is no ADTS header";
  // The length bits are all present in these six bytes, but an ADTS header takes at least seven.
  EXPECT_EQ(largo_cuadro_adts(std::vector<std::uint8_t>{0xFF, 0xF1, 0x50, 0x80, 0x2E, 0x7F}), std::nullopt);
}
