#pragma once
// The local-file URLs of the page's media element: libsoup's HTTP server on the loopback address,
// an ephemeral port, a fresh 128-bit token in every URL's path, exactly one Host header naming the
// server, GET and HEAD only, byte ranges, a content type by extension.
//
// The server runs on a thread of its own with its own GLib main context: every connection, every
// file open and every read of a file's bytes happens there, never on the caller's thread. A file is
// served from a read-only mapping of it: the whole mapping or the requested byte range of it (206,
// 416) is the body that libsoup writes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/resultado.h"

namespace corvalo::ventana {

// The request's header fields may take this many bytes in all, each counted as its line
// "Name: value" with the line end; a request with more is answered 431.
inline constexpr std::size_t kCabecerasMaximas = 16 * 1024;

// Open connections at most: a media element uses a few. A new one past this closes the one that has
// been idle longest, so that idle connections can neither use up the program's file descriptors nor
// keep a real request out.
inline constexpr std::size_t kConexionesMaximas = 64;

class ServidorArchivos {
 public:
  ServidorArchivos();
  ~ServidorArchivos();
  ServidorArchivos(const ServidorArchivos&) = delete;
  ServidorArchivos& operator=(const ServidorArchivos&) = delete;

  // Caller's thread; blocks until the server's thread listens (or failed to) on 127.0.0.1 with a
  // port the system picks, with a fresh token. A connection that neither sends nor takes anything
  // for `espera_inactiva` is closed.
  Resultado<void> iniciar(std::chrono::seconds espera_inactiva = std::chrono::seconds(30));
  // Caller's thread; blocks until the server's thread has closed every connection and ended.
  void detener();

  // Caller's thread, never blocking: what iniciar() set up.
  std::uint16_t puerto() const { return puerto_; }
  const std::string& ficha() const { return ficha_; }
  // "http://127.0.0.1:PORT/TOKEN/"
  std::string prefijo() const;
  // The URL of an absolute path: each segment percent-encoded, the slashes kept.
  std::string url_de(std::string_view ruta_absoluta) const;

  struct Hilo;  // the server thread's own objects (servidor_archivos.cpp)

 private:
  std::unique_ptr<Hilo> hilo_datos_;
  std::uint16_t puerto_ = 0;
  std::string ficha_;
  std::thread hilo_;
};

// Percent-encodes one path segment the way encodeURIComponent does.
std::string codificar_componente(std::string_view s);
// Decodes %XX escapes; nothing for a malformed escape or a NUL byte.
std::optional<std::string> decodificar_porcentaje(std::string_view s);

}  // namespace corvalo::ventana
