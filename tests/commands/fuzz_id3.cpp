// libFuzzer target for the ID3 reader: any bytes as a whole file, and as a tag body of each
// major version.
#include <cstddef>
#include <cstdint>
#include <span>

#include "commands/metadatos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const std::span<const std::uint8_t> bytes(datos, n);
  (void)corvalo::leer_metadatos_bytes(bytes);
  if (n > 0) {
    corvalo::MetadatosAudio m;
    corvalo::leer_cuerpo_id3v2(bytes.subspan(1), static_cast<std::uint8_t>(2 + datos[0] % 3), m);
  }
  return 0;
}
