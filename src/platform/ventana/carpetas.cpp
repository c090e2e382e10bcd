/*
 * Works out the per-user folders from the environment and creates them. Each base comes from its
 * XDG variable when that is an absolute path, otherwise from a default below the home folder; the
 * identifier is then appended.
 */
#include "platform/ventana/carpetas.h"

#include <cstdlib>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace corvalo::ventana {

namespace fs = std::filesystem;

namespace {

fs::path hogar() {
  // An unset or relative HOME falls back to the password database, then to the root folder.
  if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

fs::path base_xdg(const char* variable, const char* por_defecto) {
  if (const char* v = std::getenv(variable); v && *v == '/') return v;
  return hogar() / por_defecto;
}

}  // namespace

CarpetasUsuario carpetas_usuario(const std::string& identificador) {
  CarpetasUsuario c;
  c.configuracion = base_xdg("XDG_CONFIG_HOME", ".config") / identificador;
  c.datos = base_xdg("XDG_DATA_HOME", ".local/share") / identificador;
  c.datos_locales = c.datos;
  c.cache = base_xdg("XDG_CACHE_HOME", ".cache") / identificador;
  c.registro = base_xdg("XDG_STATE_HOME", ".local/state") / identificador / "logs";
  c.vista_web = c.datos_locales / "webview";
  return c;
}

void crear_carpetas(const CarpetasUsuario& c) {
  for (const fs::path* p : {&c.configuracion, &c.datos, &c.cache, &c.registro, &c.vista_web}) {
    std::error_code ec;
    // The error code keeps create_directories from throwing; a folder that cannot be created is
    // passed over and the others are still tried.
    fs::create_directories(*p, ec);
  }
}

}  // namespace corvalo::ventana
