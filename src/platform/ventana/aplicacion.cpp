#include "platform/ventana/aplicacion.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include <gtk/gtk.h>
#include <sys/random.h>
#include <webkit2/webkit2.h>

#include "platform/ventana/guiones.h"
#include "platform/ventana/paginas.h"
#include "platform/ventana/servidor_archivos.h"

namespace corvalo::ventana {

namespace {

constexpr const char* kEsquema = "corvalo";
constexpr const char* kOrigen = "corvalo://app";
constexpr const char* kCanal = "corvalo";
constexpr const char* kEventoCierre = "cerrar-solicitado";

std::string escribir(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool iguales_tiempo_constante(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

// The page the program serves: the fixed origin, any path below it.
bool es_pagina_propia(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  std::string_view o(kOrigen);
  return u.size() > o.size() && u.substr(0, o.size()) == o && u[o.size()] == '/';
}

}  // namespace

void Operacion::ok(const nlohmann::json& valor) { respondedor.responder({true, escribir(valor)}); }
void Operacion::error(const std::string& mensaje) {
  respondedor.responder({false, escribir(nlohmann::json(mensaje))});
}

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

// ---- the window and its web view ----

struct EstadoVentana {
  GtkWidget* ventana = nullptr;
  WebKitWebView* vista = nullptr;
  WebKitUserContentManager* contenido = nullptr;
  ServidorArchivos servidor;
  std::map<std::string, std::set<std::uint64_t>> oyentes;  // event -> listener ids
  std::uint64_t siguiente_oyente = 1;
  std::uint64_t generacion = 0;  // grows with every page load; stale answers are dropped
  bool cerrada = false;
};

struct PuenteVentana {
  static void responder(Aplicacion* app, std::uint64_t generacion, double id, const Respuesta& r) {
    EstadoVentana* v = app->ventana_.get();
    if (!v || v->cerrada || !v->vista || generacion != v->generacion) return;
    std::string guion = "window.__CORVALO__&&window.__CORVALO__._responder(" + escribir(nlohmann::json(id)) +
                        "," + (r.ok ? "true" : "false") + "," + (r.json.empty() ? "null" : r.json) + ");";
    webkit_web_view_evaluate_javascript(v->vista, guion.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  static void operacion_evento(Aplicacion* app, Operacion& op) {
    EstadoVentana& v = *app->ventana_;
    const std::string evento = op.args.value("event", std::string());
    if (op.nombre == "listen") {
      if (evento.empty()) return op.error("Falta el argumento event");
      std::uint64_t id = v.siguiente_oyente++;
      v.oyentes[evento].insert(id);
      return op.ok(id);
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

  static void operacion_ventana(Aplicacion* app, Operacion& op) {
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

  static void operacion_app(Aplicacion* app, Operacion& op) {
    const auto& id = app->contexto_.identidad;
    if (op.nombre == "name") return op.ok(id.nombre_producto);
    if (op.nombre == "version") return op.ok(id.version);
    if (op.nombre == "identifier") return op.ok(id.identificador);
    op.error("Operación no disponible: plugin:app|" + op.nombre);
  }

  // One request of the page: {comando, args, id, clave}.
  static void mensaje(WebKitUserContentManager*, WebKitJavascriptResult* resultado, gpointer datos) {
    auto* app = static_cast<Aplicacion*>(datos);
    EstadoVentana& v = *app->ventana_;
    // Only the page the program serves, in its window, may call the bridge.
    if (!es_pagina_propia(webkit_web_view_get_uri(v.vista))) {
      std::fputs("corvalo: pedido de una página ajena rechazado\n", stderr);
      return;
    }
    JSCValue* valor = webkit_javascript_result_get_js_value(resultado);
    if (!jsc_value_is_string(valor)) return;
    char* texto = jsc_value_to_string(valor);
    auto pedido = nlohmann::json::parse(texto, nullptr, false);
    g_free(texto);
    if (!pedido.is_object() || !pedido.contains("id") || !pedido["id"].is_number()) return;
    const double id = pedido["id"].get<double>();
    const std::uint64_t generacion = v.generacion;
    Respondedor respondedor([app, generacion, id](Respuesta r) { responder(app, generacion, id, r); });

    auto rechazar = [&](const std::string& m) { respondedor.responder({false, escribir(nlohmann::json(m))}); };
    // The invoke key first, before anything is looked at.
    if (!pedido.contains("clave") || !pedido["clave"].is_string() ||
        !iguales_tiempo_constante(pedido["clave"].get_ref<const std::string&>(), app->clave_))
      return rechazar("Clave de invocación inválida");
    if (!pedido.contains("comando") || !pedido["comando"].is_string()) return rechazar("Pedido mal formado");
    std::string comando = pedido["comando"];
    nlohmann::json args = pedido.contains("args") && pedido["args"].is_object() ? pedido["args"]
                                                                               : nlohmann::json::object();

    if (comando.rfind("plugin:", 0) == 0) {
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

  // The page files on corvalo://app/...
  static void esquema(WebKitURISchemeRequest* pedido, gpointer datos) {
    auto* app = static_cast<Aplicacion*>(datos);
    const char* uri = webkit_uri_scheme_request_get_uri(pedido);
    std::string ruta = webkit_uri_scheme_request_get_path(pedido) ? webkit_uri_scheme_request_get_path(pedido) : "";
    if (ruta.empty() || ruta == "/") ruta = "/index.html";
    std::optional<Resultado<std::vector<std::uint8_t>>> archivo;
    if (es_pagina_propia(uri)) archivo = leer_pagina(app->contexto_.paginas, ruta);
    int estado = 200;
    std::vector<std::uint8_t> cuerpo;
    if (!archivo) {
      estado = 404;
    } else if (!*archivo) {
      estado = 500;
      std::fprintf(stderr, "corvalo: %s: %s\n", ruta.c_str(), archivo->error().c_str());
    } else {
      cuerpo = std::move(archivo->valor());
    }
    const gsize largo = cuerpo.size();
    auto* copia = static_cast<std::uint8_t*>(g_malloc(largo ? largo : 1));
    if (largo) std::memcpy(copia, cuerpo.data(), largo);
    GInputStream* flujo = g_memory_input_stream_new_from_data(copia, static_cast<gssize>(largo), g_free);
    WebKitURISchemeResponse* respuesta = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(largo));
    webkit_uri_scheme_response_set_status(respuesta, estado, estado == 200 ? "OK" : estado == 404 ? "Not Found" : "Error");
    webkit_uri_scheme_response_set_content_type(respuesta, estado == 200 ? tipo_contenido(ruta).c_str() : "text/plain");
    SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(cabeceras, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(respuesta, cabeceras);
    webkit_uri_scheme_request_finish_with_response(pedido, respuesta);
    g_object_unref(respuesta);
    g_object_unref(flujo);
  }

  // Nothing navigates the window away from the program's page (a dropped file, a link, a script).
  static gboolean decidir(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo, gpointer) {
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* accion = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
      std::string_view u = uri ? uri : "";
      if (es_pagina_propia(uri) || u == "about:blank" || u == "about:srcdoc") webkit_policy_decision_use(decision);
      else webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(r)) {
        webkit_policy_decision_ignore(decision);  // no downloads
        return TRUE;
      }
    }
    return FALSE;
  }

  static void carga(WebKitWebView*, WebKitLoadEvent evento, gpointer datos) {
    auto* app = static_cast<Aplicacion*>(datos);
    if (evento == WEBKIT_LOAD_COMMITTED) {
      app->ventana_->oyentes.clear();
      ++app->ventana_->generacion;
    }
  }

  static gboolean proceso_terminado(WebKitWebView* vista, WebKitWebProcessTerminationReason motivo, gpointer datos) {
    auto* app = static_cast<Aplicacion*>(datos);
    std::fprintf(stderr, "corvalo: el proceso de la página terminó (%d); se vuelve a cargar\n", int(motivo));
    app->ventana_->oyentes.clear();
    ++app->ventana_->generacion;
    webkit_web_view_reload(vista);
    return TRUE;
  }

  // The close button asks the page when it listens; otherwise the window closes as usual.
  static gboolean cierre_pedido(GtkWidget*, GdkEvent*, gpointer datos) {
    auto* app = static_cast<Aplicacion*>(datos);
    auto it = app->ventana_->oyentes.find(kEventoCierre);
    if (it == app->ventana_->oyentes.end() || it->second.empty()) return FALSE;
    app->emitir(kEventoCierre, nlohmann::json::object());
    return TRUE;
  }

  static void destruida(GtkWidget*, gpointer datos) {
    auto* app = static_cast<Aplicacion*>(datos);
    app->ventana_->cerrada = true;
    app->ventana_->vista = nullptr;
    gtk_main_quit();
  }

  static void zoom(WebKitWebView* vista, GParamSpec*, gpointer) {
    if (webkit_web_view_get_zoom_level(vista) != 1.0) webkit_web_view_set_zoom_level(vista, 1.0);
  }

  static GtkWidget* nueva_ventana(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void canal_extra(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer datos) {
    auto* f = static_cast<std::function<void(const std::string&)>*>(datos);
    char* t = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
    (*f)(t ? t : "");
    g_free(t);
  }

  static Resultado<void> crear(Aplicacion& app, const std::vector<std::string>& guiones) {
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
    g_signal_connect(v.contenido, (std::string("script-message-received::") + kCanal).c_str(),
                     G_CALLBACK(mensaje), &app);
    if (!webkit_user_content_manager_register_script_message_handler(v.contenido, kCanal))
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
};

Resultado<std::unique_ptr<Aplicacion>> ConstructorAplicacion::construir(ContextoAplicacion contexto) {
  std::unique_ptr<Aplicacion> app(new Aplicacion());
  app->carpetas_ = carpetas_usuario(contexto.identidad.identificador);
  crear_carpetas(app->carpetas_);
  app->verificador_ = std::make_unique<VerificadorCapacidades>(contexto.capacidad, app->carpetas_);
  app->contexto_ = std::move(contexto);
  app->clave_ = clave_;
  app->registro_ = registro_;
  app->plugins_ = std::move(plugins_);
  app->manejador_ = std::move(manejador_);
  app->canales_ = std::move(canales_);
  app->ventana_ = std::make_unique<EstadoVentana>();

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
  for (auto g : guiones_) {
    for (auto p = g.find("__CORVALO_PREFIJO_ASSET__"); p != std::string::npos; p = g.find("__CORVALO_PREFIJO_ASSET__"))
      g.replace(p, std::strlen("__CORVALO_PREFIJO_ASSET__"), prefijo);
    guiones.push_back(std::move(g));
  }
  for (auto& p : app->plugins_)
    if (auto g = p->guion_pagina(); !g.empty()) guiones.push_back(std::move(g));
  for (const auto& g : app->contexto_.guiones_globales) guiones.push_back(g);
  for (auto& g : adicionales_) guiones.push_back(std::move(g));

  if (auto r = PuenteVentana::crear(*app, guiones); !r) return fallo(r.error());
  return app;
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
