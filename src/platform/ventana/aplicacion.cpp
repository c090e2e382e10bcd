/*
 * Collects an application's parts through chained setters and turns them into an Aplicacion in one
 * pass. The random key made in por_defecto goes into the bridge script and, at build time, into
 * the application, so page and program hold the same value. construir moves the plugins, command
 * handler, channels and extra scripts out of the builder, which is therefore good for one build. A
 * plugin, display, asset server or window that fails ends the build with its error text, and the
 * half-built application is destroyed with its unique_ptr.
 */
#include "platform/ventana/aplicacion.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/random.h>

#include "platform/ventana/guiones.h"
#include "platform/ventana/ventana_interna.h"

// The application builder: the invoke key, the plugins, the command handler, the page scripts;
// building runs the plugins' start-up, opens the display, starts the asset server and creates
// the window (ventana.cpp).
namespace corvalo::ventana {

// Reads each four bytes as one big-endian number and writes it as five base-85 digits, enough
// because 85^5 exceeds 2^32. Digits fall out lowest first, so the group is filled from its end:
// bytes 0, 0, 0, 86 give 1, then 1, then zeros, hence "00011".
std::string codificar_z85(const unsigned char (&b)[16]) {
  static const char* alfabeto =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string s;
  for (int i = 0; i < 16; i += 4) {
    std::uint32_t v = (std::uint32_t(b[i]) << 24) | (std::uint32_t(b[i + 1]) << 16) |
                      (std::uint32_t(b[i + 2]) << 8) | std::uint32_t(b[i + 3]);
    char grupo[5];
    for (int k = 4; k >= 0; --k) {
      grupo[k] = alfabeto[v % 85];
      v /= 85;
    }
    s.append(grupo, 5);
  }
  return s;
}

// ---- builder ----

ConstructorAplicacion ConstructorAplicacion::por_defecto() {
  ConstructorAplicacion c;
  unsigned char bytes[16];
  std::size_t hecho = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on until all 16 are filled.
  while (hecho < sizeof bytes) {
    ssize_t n = getrandom(bytes + hecho, sizeof bytes - hecho, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "no se pudo obtener la clave de invocación: %s\n", std::strerror(errno));
      std::abort();
    }
    hecho += static_cast<std::size_t>(n);
  }
  c.clave_ = codificar_z85(bytes);
  c.guiones_.push_back(guion_puente("linux", kEsquema, c.clave_));
  return c;
}

ConstructorAplicacion& ConstructorAplicacion::plugin(std::unique_ptr<Plugin> p) {
  plugins_.push_back(std::move(p));
  return *this;
}

ConstructorAplicacion& ConstructorAplicacion::manejador_comandos(ManejadorComandos m) {
  manejador_ = std::move(m);
  return *this;
}

ConstructorAplicacion& ConstructorAplicacion::guion_adicional(std::string guion) {
  adicionales_.push_back(std::move(guion));
  return *this;
}

ConstructorAplicacion& ConstructorAplicacion::canal_adicional(std::string nombre,
                                                              std::function<void(const std::string&)> f) {
  canales_.emplace_back(std::move(nombre), std::move(f));
  return *this;
}

Resultado<std::unique_ptr<Aplicacion>> ConstructorAplicacion::construir(ContextoAplicacion contexto) {
  std::unique_ptr<Aplicacion> app(new Aplicacion());
  app->carpetas_ = carpetas_usuario(contexto.identidad.identificador);
  crear_carpetas(app->carpetas_);
  // The verifier gets its own copy of the capability here, before the next line moves the whole
  // context away.
  app->verificador_ = std::make_unique<VerificadorCapacidades>(contexto.capacidad, app->carpetas_);
  app->contexto_ = std::move(contexto);
  app->clave_ = clave_;
  app->registro_ = registro_;
  app->plugins_ = std::move(plugins_);
  app->manejador_ = std::move(manejador_);
  app->canales_ = std::move(canales_);
  app->ventana_ = std::make_unique<EstadoVentana>();

  // Plugins receive the application itself, so folders, verifier, context and registry are filled
  // in before this loop.
  for (auto& p : app->plugins_)
    if (auto r = p->inicializar(*app); !r) return fallo("plugin " + p->facilidad() + ": " + r.error());

  g_set_prgname("corvalo2");
  if (!gtk_init_check(nullptr, nullptr)) return fallo("no se pudo abrir la pantalla (GTK)");
  g_set_application_name(app->contexto_.identidad.nombre_producto.c_str());

  std::string prefijo;
  if (app->contexto_.seguridad.asset_activo) {
    if (auto r = app->ventana_->servidor.iniciar(); !r) return fallo(r.error());
    prefijo = app->ventana_->servidor.prefijo();
  }

  std::vector<std::string> guiones;
  // Taken by copy, so the builder's own scripts keep the placeholder. With assets off the prefix
  // is empty and the placeholder is simply removed.
  for (auto g : guiones_) {
    for (auto p = g.find("__CORVALO_PREFIJO_ASSET__"); p != std::string::npos; p = g.find("__CORVALO_PREFIJO_ASSET__"))
      g.replace(p, std::strlen("__CORVALO_PREFIJO_ASSET__"), prefijo);
    guiones.push_back(std::move(g));
  }
  for (auto& p : app->plugins_)
    if (auto g = p->guion_pagina(); !g.empty()) guiones.push_back(std::move(g));
  for (const auto& g : app->contexto_.guiones_globales) guiones.push_back(g);
  for (auto& g : adicionales_) guiones.push_back(std::move(g));

  if (auto r = InternoVentana::crear(*app, guiones); !r) return fallo(r.error());
  return app;
}

}  // namespace corvalo::ventana
