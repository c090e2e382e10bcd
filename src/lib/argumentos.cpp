/*
 * Turns the JSON values of a request into typed C++ arguments. Each typed reader looks its key up
 * with buscar, hands the value to a function in conversion, and passes that result to convertir,
 * which unwraps it or throws RechazoArgumento. The conversion functions report failures as results
 * and know neither the key nor the command; those names are added to the message when it is
 * thrown.
 */
#include "lib/argumentos.h"

#include <cmath>
#include <limits>

#include "engine/estado_audio.h"

namespace corvalo {

namespace conversion {

namespace {
// Integers only when written without a fraction: the reader keeps "10" and "10.0" apart.
template <class U>
Resultado<U> entero_sin_signo(const nlohmann::json& v, const char* error) {
  // Tested first because is_number_integer is true for unsigned values too, and one above the
  // signed 64-bit range would not survive the signed read below.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n <= std::numeric_limits<U>::max()) return static_cast<U>(n);
  } else if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    // The sign is checked before the cast to unsigned. For a u8, 255 passes, while 256 and -1 fall
    // through to the error, and so does 10.0, which is stored as a floating-point number and
    // enters neither branch.
    if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<U>::max())
      return static_cast<U>(n);
  }
  return fallo(error);
}

// The value must already be known to be a number: the callers check is_number, since the last read
// would throw the JSON library's own exception on other types.
float a_f32(const nlohmann::json& v) {
  // Each stored form converts straight to the nearest float (no detour through double for
  // integers, which could round twice).
  if (v.is_number_unsigned()) return static_cast<float>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<float>(v.get<std::int64_t>());
  return static_cast<float>(v.get<double>());
}
}  // namespace

Resultado<std::string> texto(const nlohmann::json& v) {
  if (!v.is_string()) return fallo("se esperaba un texto");
  return v.get<std::string>();
}

Resultado<bool> booleano(const nlohmann::json& v) {
  if (!v.is_boolean()) return fallo("se esperaba true o false");
  return v.get<bool>();
}

Resultado<float> f32(const nlohmann::json& v) {
  if (!v.is_number()) return fallo("se esperaba un número");
  return a_f32(v);
}

// Integers are accepted too: 10 reads as 10.0.
Resultado<double> f64(const nlohmann::json& v) {
  if (!v.is_number()) return fallo("se esperaba un número");
  return v.get<double>();
}

Resultado<std::uint8_t> u8(const nlohmann::json& v) {
  return entero_sin_signo<std::uint8_t>(v, "se esperaba un entero de 0 a 255");
}

Resultado<std::uint32_t> u32(const nlohmann::json& v) {
  return entero_sin_signo<std::uint32_t>(v, "se esperaba un entero de 0 a 4294967295");
}

Resultado<std::vector<float>> lista_f32(const nlohmann::json& v) {
  if (!v.is_array()) return fallo("se esperaba una lista de números");
  std::vector<float> lista;
  lista.reserve(v.size());
  for (const auto& e : v) {
    // One bad element refuses the whole list; an empty array is a valid, empty list.
    if (!e.is_number()) return fallo("se esperaba una lista de números");
    lista.push_back(a_f32(e));
  }
  return lista;
}

Resultado<std::vector<std::array<float, 6>>> lista_seis(const nlohmann::json& v) {
  const char* error = "se esperaba una lista de listas de seis números";
  if (!v.is_array()) return fallo(error);
  std::vector<std::array<float, 6>> lista;
  lista.reserve(v.size());
  for (const auto& e : v) {
    // Rows of five or seven are refused, never padded or cut, so a caller can index all six
    // places. The outer list may be empty.
    if (!e.is_array() || e.size() != 6) return fallo(error);
    std::array<float, 6> seis{};
    for (std::size_t i = 0; i < 6; ++i) {
      if (!e[i].is_number()) return fallo(error);
      seis[i] = a_f32(e[i]);
    }
    lista.push_back(seis);
  }
  return lista;
}

}  // namespace conversion

// The returned shared pointer keeps the state alive for as long as the command holds it.
std::shared_ptr<EstadoAudio> Argumentos::estado() const {
  auto r = solicitud_.registro.obtener<EstadoAudio>();
  if (!r) throw RechazoArgumento(r.error());
  return std::move(r).valor();
}

// The pointer leads into the request's body, so it is valid only while the request lives.
const nlohmann::json* Argumentos::buscar(std::string_view clave, bool obligatorio) const {
  const auto* json = std::get_if<nlohmann::json>(&solicitud_.cuerpo);
  // A binary body is refused even when the argument is optional.
  if (!json)
    throw RechazoArgumento("El comando " + solicitud_.comando + " no puede leer el argumento " +
                           std::string(clave) + " de un cuerpo binario");
  // A JSON body that is not an object, such as an array, counts as having no keys: a required
  // argument is missing and an optional one takes its default.
  if (json->is_object()) {
    auto it = json->find(clave);
    // A key holding null is found, so a required one fails later as an invalid argument, not as a
    // missing one.
    if (it != json->end()) return &*it;
  }
  if (obligatorio)
    throw RechazoArgumento("Al comando " + solicitud_.comando + " le falta el argumento " +
                           std::string(clave));
  return nullptr;
}

template <class T>
T Argumentos::convertir(std::string_view clave, Resultado<T> r) const {
  if (!r)
    throw RechazoArgumento("Argumento inválido " + std::string(clave) + " del comando " +
                           solicitud_.comando + ": " + r.error());
  return std::move(r).valor();
}

std::string Argumentos::texto(std::string_view c) const {
  // A required lookup throws instead of returning null, so the result can be dereferenced directly
  // here and in the readers below.
  return convertir(c, conversion::texto(*buscar(c, true)));
}
bool Argumentos::booleano(std::string_view c) const {
  return convertir(c, conversion::booleano(*buscar(c, true)));
}
float Argumentos::f32(std::string_view c) const {
  return convertir(c, conversion::f32(*buscar(c, true)));
}
double Argumentos::f64(std::string_view c) const {
  return convertir(c, conversion::f64(*buscar(c, true)));
}
std::uint8_t Argumentos::u8(std::string_view c) const {
  return convertir(c, conversion::u8(*buscar(c, true)));
}
std::uint32_t Argumentos::u32(std::string_view c) const {
  return convertir(c, conversion::u32(*buscar(c, true)));
}
std::vector<float> Argumentos::lista_f32(std::string_view c) const {
  return convertir(c, conversion::lista_f32(*buscar(c, true)));
}
std::vector<std::array<float, 6>> Argumentos::lista_seis(std::string_view c) const {
  return convertir(c, conversion::lista_seis(*buscar(c, true)));
}
float Argumentos::f32_opcional(std::string_view c, float por_defecto) const {
  const auto* v = buscar(c, false);
  // Null needs its own test, because the number conversion would refuse it.
  if (!v || v->is_null()) return por_defecto;
  return convertir(c, conversion::f32(*v));
}

}  // namespace corvalo
