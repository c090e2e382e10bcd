#include "platform/nombres_sistema.h"

#include <cstdint>

namespace corvalo {

namespace {

constexpr std::uint32_t kPrimeraMarca = 0xEF80;
constexpr std::uint32_t kUltimaMarca = 0xEFFF;

// The length of the valid UTF-8 character at s[i] (no overlong forms, no surrogates, nothing past
// U+10FFFF), or 0; `punto` gets its code point.
std::size_t caracter_valido(std::string_view s, std::size_t i, std::uint32_t& punto) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const auto sigue = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c < 0x80) {
    punto = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF && sigue(1)) {
    punto = (c & 0x1Fu) << 6 | (b(1) & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && sigue(1) && sigue(2)) {
    punto = (c & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
    if (punto < 0x800 || (punto >= 0xD800 && punto <= 0xDFFF)) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && sigue(1) && sigue(2) && sigue(3)) {
    punto = (c & 0x07u) << 18 | (b(1) & 0x3Fu) << 12 | (b(2) & 0x3Fu) << 6 | (b(3) & 0x3Fu);
    if (punto < 0x10000 || punto > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

void marcar(std::string& texto, unsigned char byte) {
  const std::uint32_t punto = 0xEF00u + byte;
  texto += static_cast<char>(0xE0 | (punto >> 12));
  texto += static_cast<char>(0x80 | ((punto >> 6) & 0x3F));
  texto += static_cast<char>(0x80 | (punto & 0x3F));
}

}  // namespace

std::string texto_de_ruta(std::string_view bytes) {
  std::string texto;
  texto.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t punto = 0;
    const std::size_t largo = caracter_valido(bytes, i, punto);
    if (largo > 0 && !(punto >= kPrimeraMarca && punto <= kUltimaMarca)) {
      texto.append(bytes.substr(i, largo));
      i += largo;
      continue;
    }
    // An invalid byte, or a character that would read as marks: its bytes marked one by one.
    const std::size_t n = largo > 0 ? largo : 1;
    for (std::size_t k = 0; k < n; ++k) marcar(texto, static_cast<unsigned char>(bytes[i + k]));
    i += n;
  }
  return texto;
}

std::string ruta_de_texto(std::string_view texto) {
  std::string bytes;
  bytes.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size();) {
    std::uint32_t punto = 0;
    const std::size_t largo = caracter_valido(texto, i, punto);
    if (largo == 3 && punto >= kPrimeraMarca && punto <= kUltimaMarca) {
      bytes += static_cast<char>(punto - 0xEF00u);
      i += 3;
      continue;
    }
    // Anything else, a byte that is not valid UTF-8 included, stands for itself.
    bytes += texto[i];
    ++i;
  }
  return bytes;
}

}  // namespace corvalo
