// The window and its web view: built from the configuration, reloaded when the page's process
// ends, closed on request, and the end of the event loop when it is gone.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/ventana/composicion.h"
#include "platform/ventana/ventana_interna.h"

namespace corvalo::ventana {

Resultado<void> InternoVentana::crear(Aplicacion& app, const std::vector<std::string>& guiones) {
  const ContextoAplicacion& cx = app.contexto_;
  if (cx.ventanas.empty()) return fallo("la configuración no tiene ventanas");
  const ConfigVentana& cv = cx.ventanas.front();
  EstadoVentana& v = *app.ventana_;

  // The web view's own data (local storage included) stays in the one folder kept for it.
  const std::string datos_web = app.carpetas_.vista_web.string();
  const std::string cache_web = (app.carpetas_.vista_web / "cache").string();
  WebKitWebsiteDataManager* gestor =
      cx.vista_web.incognito ? webkit_website_data_manager_new_ephemeral()
                             : webkit_website_data_manager_new("base-data-directory", datos_web.c_str(),
                                                               "base-cache-directory", cache_web.c_str(), nullptr);
  WebKitWebContext* contexto = webkit_web_context_new_with_website_data_manager(gestor);
  g_object_unref(gestor);
  webkit_web_context_set_cache_model(contexto, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(contexto, kEsquema, esquema, &app, nullptr);
  WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto);
  webkit_security_manager_register_uri_scheme_as_secure(seguridad, kEsquema);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, kEsquema);

