/*
 * Finds a page file in the table by its path, unpacks it and names its content type. leer_pagina
 * does the lookup and hands the compressed bytes to descomprimir_brotli, while tipo_contenido
 * works from the path text alone and needs no table. Nothing is cached, so each read decompresses
 * the file again.
 */
#include "platform/ventana/paginas.h"

#include <algorithm>
#include <cctype>

#include <brotli/decode.h>

namespace corvalo::ventana {

// The whole input is offered from the start, and the output is collected in 64 KiB blocks until
// the decoder stops asking for room.
Resultado<std::vector<std::uint8_t>> descomprimir_brotli(std::span<const std::uint8_t> comprimido) {
  BrotliDecoderState* estado = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!estado) return fallo("No se pudo crear el descompresor");
  std::vector<std::uint8_t> salida;
  std::uint8_t bloque[1 << 16];
  std::size_t disponible_entrada = comprimido.size();
  const std::uint8_t* siguiente_entrada = comprimido.data();
  BrotliDecoderResult r;
  do {
    std::size_t disponible_salida = sizeof bloque;
    std::uint8_t* siguiente_salida = bloque;
    r = BrotliDecoderDecompressStream(estado, &disponible_entrada, &siguiente_entrada,
                                      &disponible_salida, &siguiente_salida, nullptr);
    // The decoder has moved siguiente_salida just past the last byte it wrote, so a partly filled
    // block adds only its real bytes.
    salida.insert(salida.end(), bloque, siguiente_salida);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // A stream cut short ends asking for more input, and bytes left over after the end also count as
  // damage.
  const bool completo = r == BROTLI_DECODER_RESULT_SUCCESS && disponible_entrada == 0;
  BrotliDecoderDestroyInstance(estado);
  if (!completo) return fallo("Archivo de la página dañado");
  return salida;
}

// The match is exact: "/" does not find "/index.html". An empty optional means an unknown path,
// while a failed result inside it means the file exists but could not be unpacked.
std::optional<Resultado<std::vector<std::uint8_t>>> leer_pagina(TablaPaginas tabla, std::string_view ruta) {
  auto it = std::find_if(tabla.begin(), tabla.end(), [&](const ArchivoPagina& a) { return a.ruta == ruta; });
  if (it == tabla.end()) return std::nullopt;
  return descomprimir_brotli(it->comprimido);
}

std::string tipo_contenido(std::string_view ruta) {
  auto punto = ruta.rfind('.');
  std::string ext;
  // A dot followed by a slash belongs to a folder name, so "/v1.2/leeme" has no extension, while
  // "/A.HTML" gives "html".
  if (punto != std::string_view::npos && ruta.find('/', punto) == std::string_view::npos)
    for (char c : ruta.substr(punto + 1)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::pair<std::string_view, std::string_view> tipos[] = {
      {"html", "text/html"},       {"htm", "text/html"},         {"js", "text/javascript"},
      {"mjs", "text/javascript"},  {"css", "text/css"},          {"json", "application/json"},
      {"svg", "image/svg+xml"},    {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},      {"gif", "image/gif"},         {"webp", "image/webp"},
      {"ico", "image/x-icon"},     {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},         {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},
      {"flac", "audio/flac"},      {"m4a", "audio/mp4"},         {"aac", "audio/aac"},
      {"ogg", "audio/ogg"},        {"oga", "audio/ogg"},         {"opus", "audio/ogg"},
      {"mp4", "video/mp4"},        {"webm", "video/webm"},       {"txt", "text/plain"},
      {"m3u", "audio/x-mpegurl"},  {"m3u8", "audio/x-mpegurl"},
  };
  for (const auto& [e, t] : tipos)
    if (e == ext) return std::string(t);
  // Unknown and missing extensions both end here.
  return "application/octet-stream";
}

}  // namespace corvalo::ventana
