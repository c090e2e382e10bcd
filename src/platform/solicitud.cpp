#include "platform/solicitud.h"

#include <string>
#include <utility>
#include <vector>

namespace corvalo {

bool anida_mas_de(const nlohmann::json& valor, std::size_t maximo) {
  if (!valor.is_structured()) return false;
  if (maximo == 0) return true;
  // One entry per open level: where its walk stands and where it ends.
  std::vector<std::pair<nlohmann::json::const_iterator, nlohmann::json::const_iterator>> niveles;
  niveles.emplace_back(valor.cbegin(), valor.cend());
  while (!niveles.empty()) {
    auto& [actual, fin] = niveles.back();
    if (actual == fin) {
      niveles.pop_back();
      continue;
    }
    const nlohmann::json& hijo = *actual;
    ++actual;
    if (!hijo.is_structured()) continue;
    if (niveles.size() == maximo) return true;
    niveles.emplace_back(hijo.cbegin(), hijo.cend());
  }
  return false;
}

std::string nombre_citado(std::string_view nombre) {
  constexpr std::size_t kCitaMaxima = 64;
  if (nombre.size() <= kCitaMaxima) return std::string(nombre);
  std::size_t corte = kCitaMaxima;
  // Back to the start of the character the cut would fall in.
  while (corte > 0 && (static_cast<unsigned char>(nombre[corte]) & 0xC0) == 0x80) --corte;
  return std::string(nombre.substr(0, corte)) + "…";
}

namespace {

// Builds the value of a request's text down to `hondura` levels; see leer_pedido.
class LectorAcotado {
 public:
  using json = nlohmann::json;
  explicit LectorAcotado(std::size_t hondura) : hondura_(hondura) {}

  bool null() { return valor(json(nullptr)); }
  bool boolean(bool b) { return valor(json(b)); }
  bool number_integer(json::number_integer_t n) { return valor(json(n)); }
  bool number_unsigned(json::number_unsigned_t n) { return valor(json(n)); }
  bool number_float(json::number_float_t n, const json::string_t&) { return valor(json(n)); }
  bool string(json::string_t& s) { return valor(json(std::move(s))); }
  bool binary(json::binary_t&) { return false; }  // never in a JSON text
  bool start_object(std::size_t) { return abrir(json::object()); }
  bool start_array(std::size_t) { return abrir(json::array()); }
  bool end_object() { return cerrar(); }
  bool end_array() { return cerrar(); }
  bool key(json::string_t& k) {
    if (profundidad_ < hondura_) clave_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  json raiz;

 private:
  // Stores a value in the level `nivel_padre` (0: it is the whole text); a level at the bound
  // or beyond holds nothing.
  json* poner(json v, std::size_t nivel_padre) {
    if (nivel_padre >= hondura_) return nullptr;
    if (abiertos_.empty()) {
      raiz = std::move(v);
      return &raiz;
    }
    json& padre = *abiertos_.back();
    if (padre.is_array()) {
      padre.push_back(std::move(v));
      return &padre.back();
    }
    json& hijo = padre[clave_];
    hijo = std::move(v);
    return &hijo;
  }
  bool valor(json v) {
    poner(std::move(v), profundidad_);
    return true;
  }
  bool abrir(json vacio) {
    ++profundidad_;
    json* nuevo = poner(std::move(vacio), profundidad_ - 1);
    // A container at the bound is kept empty: nothing is stored inside it.
    if (nuevo && profundidad_ < hondura_) abiertos_.push_back(nuevo);
    return true;
  }
  bool cerrar() {
    if (profundidad_ < hondura_) abiertos_.pop_back();
    --profundidad_;
    return true;
  }

  std::size_t hondura_;
  std::size_t profundidad_ = 0;  // levels open at this point of the text, kept or not
  std::vector<json*> abiertos_;  // the kept levels open at this point, outermost first
  json::string_t clave_;
};

}  // namespace

nlohmann::json leer_pedido(std::string_view texto) {
  // The request object and its "args" are the first two levels.
  LectorAcotado lector(kAnidamientoMaximo + 2);
  if (!nlohmann::json::sax_parse(texto, &lector)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return std::move(lector.raiz);
}

}  // namespace corvalo
