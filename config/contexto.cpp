/*
 * Assembles the fixed configuration that the program hands to its window layer, taking only the
 * table of page files from the caller. One static table of facilities feeds both the catalogue of
 * operations and the set granted to the window, so the two cannot drift apart. Folder and address
 * patterns then narrow what the file and opener operations may reach. A script added at the end
 * gives the page a frozen object that calls a few of those operations by their full names.
 */
#include "config/contexto.h"

#include <string>
#include <vector>

namespace corvalo::config {

namespace {

constexpr const char* kNombre = "Corvalo 2";
constexpr const char* kVersion = "0.1.0";
constexpr const char* kIdentificador = "com.ostrelind.corvalo2";

// One row of the table: every operation in it shares the row's description when the catalogue is
// filled.
struct Facilidad {
  const char* nombre;
  std::vector<const char*> operaciones;
  const char* descripcion;
};

// What the framework offers the page, facility by facility, and which of it the page is granted.
const std::vector<Facilidad>& facilidades_concedidas() {
  // Adding a name here both declares the operation and grants it to the page, since
  // construir_contexto copies each entry into the two lists.
  static const std::vector<Facilidad> f = {
      {"window",
       {"available_monitors", "current_monitor", "primary_monitor", "monitor_from_point", "scale_factor",
        "inner_position", "outer_position", "inner_size", "outer_size", "cursor_position", "title", "theme",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top",
        "activity_name", "scene_identifier", "get_all_windows", "internal_toggle_maximize", "destroy"},
       "window queries, the maximise toggle and closing the window at once"},
      {"event", {"emit", "emit_to", "listen", "unlisten"}, "events between the page and the program"},
      {"dialog", {"message", "open", "save"}, "native messages and questions, open and save dialogs"},
      {"fs",
       {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "write_text_file"},
       "file access within the scopes"},
      {"opener", {"open_url", "reveal_item_in_dir"}, "opening addresses with the system's program"},
      {"app", {"version", "name", "identifier"}, "application information"},
  };
  return f;
}

// Joins the two parts into the full name, so "fs" and "exists" give "plugin:fs|exists". The page
// script below spells these names out by hand, so a change of format or of an operation's name
// must be made there too.
std::string operacion(const char* facilidad, const char* nombre) {
  return std::string("plugin:") + facilidad + "|" + nombre;
}

}  // namespace

ventana::ContextoAplicacion construir_contexto(ventana::TablaPaginas paginas) {
  ventana::ContextoAplicacion c;

  // Identity. The identifier names the per-user folders, so it must never change.
  c.identidad = {kNombre, kVersion, kIdentificador};

  // The one window.
  ventana::ConfigVentana v;
  // The capability set below names its window by this same label; change one and the other has to
  // follow.
  v.etiqueta = "main";
  v.titulo = kNombre;
  v.url = "index.html";
  v.ancho = 1200;
  v.alto = 600;
  v.ancho_minimo = 950;
  v.alto_minimo = 480;
  v.centrada = true;
  v.maximizada = true;
  // The list receives a copy, so v must be complete by this point.
  c.ventanas.push_back(v);

  c.vista_web.arrastrar_soltar = true;
  c.vista_web.atajos_zoom = false;
  c.vista_web.incognito = false;
  c.vista_web.autocompletar = true;

  c.seguridad.asset_activo = true;
  c.seguridad.alcance_asset = {"**"};

  c.paginas = paginas;
  for (const auto& icono : iconos_embebidos()) c.iconos_png.push_back(icono.comprimido);

  // The framework's catalogue, then the capability set granted to window "main".
  ventana::Capacidad& cap = c.capacidad;
  // cap is a reference into c, so these assignments fill the returned configuration directly.
  cap.identificador = "default";
  cap.ventanas = {"main"};
  for (const auto& f : facilidades_concedidas())
    for (const char* op : f.operaciones) {
      c.catalogo.push_back({operacion(f.nombre, op), f.descripcion});
      cap.operaciones.push_back(operacion(f.nombre, op));
    }
  for (const char* carpeta : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}) {
    cap.fs_permitir.push_back(carpeta);
    cap.fs_permitir.push_back(std::string(carpeta) + "/**");
  }
  // Both patterns fall inside the $APPLOCALDATA grant made just above, so they only have an effect
  // as long as a denial outranks a permission.
  cap.fs_denegar = {"$APPLOCALDATA/webview", "$APPLOCALDATA/webview/**"};
  // Addresses of other schemes, such as file:, match none of these patterns.
  cap.url_permitir = {"mailto:*", "tel:*", "http://*", "https://*"};

  // The framework's global page object with its dialog, file-system and opener parts.
  c.guiones_globales.push_back(R"JS((function () {
  "use strict";
  const c = window.__CORVALO__;
  if (!c || window.__CORVALO_GLOBAL__) return;
  const i = c.invocar;
  Object.defineProperty(window, "__CORVALO_GLOBAL__", {
    value: Object.freeze({
      dialog: Object.freeze({
        open: (o) => i("plugin:dialog|open", o || {}),
        save: (o) => i("plugin:dialog|save", o || {}),
        message: (m, o) => i("plugin:dialog|message", Object.assign({ message: String(m) }, o || {})),
      }),
      fs: Object.freeze({
        exists: (path) => i("plugin:fs|exists", { path }),
        mkdir: (path, o) => i("plugin:fs|mkdir", Object.assign({ path }, o || {})),
        readDir: (path) => i("plugin:fs|read_dir", { path }),
        readTextFile: (path) => i("plugin:fs|read_text_file", { path }),
        writeTextFile: (path, contents) => i("plugin:fs|write_text_file", { path, contents }),
      }),
      opener: Object.freeze({ openUrl: (url) => i("plugin:opener|open_url", { url }) }),
    }),
  });
})();
)JS");
  return c;
}

}  // namespace corvalo::config
