// The plugin that keeps the dialogs' grants across restarts.
#include <cstdio>
#include <vector>

#include "platform/ventana/concesiones.h"
#include "platform/ventana/plugins.h"

namespace corvalo::ventana {

namespace fs = std::filesystem;

namespace {

class PluginConcesiones final : public Plugin {
 public:
  std::string facilidad() const override { return "persisted-scope"; }

  Resultado<void> inicializar(Aplicacion& app) override {
    const fs::path archivo = archivo_concesiones(app.carpetas());
    // The page may write in the data folder, but never its own grants.
    app.verificador().denegar_exacta(archivo);
    app.verificador().denegar_exacta(archivo.string() + ".nuevo");
    auto leidas = leer_concesiones(archivo);
    if (leidas) app.verificador().restaurar(leidas.valor());
    else std::fprintf(stderr, "corvalo: %s; se empieza sin permisos guardados\n", leidas.error().c_str());
    app.verificador().al_conceder([archivo](const std::vector<Concesion>& todas) {
      if (auto r = guardar_concesiones(archivo, todas); !r) std::fprintf(stderr, "corvalo: %s\n", r.error().c_str());
    });
    return {};
  }
};

}  // namespace

fs::path archivo_concesiones(const CarpetasUsuario& carpetas) { return carpetas.datos / "permisos-concedidos.json"; }

std::unique_ptr<Plugin> plugin_concesiones() { return std::make_unique<PluginConcesiones>(); }

}  // namespace corvalo::ventana
