#pragma once
// The application's per-user folders, named after its identifier, after the XDG base directories.
#include <filesystem>
#include <string>

namespace corvalo::ventana {

struct CarpetasUsuario {
  std::filesystem::path configuracion;  // $XDG_CONFIG_HOME/<id>
  std::filesystem::path datos;          // $XDG_DATA_HOME/<id>
  std::filesystem::path datos_locales;  // the same as datos on this system
  std::filesystem::path cache;          // $XDG_CACHE_HOME/<id>
  std::filesystem::path registro;       // $XDG_STATE_HOME/<id>/logs
  std::filesystem::path vista_web;      // <datos_locales>/webview: the web view's own data
};

// Reads the XDG variables (relative values are ignored, as the XDG rules say) and HOME.
CarpetasUsuario carpetas_usuario(const std::string& identificador);

// Creates the folders the program writes into (configuration, data, cache, log, web view).
void crear_carpetas(const CarpetasUsuario& carpetas);

}  // namespace corvalo::ventana
