#pragma once
// The media probe (FFmpeg's demuxers, no decoding): a file's default track and its packets,
// for measuring a file's duration without decoding any audio.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/medios/archivo.h"
#include "platform/resultado.h"

namespace corvalo {

// Size of the buffer the probe reads the file through.
inline constexpr int kBufferSonda = 65536;

struct BaseTiempo {
  std::uint32_t numerador = 0;
  std::uint32_t denominador = 0;
};

enum class TipoCodec { audio, otro };

struct PistaSonda {
  std::uint32_t id = 0;
  std::optional<BaseTiempo> base_tiempo;
  std::optional<TipoCodec> parametros;     // no value: the track has no codec parameters
  std::optional<std::uint64_t> cuadros;    // declared length in sample frames
  std::optional<std::uint32_t> frecuencia; // sample rate in Hz
};

struct PaqueteSonda {
  std::uint32_t pista = 0;
  std::int64_t marca = 0;      // timestamp, time-base units
  std::uint64_t duracion = 0;  // time-base units
};

struct FinFlujo {};
enum class ClaseErrorLectura {
  entrada_salida,  // the file could not be read (also a file cut short inside a packet)
  reiniciar,       // the reader asks to be reset; reading may go on
  otro,            // malformed data, an unsupported feature, an exceeded limit
};
struct ErrorLectura {
  ClaseErrorLectura clase = ClaseErrorLectura::otro;
  std::string texto;  // FFmpeg's text
};
using LecturaPaquete = std::variant<PaqueteSonda, FinFlujo, ErrorLectura>;

// A container reader over one file. Opening reads the container's header; for raw streams whose
// header holds no sample rate (mp3, ADTS) it also reads their first frames to learn it, since
// without it their packets carry neither time nor duration. Lengths that FFmpeg only estimates
// (from the bit rate) are never given as declared.
class SondaMedios {
 public:
  // Probes the file read through a 64 KiB buffer. `extension` (e.g. "mp3", any case) is a hint
  // that lets the matching container reader be tried first; the content decides in the end.
  // The error is FFmpeg's text.
  static Resultado<std::unique_ptr<SondaMedios>> abrir(ArchivoAbierto archivo,
                                                       std::optional<std::string> extension);
  virtual ~SondaMedios() = default;

  // The container's default track: its default audio track, else its first track; none when the
  // container has no track at all.
  virtual std::optional<PistaSonda> pista_por_defecto() const = 0;
  // The next packet of any track, the end of the stream, or an error.
  virtual LecturaPaquete siguiente_paquete() = 0;
};

}  // namespace corvalo
