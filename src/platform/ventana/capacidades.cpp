/*
 * Decides whether a page's operation, path or address may go ahead. The constructor expands the
 * folder variables once, giving plain patterns; a path is then canonicalised and tested against
 * denials, allowed patterns and run-time grants, in that order. Grants arrive through conceder,
 * which tells the listeners, or through restaurar, which does not. The mutex guards the grants and
 * the listener list.
 */
#include "platform/ventana/capacidades.h"

#include <algorithm>
#include <utility>

#include "platform/ventana/rutas.h"
#include "platform/nombres_sistema.h"

namespace corvalo::ventana {

namespace {

// Scope folders are compared in their canonical form, like the paths checked against them.
std::string base_canonica(const std::filesystem::path& p) {
  auto c = ruta_canonica(p.string());
  // Escaped so that pattern characters in a folder's name stand for themselves; a folder that
  // cannot be canonicalised is used as given.
  return escapar_patron(c ? c->string() : p.string());
}

bool alguno(const std::vector<std::string>& patrones, std::string_view ruta) {
  return std::any_of(patrones.begin(), patrones.end(),
                     [&](const std::string& p) { return coincide_patron_ruta(p, ruta); });
}

// Compares whole path components, not characters: /m/disco covers itself and /m/disco/a, but not
// /m/discos, whose last component differs.
bool bajo(const std::filesystem::path& base, const std::filesystem::path& ruta) {
  auto b = base.begin(), r = ruta.begin();
  for (; b != base.end(); ++b, ++r)
    if (r == ruta.end() || *b != *r) return false;
  return true;
}

}  // namespace

std::string texto_operacion_no_permitida(std::string_view operacion) {
  return "Operación no permitida: " + std::string(operacion);
}

std::string texto_ruta_fuera_de_alcance(std::string_view ruta) {
  return "Ruta fuera del alcance permitido: " + std::string(ruta);
}

std::string resolver_variables(std::string_view patron, const CarpetasUsuario& c) {
  static const std::pair<std::string_view, std::filesystem::path CarpetasUsuario::*> variables[] = {
      {"$APPCONFIG", &CarpetasUsuario::configuracion}, {"$APPLOCALDATA", &CarpetasUsuario::datos_locales},
      {"$APPDATA", &CarpetasUsuario::datos},           {"$APPCACHE", &CarpetasUsuario::cache},
      {"$APPLOG", &CarpetasUsuario::registro},
  };
  for (const auto& [nombre, miembro] : variables) {
    if (patron.substr(0, nombre.size()) == nombre &&
        (patron.size() == nombre.size() || patron[nombre.size()] == '/'))
      return base_canonica(c.*miembro) + std::string(patron.substr(nombre.size()));
  }
  return std::string(patron);
}

// operaciones_ is filled from the member capacidad_, not from the moved-from parameter; this
// relies on capacidad_ being declared first in the class.
VerificadorCapacidades::VerificadorCapacidades(Capacidad capacidad, const CarpetasUsuario& carpetas)
    : capacidad_(std::move(capacidad)),
      operaciones_(capacidad_.operaciones.begin(), capacidad_.operaciones.end()) {
  for (const auto& p : capacidad_.fs_permitir) permitir_.push_back(resolver_variables(p, carpetas));
  for (const auto& p : capacidad_.fs_denegar) denegar_.push_back(resolver_variables(p, carpetas));
}

Resultado<void> VerificadorCapacidades::operacion(std::string_view ventana,
                                                  std::string_view operacion) const {
  bool ventana_ok = std::any_of(capacidad_.ventanas.begin(), capacidad_.ventanas.end(),
                                [&](const std::string& p) { return coincide_patron_texto(p, ventana); });
  if (!ventana_ok || !operaciones_.contains(operacion)) return fallo(texto_operacion_no_permitida(operacion));
  return {};
}

Resultado<std::filesystem::path> VerificadorCapacidades::ruta(std::string_view texto) const {
  // The page's text turned back into the bytes it names before anything is looked at.
  auto canonica = ruta_canonica(ruta_de_texto(texto));
  if (!canonica) return fallo(texto_ruta_fuera_de_alcance(texto));
  const std::string s = canonica->string();
  // Denials come first, so they win over allowed patterns and over folders the user granted.
  if (alguno(denegar_, s)) return fallo(texto_ruta_fuera_de_alcance(texto));
  if (alguno(permitir_, s)) return *canonica;
  std::lock_guard lock(mutex_);
  for (const auto& c : concesiones_) {
    if (c.ruta == *canonica) return *canonica;
    if (c.recursiva && bajo(c.ruta, *canonica)) return *canonica;
  }
  return fallo(texto_ruta_fuera_de_alcance(texto));
}

// With no patterns configured, every address is refused.
Resultado<void> VerificadorCapacidades::url(std::string_view direccion) const {
  for (const auto& p : capacidad_.url_permitir)
    if (coincide_patron_texto(p, direccion)) return {};
  return fallo("Dirección no permitida: " + std::string(direccion));
}

// Copies the grants and listeners under the lock and calls the listeners after releasing it, so a
// listener may call concesiones() without blocking itself on the non-recursive mutex. False means
// either that the path could not be canonicalised or that the same grant exists; the same folder
// with the other recursiva value counts as a new one.
bool VerificadorCapacidades::conceder(const std::filesystem::path& ruta, bool recursiva) {
  auto canonica = ruta_canonica(ruta.string());
  if (!canonica) return false;
  std::vector<Concesion> todas;
  decltype(oyentes_) oyentes;
  {
    std::lock_guard lock(mutex_);
    Concesion nueva{*canonica, recursiva};
    if (std::find(concesiones_.begin(), concesiones_.end(), nueva) != concesiones_.end()) return false;
    concesiones_.push_back(nueva);
    todas = concesiones_;
    oyentes = oyentes_;
  }
  for (auto& f : oyentes) f(todas);
  return true;
}

std::vector<Concesion> VerificadorCapacidades::concesiones() const {
  std::lock_guard lock(mutex_);
  return concesiones_;
}

void VerificadorCapacidades::restaurar(const std::vector<Concesion>& concesiones) {
  std::lock_guard lock(mutex_);
  for (const auto& c : concesiones)
    if (std::find(concesiones_.begin(), concesiones_.end(), c) == concesiones_.end()) concesiones_.push_back(c);
}

// Since ruta tests denials before grants, a later dialog grant cannot open this path again.
void VerificadorCapacidades::denegar_exacta(const std::filesystem::path& ruta) {
  auto c = ruta_canonica(ruta.string());
  denegar_.push_back(escapar_patron(c ? c->string() : ruta.string()));
}

void VerificadorCapacidades::al_conceder(std::function<void(const std::vector<Concesion>&)> f) {
  std::lock_guard lock(mutex_);
  oyentes_.push_back(std::move(f));
}

}  // namespace corvalo::ventana
