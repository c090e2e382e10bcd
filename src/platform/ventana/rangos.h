#pragma once
// The byte range of an HTTP Range header, against a file of known size.
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvalo::ventana {

struct Rango {
  std::uint64_t inicio = 0;
  std::uint64_t fin = 0;  // inclusive
};

enum class TipoRango { completo, parcial, insatisfacible };

struct RangoPedido {
  TipoRango tipo = TipoRango::completo;
  Rango rango;  // for parcial
};

// "bytes=a-b", "bytes=a-" and "bytes=-n". A header that is not a single well-formed byte range is
// ignored (the whole file is sent); a well-formed range that starts past the end is unsatisfiable.
RangoPedido interpretar_rango(std::optional<std::string_view> cabecera, std::uint64_t tamano);

}  // namespace corvalo::ventana
