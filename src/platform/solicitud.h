#pragma once
// One command request as the window framework (or the headless runner) delivers it: the name,
// the body, the shared-state registry and a responder that answers exactly once.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/registro_estado.h"

namespace corvalo {

// A body is a JSON value or raw bytes.
using CuerpoSolicitud = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct Respuesta {
  bool ok = true;
  std::string json;  // the result, or the error value (a JSON string), as JSON text
};

class Respondedor {
 public:
  using Funcion = std::function<void(Respuesta)>;
  explicit Respondedor(Funcion f) : funcion_(std::move(f)) {}
  Respondedor(Respondedor&&) = default;
  Respondedor& operator=(Respondedor&&) = default;

  // Only the first answer is delivered; later ones are dropped.
  void responder(Respuesta r) {
    if (auto f = std::exchange(funcion_, nullptr)) f(std::move(r));
  }
  bool respondido() const { return !funcion_; }

 private:
  Funcion funcion_;
};

struct Solicitud {
  std::string comando;
  CuerpoSolicitud cuerpo;
  const RegistroEstado& registro;
  Respondedor respondedor;
};

// The framework's own refusal texts.
inline std::string texto_comando_desconocido(const std::string& comando) {
  return "Comando desconocido: " + comando;
}

}  // namespace corvalo
