#pragma once
// Title, artist, album and year of an mp3 file, from its ID3v2 tag and then its ID3v1 tag.
// The parser works on bytes in memory and never reads outside them; the file reading around it
// never allocates more than the file holds.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/resultado.h"

namespace corvalo {

struct MetadatosAudio {
  std::optional<std::string> titulo;  // UTF-8
  std::optional<std::string> artista;
  std::optional<std::string> album;
  std::optional<std::string> anio;

  bool operator==(const MetadatosAudio&) const = default;
};

// Each byte as the character with the same code point.
std::u32string latin1_a_texto(std::span<const std::uint8_t> bytes);
// Drops U+0000 from both ends, then white space from both ends; no value when nothing is left.
std::optional<std::u32string> recortar_texto(std::u32string_view texto);
// Text as UTF-8 (the text never holds a surrogate).
std::string texto_a_utf8(std::u32string_view texto);

struct CabeceraId3v2 {
  std::uint8_t version = 0;   // 2, 3 or 4
  std::uint32_t tamano = 0;   // bytes of the body after the 10-byte header
};
// The tag header of the first 10 bytes of a file, when they hold an accepted one.
std::optional<CabeceraId3v2> leer_cabecera_id3v2(std::span<const std::uint8_t> diez);
// Fills the empty fields from the frames of a whole tag body.
void leer_cuerpo_id3v2(std::span<const std::uint8_t> cuerpo, std::uint8_t version,
                       MetadatosAudio& m);
// Fills the empty fields from a file's last 128 bytes, when they are an ID3v1 tag.
void leer_id3v1(std::span<const std::uint8_t> ultimos, MetadatosAudio& m);

// The whole reading over a file's bytes in memory (the same steps as for a file).
MetadatosAudio leer_metadatos_bytes(std::span<const std::uint8_t> archivo);

// The command: "No se pudo abrir el archivo: {}" when the file cannot be opened; four empty
// fields unless the extension is mp3 (any case).
Resultado<MetadatosAudio> obtener_metadatos_audio(const std::string& ruta);

}  // namespace corvalo
