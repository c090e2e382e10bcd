#pragma once
// The application builder and the running application: one GTK window with a WebKitGTK web view
// showing the page carried in the program, the page bridge, plugins and the capability check.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/registro_estado.h"
#include "platform/resultado.h"
#include "platform/solicitud.h"
#include "platform/ventana/capacidades.h"
#include "platform/ventana/carpetas.h"
#include "platform/ventana/contexto.h"

namespace corvalo::ventana {

class Aplicacion;

// A platform operation of the page, already checked against the capability set.
struct Operacion {
  std::string facilidad;  // "fs" in "plugin:fs|read_dir"
  std::string nombre;     // "read_dir"
  nlohmann::json args;
  Respondedor respondedor;

  void ok(const nlohmann::json& valor);
  void error(const std::string& mensaje);
};

// A facility the framework offers as an add-on.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string facilidad() const = 0;  // "fs", "dialog", "persisted-scope", "opener"
  virtual std::string guion_pagina() const { return {}; }
  // Runs when the application is built, before the window exists.
  virtual Resultado<void> inicializar(Aplicacion&) { return {}; }
  // Answers one of the facility's operations (now or later, through op.respondedor).
  virtual void manejar(Operacion& op, Aplicacion&) { op.error("Operación no disponible: " + op.nombre); }
};

using ManejadorComandos = std::function<void(Solicitud&)>;

class ConstructorAplicacion {
 public:
  // The framework's defaults: a fresh invoke key and the framework's page scripts.
  static ConstructorAplicacion por_defecto();

  // Registers the application's shared state; a type can be registered once (a second
  // registration of the same type ends the program).
  template <class T>
  ConstructorAplicacion& gestionar(std::shared_ptr<T> estado) {
    if (!registro_->registrar(std::move(estado))) {
      std::fprintf(stderr, "el estado %s ya fue registrado en la aplicación\n", typeid(T).name());
      std::abort();
    }
    return *this;
  }

  ConstructorAplicacion& plugin(std::unique_ptr<Plugin> p);
  // The one handler of the page's named commands; a request it leaves unanswered is refused as
  // an unknown command.
  ConstructorAplicacion& manejador_comandos(ManejadorComandos m);
  // A further script for the page, after the framework's and the plugins' (test programs).
  ConstructorAplicacion& guion_adicional(std::string guion);
  // A further message channel of the page, window.webkit.messageHandlers.<nombre> (test programs).
  ConstructorAplicacion& canal_adicional(std::string nombre, std::function<void(const std::string&)> f);

  Resultado<std::unique_ptr<Aplicacion>> construir(ContextoAplicacion contexto);

  const std::string& clave_invocacion() const { return clave_; }
  const std::vector<std::string>& guiones_marco() const { return guiones_; }

 private:
  ConstructorAplicacion() = default;
  std::string clave_;
  std::vector<std::string> guiones_;
  std::shared_ptr<RegistroEstado> registro_ = std::make_shared<RegistroEstado>();
  std::vector<std::unique_ptr<Plugin>> plugins_;
  ManejadorComandos manejador_;
  std::vector<std::string> adicionales_;
  std::vector<std::pair<std::string, std::function<void(const std::string&)>>> canales_;
};

struct EstadoVentana;  // GTK and WebKit objects

class Aplicacion {
 public:
  ~Aplicacion();
  // Runs the window event loop on the calling thread until the window is gone.
  int ejecutar();

  const ContextoAplicacion& contexto() const { return contexto_; }
  const CarpetasUsuario& carpetas() const { return carpetas_; }
  VerificadorCapacidades& verificador() { return *verificador_; }
  const RegistroEstado& registro() const { return *registro_; }
  // The native window (a GtkWindow*), for dialogs; null before the window exists.
  void* ventana_nativa() const;
  // Emits an event to the page's listeners.
  void emitir(const std::string& evento, const nlohmann::json& carga);
  // Closes the window at once, without a further close request.
  void destruir_ventana();

 private:
  friend class ConstructorAplicacion;
  friend struct InternoVentana;
  Aplicacion() = default;

  ContextoAplicacion contexto_;
  CarpetasUsuario carpetas_;
  std::string clave_;
  std::vector<std::string> guiones_;
  std::shared_ptr<RegistroEstado> registro_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  ManejadorComandos manejador_;
  std::vector<std::pair<std::string, std::function<void(const std::string&)>>> canales_;
  std::unique_ptr<VerificadorCapacidades> verificador_;
  std::unique_ptr<EstadoVentana> ventana_;
  int codigo_salida_ = 0;
};

// The invoke key's text form: 16 bytes as 20 characters (Z85).
std::string codificar_z85(const unsigned char (&bytes)[16]);

}  // namespace corvalo::ventana
