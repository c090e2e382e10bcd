#pragma once
// Reads a command's arguments from its request body by key, in the order the command asks for
// them. The first missing or mistyped argument throws RechazoArgumento, which the dispatcher turns
// into the answer; nothing after it is read and the command does not run.
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/solicitud.h"

namespace corvalo {

struct EstadoAudio;

class RechazoArgumento : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Conversions of one JSON value, or the conversion error text. Exposed for tests.
namespace conversion {
Resultado<std::string> texto(const nlohmann::json& v);
Resultado<bool> booleano(const nlohmann::json& v);
Resultado<float> f32(const nlohmann::json& v);
Resultado<double> f64(const nlohmann::json& v);
Resultado<std::uint8_t> u8(const nlohmann::json& v);
Resultado<std::uint32_t> u32(const nlohmann::json& v);
Resultado<std::vector<float>> lista_f32(const nlohmann::json& v);
Resultado<std::vector<std::array<float, 6>>> lista_seis(const nlohmann::json& v);
}  // namespace conversion

class Argumentos {
 public:
  explicit Argumentos(const Solicitud& solicitud) : solicitud_(solicitud) {}

  std::shared_ptr<EstadoAudio> estado() const;
  std::string texto(std::string_view clave) const;
  bool booleano(std::string_view clave) const;
  float f32(std::string_view clave) const;
  double f64(std::string_view clave) const;
  std::uint8_t u8(std::string_view clave) const;
  std::uint32_t u32(std::string_view clave) const;
  std::vector<float> lista_f32(std::string_view clave) const;
  std::vector<std::array<float, 6>> lista_seis(std::string_view clave) const;
  // A missing key or null gives the default; a number is converted; anything else is refused.
  float f32_opcional(std::string_view clave, float por_defecto) const;

 private:
  const nlohmann::json* buscar(std::string_view clave, bool obligatorio) const;
  template <class T>
  T convertir(std::string_view clave, Resultado<T> r) const;

  const Solicitud& solicitud_;
};

}  // namespace corvalo
