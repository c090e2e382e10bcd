#pragma once
// What the decoder and the probe share: reading an open file through a custom AVIOContext,
// FFmpeg's error texts, and keeping FFmpeg quiet.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/medios/archivo.h"
#include "platform/resultado.h"

namespace corvalo::ffmpeg {

// FFmpeg's text for an error code (av_strerror).
std::string texto_error(int codigo);

// FFmpeg writes its warnings to standard error, also from the output thread while decoding a
// damaged file; the media layer turns that off before it first opens anything.
void silenciar_registro();

// Makes a format context read only the one file it is given: any other file or address that a
// container names (playlists, external references, image sequences) is refused.
void solo_este_archivo(AVFormatContext* formato);

// Where an AVIOContext's bytes come from: the file itself, or a reader that works ahead of it.
// Called on whichever thread drives the format context, one call at a time.
class OrigenBytes {
 public:
  virtual ~OrigenBytes() = default;
  // Up to n bytes at the current offset: how many (0 at the end), or a negative errno.
  virtual std::int64_t leer(void* destino, std::size_t n) = 0;
  // Moves the offset (SEEK_SET, SEEK_CUR, SEEK_END): the new offset, or a negative errno.
  virtual std::int64_t mover(std::int64_t desplazamiento, int desde) = 0;
};

// The file's own reads (read and lseek on its descriptor), on the calling thread.
std::unique_ptr<OrigenBytes> origen_directo(ArchivoAbierto archivo);

// Bytes read through an AVIOContext with a buffer of the given size. With `buscable` the context
// can seek and, when `largo` is given, answers it as the file's size; without, it is a plain
// forward-only stream.
class EntradaAvio {
 public:
  static Resultado<std::unique_ptr<EntradaAvio>> crear(std::unique_ptr<OrigenBytes> origen,
                                                       int tamano_buffer,
                                                       std::optional<std::uint64_t> largo,
                                                       bool buscable);
  ~EntradaAvio();
  EntradaAvio(const EntradaAvio&) = delete;
  EntradaAvio& operator=(const EntradaAvio&) = delete;

  AVIOContext* contexto() const { return avio_; }
  // True once a read of the file itself has failed (not merely ended).
  bool hubo_error_lectura() const { return error_lectura_; }

 private:
  EntradaAvio() = default;
  static int leer(void* opaco, std::uint8_t* destino, int n);
  static std::int64_t buscar(void* opaco, std::int64_t desplazamiento, int desde);

  std::unique_ptr<OrigenBytes> origen_;
  std::optional<std::uint64_t> largo_;
  AVIOContext* avio_ = nullptr;
  bool error_lectura_ = false;
};

}  // namespace corvalo::ffmpeg
