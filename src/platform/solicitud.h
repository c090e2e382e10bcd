#pragma once
// One command request as the window framework (or the headless runner) delivers it: the name,
// the body, the shared-state registry and a responder that answers exactly once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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

// A name as the refusal texts quote it: whole up to 64 bytes (the longest command name has 26),
// else its first 64 bytes, never cut inside a character, and "…". A refusal never echoes a
// request's whole text back, however long the name it was given.
std::string nombre_citado(std::string_view nombre);

// The framework's own refusal texts.
inline std::string texto_comando_desconocido(const std::string& comando) {
  return "Comando desconocido: " + nombre_citado(comando);
}

// How deeply a request body may nest arrays and objects: far beyond what any command or platform
// operation reads (the deepest, a list of six-number lists, is three levels with the body), and
// shallow enough that the recursive copies and writes of JSON values never strain the stack.
// Bodies are moved, never copied, until this has been checked.
inline constexpr std::size_t kAnidamientoMaximo = 32;

// True when the value nests arrays or objects more than `maximo` levels deep (a scalar is 0
// levels, [] is 1, {"a": [[]]} is 3). Walks without recursion and stops at the first level too
// many, so that it is safe on any parsed value.
bool anida_mas_de(const nlohmann::json& valor, std::size_t maximo = kAnidamientoMaximo);

// Reads a request's JSON text (the runner's line, the bridge's message) as nlohmann::json::parse
// would, except that nothing nested deeper than the request object, its "args" and
// kAnidamientoMaximo levels within them is built: an array or object at that depth is kept
// empty and what it holds is read past and dropped. Arguments nested beyond the bound are thus
// still seen to nest beyond it (anida_mas_de) and refused by name, while memory stays bounded by
// the bound, not by how deep the text nests. A text that is not JSON answers a discarded value.
nlohmann::json leer_pedido(std::string_view texto);

inline std::string texto_anidamiento_excesivo(const std::string& comando) {
  return "Los argumentos del comando " + nombre_citado(comando) + " están anidados a más de " +
         std::to_string(kAnidamientoMaximo) + " niveles";
}

}  // namespace corvalo
