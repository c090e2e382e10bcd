#pragma once
// The audio decoder over an open file (FFmpeg): a Fuente that answers interleaved 32-bit float
// samples with the file's channel count and sample rate. Reads mp3, wav, flac, m4a/aac and ogg
// vorbis, and whatever else the installed FFmpeg can demux and decode.
//
// Typical use (load and play):
//   auto archivo = abrir_archivo(ruta);                 // error: the system's text
//   auto largo = archivo.valor().largo();               // error: the system's text
//   auto fuente = abrir_decodificador(std::move(archivo.valor()), largo.valor(), true);
//   // error: FFmpeg's text (av_strerror), e.g. "Invalid data found when processing input"
// File test: abrir_decodificador(std::move(archivo), std::nullopt, false).
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/fuente.h"
#include "platform/medios/archivo.h"

namespace corvalo {

// Size of the buffered reader the decoder reads the file through. Beneath it, the file's bytes
// come from memory that a work-ahead thread of the decoder's own fills (lectura_adelantada.h):
// the decoder's reads on the output thread wait for the disk only for bytes not read yet.
inline constexpr int kBufferDecodificador = 8192;

// Opens the decoder over the file, which it then owns. `largo` is the file's length in bytes
// when the caller tells it; `buscable` says whether the decoder may seek in the file (without it,
// buscar_posicion fails with "Illegal seek"). The error is FFmpeg's own text (or the system's,
// when the work-ahead reader cannot be set up). Opening reads the file's header, waiting for the
// work-ahead thread's first blocks; nothing else is read before it answers. The reader's memory
// (at most 16 MiB; the file's size when smaller) goes with the source.
//
// The source:
//  - siguiente_muestra decodes packet by packet into a buffer it reuses; it allocates nothing of
//    its own once the buffer has reached the largest frame. A read error ends the source; a
//    packet that fails to decode is dropped, and a run of such packets ends the source.
//  - llenar hands out the decoded samples a run at a time, decoding as siguiente_muestra does.
//  - largo_tramo_actual: the samples left of the packet decoded last (0 between packets).
//  - canales, frecuencia_muestreo: the track's, fixed at opening (a later packet with another
//    layout is mapped onto the opening channel count).
//  - duracion_total: the container's duration of the track, or FFmpeg's estimate, when known.
//  - buscar_posicion: seeks, then decodes and drops samples up to the target, so that the next
//    sample is the one at the target. A target past the end leaves the source ended.
Resultado<std::unique_ptr<Fuente>> abrir_decodificador(ArchivoAbierto archivo,
                                                       std::optional<std::uint64_t> largo,
                                                       bool buscable);

}  // namespace corvalo
