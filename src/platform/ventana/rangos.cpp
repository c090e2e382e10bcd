/*
 * Turns a Range header and a content size into the whole content, one inclusive byte span, or an
 * unsatisfiable answer; a missing or malformed header means the whole content.
 */
#include "platform/ventana/rangos.h"

#include <cctype>
#include <charconv>
#include <string>

namespace corvalo::ventana {

namespace {

std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> numero(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The digits must fill the text: "12x", "+5" and values beyond 64 bits are refused.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

RangoPedido interpretar_rango(std::optional<std::string_view> cabecera, std::uint64_t tamano) {
  RangoPedido completo;
  if (!cabecera) return completo;
  std::string_view s = recortar(*cabecera);
  constexpr std::string_view prefijo = "bytes=";
  if (s.size() < prefijo.size()) return completo;
  for (std::size_t i = 0; i < prefijo.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefijo[i]) return completo;
  s = recortar(s.substr(prefijo.size()));
  if (s.find(',') != std::string_view::npos) return completo;  // several ranges: send it all
  auto guion = s.find('-');
  if (guion == std::string_view::npos) return completo;
  auto a = recortar(s.substr(0, guion)), b = recortar(s.substr(guion + 1));

  if (a.empty()) {  // the last n bytes
    auto n = numero(b);
    if (!n) return completo;
    // Also keeps `tamano - 1` below from wrapping.
    if (*n == 0 || tamano == 0) return {TipoRango::insatisfacible, {}};
    // Of 1000 bytes, "-200" gives 800 to 999 and "-5000" gives 0 to 999.
    std::uint64_t largo = *n < tamano ? *n : tamano;
    return {TipoRango::parcial, {tamano - largo, tamano - 1}};
  }
  auto inicio = numero(a);
  if (!inicio) return completo;
  std::uint64_t fin = tamano == 0 ? 0 : tamano - 1;
  if (!b.empty()) {
    auto f = numero(b);
    if (!f || *f < *inicio) return completo;
    // An end past the content is cut: "900-5000" of 1000 gives 900 to 999.
    if (*f < fin) fin = *f;
  }
  // Empty content always ends here, since any start is at least 0.
  if (*inicio >= tamano) return {TipoRango::insatisfacible, {}};
  return {TipoRango::parcial, {*inicio, fin}};
}

}  // namespace corvalo::ventana
