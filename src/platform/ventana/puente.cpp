// The page bridge: each request of the page is checked (its page, its invoke key), then routed
// to the framework's own operations, a plugin, or the application's command handler; answers go
// back to the page that asked, never to a page loaded since.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/ventana/tiempo_constante.h"
#include "platform/ventana/ventana_interna.h"

namespace corvalo::ventana {

void Operacion::ok(const nlohmann::json& valor) { respondedor.responder({true, escribir(valor)}); }
void Operacion::error(const std::string& mensaje) {
  respondedor.responder({false, escribir(nlohmann::json(mensaje))});
}

namespace {

// Runs `f` on the thread of the window's event loop: at once when called there, otherwise on the
// loop's next turn.
void en_hilo_de_la_ventana(std::function<void()> f) {
  if (g_main_context_is_owner(g_main_context_default())) return f();
  auto tarea = std::make_unique<std::function<void()>>(std::move(f));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      tarea.release(), [](gpointer d) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(d)); });
}

}  // namespace

// WebKit's reply to one script message, which resolves the page's postMessage promise: the answer
// travels back with WebKit's own message, with no script to compile and run per answer. WebKit
// answers "undefined" by itself when the last reference goes without an answer, and its reply
// belongs to the window's thread: it is answered and released there, whichever thread answers.
class RespuestaPagina {
 public:
  RespuestaPagina(WebKitScriptMessageReply* r, JSCContext* c)
      : respuesta_(webkit_script_message_reply_ref(r)), contexto_(JSC_CONTEXT(g_object_ref(c))) {}
  RespuestaPagina(const RespuestaPagina&) = delete;
  RespuestaPagina& operator=(const RespuestaPagina&) = delete;
  ~RespuestaPagina() {
    webkit_script_message_reply_unref(respuesta_);
    g_object_unref(contexto_);
  }

  // The answer as one text the page parses: [1, value] or [0, error].
  void enviar(const Respuesta& r) {
    const std::string texto = std::string(r.ok ? "[1," : "[0,") + (r.json.empty() ? "null" : r.json) + "]";
    JSCValue* valor = jsc_value_new_string(contexto_, texto.c_str());
    webkit_script_message_reply_return_value(respuesta_, valor);
    g_object_unref(valor);
  }

  // Shared by the request's responder; the last holder may be any thread.
  static std::shared_ptr<RespuestaPagina> crear(WebKitScriptMessageReply* r, JSCContext* c) {
    return std::shared_ptr<RespuestaPagina>(std::make_unique<RespuestaPagina>(r, c).release(), [](RespuestaPagina* p) {
      en_hilo_de_la_ventana([p] { std::unique_ptr<RespuestaPagina>{p}; });
    });
  }

 private:
  WebKitScriptMessageReply* respuesta_;
  JSCContext* contexto_;
};

void InternoVentana::responder(Aplicacion* app, std::uint64_t generacion, std::shared_ptr<RespuestaPagina> destino,
                               Respuesta r) {
  en_hilo_de_la_ventana([app, generacion, destino = std::move(destino), r = std::move(r)] {
    EstadoVentana* v = app->ventana_.get();
    if (!v || v->cerrada || !v->vista || generacion != v->generacion) return;
    destino->enviar(r);
  });
}

void InternoVentana::operacion_evento(Aplicacion* app, Operacion& op) {
  EstadoVentana& v = *app->ventana_;
  const std::string evento = op.args.value("event", std::string());
  if (op.nombre == "listen") {
    if (evento.empty()) return op.error("Falta el argumento event");
    std::uint64_t id = v.siguiente_oyente++;
    v.oyentes[evento].insert(id);
    op.ok(id);
    escucha_nueva(app, evento);
    return;
  }
  if (op.nombre == "unlisten") {
    auto it = op.args.find("eventId");
    if (it != op.args.end() && it->is_number_unsigned()) v.oyentes[evento].erase(it->get<std::uint64_t>());
    return op.ok(nullptr);
  }
  if (op.nombre == "emit" || op.nombre == "emit_to") {
    if (evento.empty()) return op.error("Falta el argumento event");
    app->emitir(evento, op.args.contains("payload") ? op.args["payload"] : nlohmann::json());
    return op.ok(nullptr);
  }
  op.error("Operación no disponible: plugin:event|" + op.nombre);
}

