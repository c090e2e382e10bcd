#include "lib/json_salida.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace corvalo {

JsonOrdenado json_f32(float valor) {
  if (!std::isfinite(valor)) return nullptr;
  char texto[32];
  auto [fin, ec] = std::to_chars(texto, texto + sizeof texto - 1, valor);
  *fin = '\0';
  // Any decimal of at most nine significant digits reads back through the nearest double and
  // prints again as the same digits.
  return std::strtod(texto, nullptr);
}

JsonOrdenado json_f64(double valor) {
  if (!std::isfinite(valor)) return nullptr;
  return valor;
}

JsonOrdenado json_lista_f32(const float* valores, std::size_t n) {
  auto lista = JsonOrdenado::array();
  for (std::size_t i = 0; i < n; ++i) lista.push_back(json_f32(valores[i]));
  return lista;
}

JsonOrdenado json_texto_opcional(const std::optional<std::string>& texto) {
  if (!texto) return nullptr;
  return *texto;
}

std::string escribir_json(const JsonOrdenado& valor) {
  // Texts that are not valid UTF-8 (a file name, a tag) are written with U+FFFD rather than
  // failing the whole answer.
  return valor.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvalo
