#pragma once
// The page files carried in the program: each one a complete brotli stream under its request path.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resultado.h"

namespace corvalo::ventana {

struct ArchivoPagina {
  std::string_view ruta;                      // "/index.html", "/assets/index-XXXXXXXX.js"
  std::span<const std::uint8_t> comprimido;  // brotli stream
};

using TablaPaginas = std::span<const ArchivoPagina>;

// The file's bytes, decompressed. Nothing when the table has no such path.
std::optional<Resultado<std::vector<std::uint8_t>>> leer_pagina(TablaPaginas tabla, std::string_view ruta);

Resultado<std::vector<std::uint8_t>> descomprimir_brotli(std::span<const std::uint8_t> comprimido);

// The content type the page files are served with, by extension.
std::string tipo_contenido(std::string_view ruta);

}  // namespace corvalo::ventana
