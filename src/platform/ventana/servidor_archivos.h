#pragma once
// The local-file URLs of the page's media element: a small HTTP file server on the loopback
// address, an ephemeral port, a fresh 128-bit token in every URL's path, the Host header checked,
// GET and HEAD only, byte ranges, a content type by extension.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/resultado.h"

namespace corvalo::ventana {

class ServidorArchivos {
 public:
  ServidorArchivos() = default;
  ~ServidorArchivos();
  ServidorArchivos(const ServidorArchivos&) = delete;
  ServidorArchivos& operator=(const ServidorArchivos&) = delete;

  // Listens on 127.0.0.1 with a port the system picks, with a fresh token.
  Resultado<void> iniciar();
  void detener();

  std::uint16_t puerto() const { return puerto_; }
  const std::string& ficha() const { return ficha_; }
  // "http://127.0.0.1:PORT/TOKEN/"
  std::string prefijo() const;
  // The URL of an absolute path: each segment percent-encoded, the slashes kept.
  std::string url_de(std::string_view ruta_absoluta) const;

 private:
  void aceptar();

  int socket_ = -1;
  int tubo_[2] = {-1, -1};  // wakes the accepting thread to stop
  std::uint16_t puerto_ = 0;
  std::string ficha_;
  std::thread hilo_;
};

// Percent-encodes one path segment the way encodeURIComponent does.
std::string codificar_componente(std::string_view s);
// Decodes %XX escapes; nothing for a malformed escape or a NUL byte.
std::optional<std::string> decodificar_porcentaje(std::string_view s);

}  // namespace corvalo::ventana
