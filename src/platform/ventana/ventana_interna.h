#pragma once
// Inside the window framework: the window's GTK and WebKit objects, and the functions that the
// builder, the bridge, the page-file scheme, the navigation policy and the window's lifecycle
// share. Each group is defined in a file of its own:
//   puente.cpp            the page's requests: invoke key, platform operations, commands, answers
//   esquema_paginas.cpp   the page files on corvalo://app/...
//   navegacion.cpp        what the web view may navigate to or open
//   ventana.cpp           the window and its web view: creation, loads, close, end
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "platform/ventana/aplicacion.h"
#include "platform/ventana/servidor_archivos.h"

namespace corvalo::ventana {

inline constexpr const char* kEsquema = "corvalo";
inline constexpr const char* kOrigen = "corvalo://app";
inline constexpr const char* kCanal = "corvalo";
inline constexpr const char* kEventoCierre = "cerrar-solicitado";
// How long a close request waits for a page that does not listen to it yet (still loading, or
// reloading after its process ended); a page that has not listened by then lets the window close.
inline constexpr unsigned kSegundosCierreRetenido = 10;

inline std::string escribir(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The page the program serves: the fixed origin, any path below it.
inline bool es_pagina_propia(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  std::string_view o(kOrigen);
  return u.size() > o.size() && u.substr(0, o.size()) == o && u[o.size()] == '/';
}

struct EstadoVentana {
  GtkWidget* ventana = nullptr;
  WebKitWebView* vista = nullptr;
  WebKitUserContentManager* contenido = nullptr;
  ServidorArchivos servidor;
  std::map<std::string, std::set<std::uint64_t>> oyentes;  // event -> listener ids
  std::uint64_t siguiente_oyente = 1;
  std::uint64_t generacion = 0;  // grows with every page load; stale answers are dropped
  guint cierre_retenido = 0;     // timeout of a close request held for the page; 0 when none
  bool cerrada = false;
};

class RespuestaPagina;  // WebKit's reply to one request of the page (puente.cpp)

struct InternoVentana {
  // The bridge (puente.cpp).
  static void responder(Aplicacion* app, std::uint64_t generacion, std::shared_ptr<RespuestaPagina> destino,
                        Respuesta r);
  static void operacion_evento(Aplicacion* app, Operacion& op);
  static void operacion_ventana(Aplicacion* app, Operacion& op);
  static void operacion_app(Aplicacion* app, Operacion& op);
  static gboolean mensaje(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* respuesta,
                          gpointer datos);
  static void mensaje_pagina(Aplicacion* app, JSCValue* valor, WebKitScriptMessageReply* respuesta);
  static void canal_extra(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer datos);

  // The page files (esquema_paginas.cpp).
  static void esquema(WebKitURISchemeRequest* pedido, gpointer datos);

  // Navigation policy (navegacion.cpp).
  static gboolean decidir(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo, gpointer);
  static GtkWidget* nueva_ventana(WebKitWebView*, WebKitNavigationAction*, gpointer);

  // The window's lifecycle (ventana.cpp).
  static Resultado<void> crear(Aplicacion& app, const std::vector<std::string>& guiones);
  static void carga(WebKitWebView*, WebKitLoadEvent evento, gpointer datos);
  static gboolean proceso_terminado(WebKitWebView* vista, WebKitWebProcessTerminationReason motivo, gpointer datos);
  static gboolean cierre_pedido(GtkWidget*, GdkEvent*, gpointer datos);
  static void escucha_nueva(Aplicacion* app, const std::string& evento);
  static gboolean cierre_vencido(gpointer datos);
  static void destruida(GtkWidget*, gpointer datos);
  static void zoom(WebKitWebView* vista, GParamSpec*, gpointer);
};

}  // namespace corvalo::ventana