void InternoVentana::operacion_ventana(Aplicacion* app, Operacion& op) {
  EstadoVentana& v = *app->ventana_;
  GtkWindow* w = GTK_WINDOW(v.ventana);
  GdkWindow* gw = gtk_widget_get_window(v.ventana);
  const auto estado = gw ? gdk_window_get_state(gw) : GdkWindowState(0);
  const std::string& n = op.nombre;
  if (n == "destroy") {
    op.ok(nullptr);
    app->destruir_ventana();
    return;
  }
  if (n == "title") return op.ok(gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
  if (n == "is_maximized") return op.ok(gtk_window_is_maximized(w) != FALSE);
  if (n == "is_fullscreen") return op.ok((estado & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (n == "is_minimized") return op.ok((estado & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (n == "is_focused") return op.ok(gtk_window_is_active(w) != FALSE);
  if (n == "is_decorated") return op.ok(gtk_window_get_decorated(w) != FALSE);
  if (n == "is_resizable") return op.ok(gtk_window_get_resizable(w) != FALSE);
  if (n == "is_visible") return op.ok(gtk_widget_get_visible(v.ventana) != FALSE);
  if (n == "is_maximizable" || n == "is_minimizable" || n == "is_closable" || n == "is_enabled")
    return op.ok(true);
  if (n == "is_always_on_top") return op.ok((estado & GDK_WINDOW_STATE_ABOVE) != 0);
  if (n == "scale_factor") return op.ok(gtk_widget_get_scale_factor(v.ventana));
  if (n == "inner_size" || n == "outer_size") {
    int f = gtk_widget_get_scale_factor(v.ventana);
    int ancho = gtk_widget_get_allocated_width(v.ventana), alto = gtk_widget_get_allocated_height(v.ventana);
    return op.ok({{"width", ancho * f}, {"height", alto * f}});
  }
  if (n == "inner_position" || n == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    int f = gtk_widget_get_scale_factor(v.ventana);
    return op.ok({{"x", x * f}, {"y", y * f}});
  }
  if (n == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w); else gtk_window_maximize(w);
    return op.ok(nullptr);
  }
  op.error("Operación no disponible: plugin:window|" + n);
}

void InternoVentana::operacion_app(Aplicacion* app, Operacion& op) {
  const auto& id = app->contexto_.identidad;
  if (op.nombre == "name") return op.ok(id.nombre_producto);
  if (op.nombre == "version") return op.ok(id.version);
  if (op.nombre == "identifier") return op.ok(id.identificador);
  op.error("Operación no disponible: plugin:app|" + op.nombre);
}

// One request of the page: {comando, args, id, clave}. It is answered through `respuesta` (a
// request left unanswered gets "undefined" from WebKit).
gboolean InternoVentana::mensaje(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* respuesta,
                                 gpointer datos) {
  mensaje_pagina(static_cast<Aplicacion*>(datos), valor, respuesta);
  return TRUE;
}

void InternoVentana::mensaje_pagina(Aplicacion* app, JSCValue* valor, WebKitScriptMessageReply* respuesta) {
  EstadoVentana& v = *app->ventana_;
  // Only the page the program serves, in its window, may call the bridge.
  if (!es_pagina_propia(webkit_web_view_get_uri(v.vista))) {
    std::fputs("corvalo: pedido de una página ajena rechazado\n", stderr);
    return;
  }
  if (!jsc_value_is_string(valor)) return;
  char* texto = jsc_value_to_string(valor);
  // Read with the nesting bound: a request nested past it costs no more than one nested to it.
  auto pedido = leer_pedido(texto ? texto : "");
  g_free(texto);
  if (!pedido.is_object() || !pedido.contains("id") || !pedido["id"].is_number()) return;
  const std::uint64_t generacion = v.generacion;
  Respondedor respondedor([app, generacion, destino = RespuestaPagina::crear(respuesta, jsc_value_get_context(valor))](
                              Respuesta r) { responder(app, generacion, destino, std::move(r)); });

  auto rechazar = [&](const std::string& m) { respondedor.responder({false, escribir(nlohmann::json(m))}); };
  // The invoke key first, before anything is looked at.
  if (!pedido.contains("clave") || !pedido["clave"].is_string() ||
      !iguales_tiempo_constante(pedido["clave"].get_ref<const std::string&>(), app->clave_))
    return rechazar("Clave de invocación inválida");
  if (!pedido.contains("comando") || !pedido["comando"].is_string()) return rechazar("Pedido mal formado");
  std::string comando = pedido["comando"];
  // Moved out of the request, never copied: a copy recurses as deep as the page nests them.
  nlohmann::json args = nlohmann::json::object();
  if (auto it = pedido.find("args"); it != pedido.end() && it->is_object()) args = std::move(*it);

  if (comando.rfind("plugin:", 0) == 0) {
    // The operations copy and write what they are given (an event's payload): nothing deeper
    // than the bound gets that far. The application's commands are bounded by their dispatcher.
    if (anida_mas_de(args)) return rechazar(texto_anidamiento_excesivo(comando));
    const std::string etiqueta = app->contexto_.ventanas.empty() ? "main" : app->contexto_.ventanas[0].etiqueta;
    if (auto permitido = app->verificador_->operacion(etiqueta, comando); !permitido)
      return rechazar(permitido.error());
    auto barra = comando.find('|');
    if (barra == std::string::npos) return rechazar(texto_operacion_no_permitida(comando));
    Operacion op{comando.substr(7, barra - 7), comando.substr(barra + 1), std::move(args), std::move(respondedor)};
    if (op.facilidad == "event") return operacion_evento(app, op);
    if (op.facilidad == "window") return operacion_ventana(app, op);
    if (op.facilidad == "app") return operacion_app(app, op);
    for (auto& p : app->plugins_)
      if (p->facilidad() == op.facilidad) return p->manejar(op, *app);
    return op.error("Operación no disponible: " + comando);
  }

  // The application's own commands skip the capability check.
  Solicitud solicitud{comando, std::move(args), *app->registro_, std::move(respondedor)};
  if (app->manejador_) app->manejador_(solicitud);
  if (!solicitud.respondedor.respondido())
    solicitud.respondedor.responder({false, escribir(nlohmann::json(texto_comando_desconocido(comando)))});
}

void InternoVentana::canal_extra(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer datos) {
  auto* f = static_cast<std::function<void(const std::string&)>*>(datos);
  char* t = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
  (*f)(t ? t : "");
  g_free(t);
}

}  // namespace corvalo::ventana
