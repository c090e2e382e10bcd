#pragma once
// What the headers of raw audio streams tell about a file's frames, read without FFmpeg's help:
// the length in bytes that an MPEG audio or ADTS frame announces (so that a frame cut short by
// the end of the file can be told from a whole one), and the data length that a WAV file's
// header declares.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/medios/archivo.h"

namespace corvalo {

// The bytes of the MPEG audio frame (layers I to III, MPEG 1, 2 and 2.5) whose 4-byte header
// starts `cuadro`, header included; none when it starts with no valid header or the frame has no
// fixed length (free format).
std::optional<std::size_t> largo_cuadro_mpeg(std::span<const std::uint8_t> cuadro);

// The bytes of the ADTS frame whose header starts `cuadro` (its 13-bit frame length, header
// included); none when it starts with no ADTS header.
std::optional<std::size_t> largo_cuadro_adts(std::span<const std::uint8_t> cuadro);

// The size in bytes that the "data" chunk of a RIFF/WAVE file declares in its header; none when
// the file is no RIFF/WAVE file or no data chunk header is found. Reads at fixed positions and
// leaves the file's offset where it was.
std::optional<std::uint32_t> bytes_declarados_wav(const ArchivoAbierto& archivo);

}  // namespace corvalo
