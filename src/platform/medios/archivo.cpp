/*
 * Wraps POSIX descriptor calls so that their failures come back as a Resultado with the system's
 * text for errno, and inspects text for a path's extension and for UTF-8 validity. abrir_archivo
 * passes the descriptor from abrir_regular to an ArchivoAbierto, which owns it from then on. leer,
 * leer_completo and mover share the descriptor's file offset, so their order matters; leer_en and
 * largo leave it alone.
 */
#include "platform/medios/archivo.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvalo {

namespace {
std::string texto_sistema(int codigo) { return std::generic_category().message(codigo); }
}  // namespace

ArchivoAbierto& ArchivoAbierto::operator=(ArchivoAbierto&& otro) noexcept {
  if (this != &otro) {
    // Closed before being overwritten, or the old descriptor would leak; the check above keeps a
    // self-move from closing the one it must keep.
    if (fd_ >= 0) ::close(fd_);
    fd_ = otro.fd_;
    otro.fd_ = -1;
  }
  return *this;
}

ArchivoAbierto::~ArchivoAbierto() {
  if (fd_ >= 0) ::close(fd_);
}

Resultado<std::uint64_t> ArchivoAbierto::largo() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return fallo(texto_sistema(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

Resultado<std::size_t> ArchivoAbierto::leer(void* destino, std::size_t n) {
  for (;;) {
    const ssize_t r = ::read(fd_, destino, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) return fallo(texto_sistema(errno));
  }
}

Resultado<std::size_t> ArchivoAbierto::leer_completo(void* destino, std::size_t n) {
  auto* p = static_cast<unsigned char*>(destino);
  std::size_t total = 0;
  while (total < n) {
    auto r = leer(p + total, n - total);
    if (!r) return fallo(r.error());
    // A read may be short before the end, so only 0 stops early: n = 10 with reads of 6, 3 and 0
    // answers 9.
    if (r.valor() == 0) break;
    total += r.valor();
  }
  return total;
}

Resultado<std::size_t> ArchivoAbierto::leer_en(std::uint64_t posicion, void* destino,
                                               std::size_t n) const {
  for (;;) {
    const ssize_t r = ::pread(fd_, destino, n, static_cast<off_t>(posicion));
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) return fallo(texto_sistema(errno));
  }
}

Resultado<std::uint64_t> ArchivoAbierto::mover(std::int64_t desplazamiento, int desde) {
  const off_t r = ::lseek(fd_, static_cast<off_t>(desplazamiento), desde);
  if (r < 0) return fallo(texto_sistema(errno));
  return static_cast<std::uint64_t>(r);
}

Resultado<ArchivoAbierto> abrir_archivo(const std::string& ruta) {
  auto fd = abrir_regular(ruta);
  if (!fd) return fallo(fd.error());
  return ArchivoAbierto(fd.valor());
}

std::optional<std::string_view> extension_de_ruta(std::string_view ruta) {
  while (ruta.size() > 1 && ruta.back() == '/') ruta.remove_suffix(1);
  const auto barra = ruta.rfind('/');
  std::string_view nombre = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
  if (nombre.empty() || nombre == "." || nombre == "..") return std::nullopt;
  const auto punto = nombre.rfind('.');
  if (punto == std::string_view::npos || punto == 0) return std::nullopt;
  // A view into the caller's text, empty for a trailing dot: "a." gives "", not no value.
  return nombre.substr(punto + 1);
}

bool es_utf8_valido(std::string_view texto) {
  const auto* s = reinterpret_cast<const unsigned char*>(texto.data());
  const std::size_t n = texto.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    int largo;
    // Range allowed for the second byte, narrowed below for leads that could encode overlong forms
    // (E0, F0), surrogates (ED) or values above U+10FFFF (F4). ED A0 80 fails because A0 exceeds
    // 9F.
    unsigned char bajo = 0x80, alto = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      largo = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      largo = 3;
      if (b == 0xE0) bajo = 0xA0;
      if (b == 0xED) alto = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      largo = 4;
      if (b == 0xF0) bajo = 0x90;
      if (b == 0xF4) alto = 0x8F;
    } else {
      return false;
    }
    // Rejects a sequence cut off by the end, before the loop reads past it.
    if (n - i < static_cast<std::size_t>(largo)) return false;
    for (int k = 1; k < largo; ++k) {
      if (s[i + k] < bajo || s[i + k] > alto) return false;
      // Later continuation bytes take the full range again.
      bajo = 0x80;
      alto = 0xBF;
    }
    i += static_cast<std::size_t>(largo);
  }
  return true;
}

}  // namespace corvalo
