#pragma once
// Reading a platform operation's arguments, and the system error texts the plugins answer.
#include <cstring>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace corvalo::ventana {

inline std::optional<std::string> texto_arg(const nlohmann::json& args, const char* clave) {
  auto it = args.find(clave);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

inline bool booleano_arg(const nlohmann::json& args, const char* clave, bool defecto = false) {
  auto it = args.find(clave);
  return it != args.end() && it->is_boolean() ? it->get<bool>() : defecto;
}

// "{que} {ruta}: {the system's text}".
inline std::string error_sistema(const std::string& que, const std::string& ruta, int e) {
  return que + " " + ruta + ": " + std::strerror(e);
}

}  // namespace corvalo::ventana
