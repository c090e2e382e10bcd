#include "platform/medios/cuadros_crudos.h"

#include <array>
#include <cstring>

namespace corvalo {

namespace {

// Bit rates in kbit/s by bit-rate index (1 to 14; 0 is free format, 15 is invalid).
constexpr std::array<std::array<std::uint16_t, 15>, 5> kTasas = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG 1, layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG 1, layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG 1, layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG 2/2.5, layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG 2/2.5, II and III
}};
constexpr std::array<std::uint32_t, 3> kFrecuenciasMpeg1 = {44100, 48000, 32000};

std::uint32_t leer_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::optional<std::size_t> largo_cuadro_mpeg(std::span<const std::uint8_t> c) {
  if (c.size() < 4 || c[0] != 0xFF || (c[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (c[1] >> 3) & 3;  // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5, 1: reserved
  const int capa = 4 - ((c[1] >> 1) & 3);  // 1, 2 or 3; 4 means the reserved value
  const int indice_tasa = c[2] >> 4;
  const int indice_frecuencia = (c[2] >> 2) & 3;
  const int relleno = (c[2] >> 1) & 1;
  if (version == 1 || capa == 4 || indice_tasa == 0 || indice_tasa == 15 || indice_frecuencia == 3)
    return std::nullopt;
  const bool mpeg1 = version == 3;
  const std::size_t tabla = mpeg1 ? static_cast<std::size_t>(capa - 1) : (capa == 1 ? 3 : 4);
  const std::uint64_t tasa = std::uint64_t{kTasas[tabla][static_cast<std::size_t>(indice_tasa)]} * 1000;
  std::uint64_t frecuencia = kFrecuenciasMpeg1[static_cast<std::size_t>(indice_frecuencia)];
  if (version == 2) frecuencia /= 2;
  if (version == 0) frecuencia /= 4;
  if (capa == 1) return static_cast<std::size_t>((12 * tasa / frecuencia + relleno) * 4);
  const std::uint64_t factor = (capa == 3 && !mpeg1) ? 72 : 144;
  return static_cast<std::size_t>(factor * tasa / frecuencia + relleno);
}

std::optional<std::size_t> largo_cuadro_adts(std::span<const std::uint8_t> c) {
  // Sync word 0xFFF and layer 0.
  if (c.size() < 7 || c[0] != 0xFF || (c[1] & 0xF6) != 0xF0) return std::nullopt;
  return (static_cast<std::size_t>(c[3] & 0x03) << 11) | (static_cast<std::size_t>(c[4]) << 3) |
         (static_cast<std::size_t>(c[5]) >> 5);
}

std::optional<std::uint32_t> bytes_declarados_wav(const ArchivoAbierto& archivo) {
  std::uint8_t cabecera[12];
  auto leido = archivo.leer_en(0, cabecera, sizeof cabecera);
  if (!leido || leido.valor() != sizeof cabecera || std::memcmp(cabecera, "RIFF", 4) != 0 ||
      std::memcmp(cabecera + 8, "WAVE", 4) != 0)
    return std::nullopt;
  // The chunks follow one another, each an id, a 32-bit size and its body padded to even.
  std::uint64_t posicion = 12;
  for (int trozos = 0; trozos < 1024; ++trozos) {
    std::uint8_t trozo[8];
    leido = archivo.leer_en(posicion, trozo, sizeof trozo);
    if (!leido || leido.valor() != sizeof trozo) return std::nullopt;
    const std::uint32_t tamano = leer_le32(trozo + 4);
    if (std::memcmp(trozo, "data", 4) == 0) return tamano;
    posicion += 8 + std::uint64_t{tamano} + (tamano & 1);
  }
  return std::nullopt;
}

}  // namespace corvalo
