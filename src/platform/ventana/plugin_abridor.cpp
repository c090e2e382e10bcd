// The link-opener plugin: http, https, mailto and tel addresses go to the system's program.
#include <string>

#include <gtk/gtk.h>

#include "platform/nombres_sistema.h"
#include "platform/ventana/argumentos_plugin.h"
#include "platform/ventana/guiones.h"
#include "platform/ventana/plugins.h"

namespace corvalo::ventana {

namespace fs = std::filesystem;

namespace {

class PluginAbridor final : public Plugin {
 public:
  std::string facilidad() const override { return "opener"; }
  std::string guion_pagina() const override { return guion_abridor(); }

  // Both operations only prepare uri; the launch below is common to them, and each early return
  // has already answered the operation with an error.
  void manejar(Operacion& op, Aplicacion& app) override {
    std::string uri;
    if (op.nombre == "open_url") {
      auto url = texto_arg(op.args, "url");
      if (!url) return op.error("Falta el argumento url");
      // The address is checked before it is copied to uri, so a refused one never reaches the
      // launch.
      if (auto r = app.verificador().url(*url); !r) return op.error(r.error());
      uri = *url;
    } else if (op.nombre == "reveal_item_in_dir") {
      auto ruta = texto_arg(op.args, "path");
      if (!ruta || ruta->empty() || ruta->front() != '/') return op.error("Falta el argumento path");
      GFile* carpeta = g_file_new_for_path(fs::path(ruta_de_texto(*ruta)).parent_path().c_str());
      char* u = g_file_get_uri(carpeta);
      // The string from GLib belongs to the caller, so it is copied before being freed.
      uri = u;
      g_free(u);
      g_object_unref(carpeta);
    } else {
      return op.error("Operación no disponible: plugin:opener|" + op.nombre);
    }
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(GTK_WINDOW(app.ventana_nativa()), uri.c_str(), GDK_CURRENT_TIME, &error)) {
      std::string m = "No se pudo abrir " + uri + ": " + (error ? error->message : "");
      if (error) g_error_free(error);
      return op.error(m);
    }
    // Success means that the system accepted the request to open the address; there is no result
    // to hand back.
    op.ok(nullptr);
  }
};

}  // namespace

std::unique_ptr<Plugin> plugin_abridor() { return std::make_unique<PluginAbridor>(); }

}  // namespace corvalo::ventana
