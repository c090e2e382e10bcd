/*
 * Stores the grants as a JSON object with a version number and a list of path and recursiva pairs,
 * and reads them back. Reading refuses a file whose overall shape is wrong but drops single bad
 * entries.
 */
#include "platform/ventana/concesiones.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/nombres_sistema.h"

namespace corvalo::ventana {

Resultado<std::vector<Concesion>> leer_concesiones(const std::filesystem::path& archivo) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present and is reported as
  // unreadable instead of passing for no grants.
  if (!std::filesystem::exists(std::filesystem::symlink_status(archivo, ec))) return std::vector<Concesion>{};
  std::ifstream entrada(archivo, std::ios::binary);
  if (!entrada) return fallo("No se pudo leer " + archivo.string() + ": " + std::strerror(errno));
  std::stringstream texto;
  texto << entrada.rdbuf();
  // Parsing without exceptions yields a discarded value for bad JSON, which is not an object and
  // so ends in the damaged-file error below.
  auto json = nlohmann::json::parse(texto.str(), nullptr, false);
  if (!json.is_object() || !json.contains("concesiones") || !json["concesiones"].is_array())
    return fallo("El archivo de permisos " + archivo.string() + " está dañado");
  std::vector<Concesion> concesiones;
  for (const auto& e : json["concesiones"]) {
    if (!e.is_object() || !e.contains("ruta") || !e["ruta"].is_string()) continue;
    // Kept as text (nombres_sistema.h), so that a folder with a name in another encoding survives.
    std::string ruta = ruta_de_texto(e["ruta"].get_ref<const std::string&>());
    if (ruta.empty() || ruta.front() != '/') continue;
    // A missing or non-boolean flag reads as false, the narrower grant.
    bool recursiva = e.contains("recursiva") && e["recursiva"].is_boolean() && e["recursiva"].get<bool>();
    concesiones.push_back({ruta, recursiva});
  }
  return concesiones;
}

Resultado<void> guardar_concesiones(const std::filesystem::path& archivo,
                                    const std::vector<Concesion>& concesiones) {
  nlohmann::json lista = nlohmann::json::array();
  for (const auto& c : concesiones) lista.push_back({{"ruta", texto_de_ruta(c.ruta.string())}, {"recursiva", c.recursiva}});
  const std::string texto =
      nlohmann::json{{"version", 1}, {"concesiones", lista}}.dump(2, ' ', false,
                                                                  nlohmann::json::error_handler_t::replace) +
      "\n";

  // Written next to the target so that both names are on one file system, as rename requires.
  const std::string aparte = archivo.string() + ".nuevo";
  // O_TRUNC clears a leftover from an interrupted write, O_NOFOLLOW refuses a symbolic link under
  // this name, and mode 0600 keeps a newly created file to its owner.
  int fd = ::open(aparte.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fallo("No se pudo escribir " + aparte + ": " + std::strerror(errno));
  std::size_t hecho = 0;
  while (hecho < texto.size()) {
    ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved because close may change errno.
      int e = errno;
      ::close(fd);
      return fallo("No se pudo escribir " + aparte + ": " + std::strerror(e));
    }
    hecho += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0)
    return fallo("No se pudo escribir " + aparte + ": " + std::strerror(errno));
  if (std::rename(aparte.c_str(), archivo.c_str()) != 0)
    return fallo("No se pudo reemplazar " + archivo.string() + ": " + std::strerror(errno));
  return {};
}

}  // namespace corvalo::ventana
