#pragma once
// The capability set the page is checked against, and the check itself.
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resultado.h"
#include "platform/ventana/carpetas.h"

namespace corvalo::ventana {

// One capability: which windows it is granted to, which operations ("plugin:fs|read_dir"), and
// the scopes. File-system patterns may start with $APPCONFIG, $APPDATA, $APPLOCALDATA, $APPCACHE
// or $APPLOG, which stand for the application's per-user folders.
struct Capacidad {
  std::string identificador;
  std::vector<std::string> ventanas;  // patterns of window labels
  std::vector<std::string> operaciones;
  std::vector<std::string> fs_permitir;
  std::vector<std::string> fs_denegar;
  std::vector<std::string> url_permitir;  // addresses for opener|open_url
};

// A path the user picked in a dialog: a folder with everything below it, or one file/folder alone.
struct Concesion {
  std::filesystem::path ruta;  // canonical
  bool recursiva = false;
  bool operator==(const Concesion&) const = default;
};

// The capability set resolved against the user's folders, with the run-time grants.
class VerificadorCapacidades {
 public:
  VerificadorCapacidades(Capacidad capacidad, const CarpetasUsuario& carpetas);

  // The window label and the operation must be in the set.
  Resultado<void> operacion(std::string_view ventana, std::string_view operacion) const;

  // The canonical form of the path when it lies in an allow scope or a grant and in no deny scope.
  Resultado<std::filesystem::path> ruta(std::string_view texto) const;

  // The address must match one of the opener's patterns.
  Resultado<void> url(std::string_view direccion) const;

  // Adds a run-time grant (the path is canonicalised); true when it is new.
  bool conceder(const std::filesystem::path& ruta, bool recursiva);
  std::vector<Concesion> concesiones() const;
  // Puts back grants kept from an earlier run, as they were stored, telling no one.
  void restaurar(const std::vector<Concesion>& concesiones);

  // Also denies one exact path (the framework's own files inside an allowed folder).
  void denegar_exacta(const std::filesystem::path& ruta);

  // Called after every new grant, with all the grants (keeps them across restarts).
  void al_conceder(std::function<void(const std::vector<Concesion>&)> f);

  const std::vector<std::string>& patrones_permitidos() const { return permitir_; }
  const std::vector<std::string>& patrones_denegados() const { return denegar_; }

 private:
  Capacidad capacidad_;
  std::set<std::string, std::less<>> operaciones_;
  std::vector<std::string> permitir_, denegar_;
  mutable std::mutex mutex_;
  std::vector<Concesion> concesiones_;
  std::vector<std::function<void(const std::vector<Concesion>&)>> oyentes_;
};

// "$APPDATA/**" and the like with the folders put in (escaped as patterns).
std::string resolver_variables(std::string_view patron, const CarpetasUsuario& carpetas);

// Refusal texts the page sees.
std::string texto_operacion_no_permitida(std::string_view operacion);
std::string texto_ruta_fuera_de_alcance(std::string_view ruta);

}  // namespace corvalo::ventana