  v.contenido = webkit_user_content_manager_new();
  // The page's requests come with WebKit's reply, which carries each answer back to the promise
  // of the page that asked.
  g_signal_connect(v.contenido, (std::string("script-message-with-reply-received::") + kCanal).c_str(),
                   G_CALLBACK(mensaje), &app);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(v.contenido, kCanal, nullptr))
    return fallo("no se pudo registrar el canal de la página");
  for (auto& [nombre, f] : app.canales_) {
    g_signal_connect(v.contenido, ("script-message-received::" + nombre).c_str(), G_CALLBACK(canal_extra), &f);
    webkit_user_content_manager_register_script_message_handler(v.contenido, nombre.c_str());
  }
  for (const auto& g : guiones) {
    WebKitUserScript* s = webkit_user_script_new(g.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(v.contenido, s);
    webkit_user_script_unref(s);
  }

  WebKitSettings* ajustes = webkit_settings_new();
  webkit_settings_set_enable_javascript(ajustes, TRUE);
#ifdef NDEBUG
  const bool desarrollo = cx.vista_web.herramientas_desarrollo.value_or(false);
#else
  const bool desarrollo = cx.vista_web.herramientas_desarrollo.value_or(true);
#endif
  webkit_settings_set_enable_developer_extras(ajustes, desarrollo);
  webkit_settings_set_enable_write_console_messages_to_stdout(ajustes, desarrollo);
  webkit_settings_set_enable_back_forward_navigation_gestures(ajustes, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(ajustes, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(ajustes, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(ajustes, FALSE);
  // Compositing by the machine (composicion.h says why): none on software GL.
  switch (elegir_composicion(std::getenv("CORVALO_COMPOSICION"))) {
    case Composicion::nunca:
      webkit_settings_set_hardware_acceleration_policy(ajustes, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
      break;
    case Composicion::siempre:
      webkit_settings_set_hardware_acceleration_policy(ajustes, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
      break;
    case Composicion::por_defecto:
      break;
  }

  v.vista = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto, "user-content-manager",
                                         v.contenido, "settings", ajustes, nullptr));
  g_object_unref(ajustes);
  g_object_unref(contexto);
  g_signal_connect(v.vista, "decide-policy", G_CALLBACK(decidir), &app);
  g_signal_connect(v.vista, "load-changed", G_CALLBACK(carga), &app);
  g_signal_connect(v.vista, "web-process-terminated", G_CALLBACK(proceso_terminado), &app);
  g_signal_connect(v.vista, "create", G_CALLBACK(nueva_ventana), &app);
  if (!cx.vista_web.atajos_zoom) g_signal_connect(v.vista, "notify::zoom-level", G_CALLBACK(zoom), nullptr);

  v.ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(v.ventana);
  gtk_window_set_title(w, cv.titulo.c_str());
  gtk_window_set_role(w, cv.etiqueta.c_str());
  gtk_window_set_default_size(w, cv.ancho, cv.alto);
  if (cv.centrada) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  if (cv.ancho_minimo > 0 || cv.alto_minimo > 0) {
    GdkGeometry g{};
    g.min_width = cv.ancho_minimo;
    g.min_height = cv.alto_minimo;
    gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(w, cv.redimensionable);
  gtk_window_set_decorated(w, cv.decoraciones);
  gtk_window_set_deletable(w, cv.cerrable);
  gtk_window_set_keep_above(w, cv.siempre_encima);
  gtk_window_set_skip_taskbar_hint(w, cv.omitir_barra_tareas);
  gtk_window_set_accept_focus(w, cv.foco);
  if (cv.maximizada) gtk_window_maximize(w);
  if (cv.pantalla_completa) gtk_window_fullscreen(w);

  GList* iconos = nullptr;
  for (auto png : cx.iconos_png) {
    GdkPixbufLoader* cargador = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (cargador && gdk_pixbuf_loader_write(cargador, png.data(), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(cargador, nullptr)) {
      if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(cargador)) iconos = g_list_append(iconos, g_object_ref(p));
    }
    if (cargador) g_object_unref(cargador);
  }
  if (iconos) {
    gtk_window_set_icon_list(w, iconos);
    g_list_free_full(iconos, g_object_unref);
  }

  gtk_container_add(GTK_CONTAINER(v.ventana), GTK_WIDGET(v.vista));
  g_signal_connect(v.ventana, "delete-event", G_CALLBACK(cierre_pedido), &app);
  g_signal_connect(v.ventana, "destroy", G_CALLBACK(destruida), &app);

  // Files dragged in from outside are taken by the window, which does nothing with them.
  gtk_drag_dest_unset(GTK_WIDGET(v.vista));
  if (cx.vista_web.arrastrar_soltar) {
    static const GtkTargetEntry objetivos[] = {{const_cast<char*>("text/uri-list"), 0, 0},
                                               {const_cast<char*>("text/plain"), 0, 1}};
    gtk_drag_dest_set(v.ventana, GTK_DEST_DEFAULT_ALL, objetivos, 2, GDK_ACTION_COPY);
  }

  const std::string url = std::string(kOrigen) + "/" + cv.url;
  webkit_web_view_load_uri(v.vista, url.c_str());
  if (cv.visible) {
    gtk_widget_show_all(v.ventana);
    gtk_drag_dest_unset(GTK_WIDGET(v.vista));
    if (cv.foco) gtk_window_present(w);
  }
  gtk_widget_grab_focus(GTK_WIDGET(v.vista));
  return {};
}

void InternoVentana::carga(WebKitWebView*, WebKitLoadEvent evento, gpointer datos) {
  auto* app = static_cast<Aplicacion*>(datos);
  if (evento == WEBKIT_LOAD_COMMITTED) {
    app->ventana_->oyentes.clear();
    ++app->ventana_->generacion;
  }
}

gboolean InternoVentana::proceso_terminado(WebKitWebView* vista, WebKitWebProcessTerminationReason motivo, gpointer datos) {
  auto* app = static_cast<Aplicacion*>(datos);
  std::fprintf(stderr, "corvalo: el proceso de la página terminó (%d); se vuelve a cargar\n", int(motivo));
  app->ventana_->oyentes.clear();
  ++app->ventana_->generacion;
  webkit_web_view_reload(vista);
  return TRUE;
}

static bool escucha_cierre(const EstadoVentana& v) {
  auto it = v.oyentes.find(kEventoCierre);
  return it != v.oyentes.end() && !it->second.empty();
}

// A close request (title-bar button, Alt+F4) goes to the page, which asks the DJ and destroys the
// window itself. One that comes before the page listens is held until it does.
gboolean InternoVentana::cierre_pedido(GtkWidget*, GdkEvent*, gpointer datos) {
  auto* app = static_cast<Aplicacion*>(datos);
  EstadoVentana& v = *app->ventana_;
  if (escucha_cierre(v)) {
    app->emitir(kEventoCierre, nlohmann::json::object());
  } else if (v.cierre_retenido == 0) {
    std::fputs("corvalo: pedido de cierre antes de que la página lo escuche; se retiene hasta que escuche\n", stderr);
    v.cierre_retenido = g_timeout_add_seconds(kSegundosCierreRetenido, cierre_vencido, app);
  }
  return TRUE;
}

// The page has just listened to `evento` (its answer is already on its way, and the page holds this
// emission until that answer has put its handler in place): a held close request is handed to it now.
void InternoVentana::escucha_nueva(Aplicacion* app, const std::string& evento) {
  EstadoVentana& v = *app->ventana_;
  if (evento != kEventoCierre || v.cierre_retenido == 0) return;
  g_source_remove(v.cierre_retenido);
  v.cierre_retenido = 0;
  app->emitir(kEventoCierre, nlohmann::json::object());
}

// The page did not listen in time: it is not going to ask, so the window closes as it would with
// no page at all.
gboolean InternoVentana::cierre_vencido(gpointer datos) {
  auto* app = static_cast<Aplicacion*>(datos);
  EstadoVentana& v = *app->ventana_;
  v.cierre_retenido = 0;
  if (v.cerrada || !v.ventana) return G_SOURCE_REMOVE;
  std::fprintf(stderr, "corvalo: la página no escuchó el pedido de cierre en %u s; la ventana se cierra\n",
               kSegundosCierreRetenido);
  gtk_widget_destroy(v.ventana);
  return G_SOURCE_REMOVE;
}

void InternoVentana::destruida(GtkWidget*, gpointer datos) {
  auto* app = static_cast<Aplicacion*>(datos);
  EstadoVentana& v = *app->ventana_;
  v.cerrada = true;
  v.vista = nullptr;
  if (v.cierre_retenido != 0) {
    g_source_remove(v.cierre_retenido);
    v.cierre_retenido = 0;
  }
  gtk_main_quit();
}

void InternoVentana::zoom(WebKitWebView* vista, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(vista) != 1.0) webkit_web_view_set_zoom_level(vista, 1.0);
}

Aplicacion::~Aplicacion() = default;

int Aplicacion::ejecutar() {
  if (ventana_ && !ventana_->cerrada) gtk_main();
  return codigo_salida_;
}

void* Aplicacion::ventana_nativa() const {
  return ventana_ && !ventana_->cerrada ? ventana_->ventana : nullptr;
}

void Aplicacion::emitir(const std::string& evento, const nlohmann::json& carga) {
  if (!ventana_ || ventana_->cerrada || !ventana_->vista) return;
  std::string guion = "window.__CORVALO__&&window.__CORVALO__._emitir(" + escribir(nlohmann::json(evento)) + "," +
                      escribir(carga) + ");";
  webkit_web_view_evaluate_javascript(ventana_->vista, guion.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Aplicacion::destruir_ventana() {
  if (!ventana_ || ventana_->cerrada || !ventana_->ventana) return;
  // Not from inside the web view's own signal: on the next turn of the loop.
  g_idle_add(
      [](gpointer datos) -> gboolean {
        auto* v = static_cast<EstadoVentana*>(datos);
        if (!v->cerrada && v->ventana) gtk_widget_destroy(v->ventana);
        return G_SOURCE_REMOVE;
      },
      ventana_.get());
}

}  // namespace corvalo::ventana
