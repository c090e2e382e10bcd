#include "platform/archivo_regular.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvalo {

namespace {

std::string texto_sistema(int codigo) { return std::generic_category().message(codigo); }

bool tiene_nulo(const std::string& ruta) { return ruta.find('\0') != std::string::npos; }

// Why a file of this kind is not opened; nothing for a regular file.
std::optional<std::string> rechazo_por_tipo(mode_t modo) {
  if (S_ISREG(modo)) return std::nullopt;
  if (S_ISDIR(modo)) return texto_sistema(EISDIR);
  const char* tipo = S_ISFIFO(modo)  ? "una tubería (FIFO)"
                     : S_ISCHR(modo) ? "un dispositivo de caracteres"
                     : S_ISBLK(modo) ? "un dispositivo de bloques"
                     : S_ISSOCK(modo) ? "un socket"
                                      : "de un tipo desconocido";
  return std::string("no es un archivo regular, es ") + tipo;
}

}  // namespace

bool existe_ruta(const std::string& ruta) {
  struct stat st {};
  return !tiene_nulo(ruta) && ::stat(ruta.c_str(), &st) == 0;
}

Resultado<int> abrir_regular(const std::string& ruta, int banderas, mode_t modo) {
  if (tiene_nulo(ruta)) return fallo("la ruta contiene un carácter nulo");
  // The kind is looked at before opening: opening a FIFO waits for the other end, and opening
  // some devices acts on them.
  struct stat st {};
  if (::stat(ruta.c_str(), &st) == 0) {
    if (auto rechazo = rechazo_por_tipo(st.st_mode)) return fallo(*rechazo);
  } else if (errno != ENOENT || !(banderas & O_CREAT)) {
    return fallo(texto_sistema(errno));
  }
  // Should the path have been replaced in between, the open still cannot block (O_NONBLOCK
  // returns at once from a FIFO, O_NOCTTY keeps a terminal from becoming ours).
  int fd;
  do {
    fd = ::open(ruta.c_str(), banderas | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, modo);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fallo(texto_sistema(errno));
  const auto cerrar_con = [fd](std::string motivo) {
    ::close(fd);
    return fallo(std::move(motivo));
  };
  if (::fstat(fd, &st) != 0) return cerrar_con(texto_sistema(errno));
  if (auto rechazo = rechazo_por_tipo(st.st_mode)) return cerrar_con(*rechazo);
  // Reads and writes of a regular file never wait on the flag, but it is cleared all the same.
  const int estado = ::fcntl(fd, F_GETFL);
  if (estado < 0 || ::fcntl(fd, F_SETFL, estado & ~O_NONBLOCK) != 0)
    return cerrar_con(texto_sistema(errno));
  return fd;
}

}  // namespace corvalo
