#pragma once
// The framework's page scripts.
#include <string>

namespace corvalo::ventana {

// The command bridge and the event listeners: window.__CORVALO__. The asset prefix
// ("http://127.0.0.1:PORT/TOKEN/") is put in when the application is built, where the text
// __CORVALO_PREFIJO_ASSET__ stands.
std::string guion_puente(const std::string& so, const std::string& esquema, const std::string& clave);

// alert becomes a native message that does not wait; confirm an OK/Cancel question returning a promise.
std::string guion_dialogos();

// Links with target "_blank" (or clicked with Ctrl or Shift) to http, https, mailto or tel open
// in the system's program.
std::string guion_abridor();

}  // namespace corvalo::ventana
