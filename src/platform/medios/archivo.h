#pragma once
// An audio file opened for reading, and the bits of its path that the media code looks at.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/archivo_regular.h"
#include "platform/resultado.h"

namespace corvalo {

// A file descriptor opened read-only, closed when the value goes away. Move-only.
class ArchivoAbierto {
 public:
  ArchivoAbierto() = default;
  explicit ArchivoAbierto(int descriptor) : fd_(descriptor) {}
  ArchivoAbierto(ArchivoAbierto&& otro) noexcept : fd_(otro.fd_) { otro.fd_ = -1; }
  ArchivoAbierto& operator=(ArchivoAbierto&& otro) noexcept;
  ArchivoAbierto(const ArchivoAbierto&) = delete;
  ArchivoAbierto& operator=(const ArchivoAbierto&) = delete;
  ~ArchivoAbierto();

  bool abierto() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }

  // The file's length in bytes, or the system's error text.
  Resultado<std::uint64_t> largo() const;
  // Reads up to n bytes at the current offset (retrying on EINTR): how many were read, 0 at the
  // end, or the system's error text.
  Resultado<std::size_t> leer(void* destino, std::size_t n);
  // Reads until n bytes or the end: how many were read, or the system's error text.
  Resultado<std::size_t> leer_completo(void* destino, std::size_t n);
  // Reads up to n bytes at `posicion` without moving the offset (retrying on EINTR): how many
  // were read, or the system's error text.
  Resultado<std::size_t> leer_en(std::uint64_t posicion, void* destino, std::size_t n) const;
  // Moves the offset (whence as for lseek): the new offset, or the system's error text.
  Resultado<std::uint64_t> mover(std::int64_t desplazamiento, int desde);

 private:
  int fd_ = -1;
};

// Opens a file for reading through abrir_regular (platform/archivo_regular.h): only a regular
// file, once links are resolved, and never blocking on the open; its errors are abrir_regular's.
Resultado<ArchivoAbierto> abrir_archivo(const std::string& ruta);

// The text after the last dot of the path's last component; none when the name has no dot or
// its only dot is its first character (".mp3"), and none for "." and "..".
std::optional<std::string_view> extension_de_ruta(std::string_view ruta);

// True when the bytes are well-formed UTF-8.
bool es_utf8_valido(std::string_view texto);

}  // namespace corvalo
