#pragma once
// Everything the application is built from: identity, windows, web view settings, page files,
// icons, security settings, the capability set and the global page scripts.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ventana/capacidades.h"
#include "platform/ventana/paginas.h"

namespace corvalo::ventana {

struct Identidad {
  std::string nombre_producto;
  std::string version;
  std::string identificador;
};

struct ConfigVentana {
  std::string etiqueta = "main";
  std::string titulo;
  std::string url = "index.html";
  int ancho = 800, alto = 600;
  int ancho_minimo = 0, alto_minimo = 0;  // 0: no minimum
  bool centrada = false;
  bool maximizada = false;
  bool redimensionable = true, maximizable = true, minimizable = true, cerrable = true;
  bool decoraciones = true, sombra = true;
  bool visible = true, foco = true;
  bool pantalla_completa = false, siempre_encima = false, omitir_barra_tareas = false;
};

struct ConfigVistaWeb {
  bool arrastrar_soltar = true;  // drops from outside are taken by the window, not by the page
  bool atajos_zoom = false;
  bool incognito = false;
  bool autocompletar = true;
  std::optional<bool> herramientas_desarrollo;  // unset: as the build type gives them
};

struct Seguridad {
  bool asset_activo = true;
  std::vector<std::string> alcance_asset;  // "**": every path
  std::optional<std::string> politica_contenido;  // none
};

// One line of the framework's catalogue: an operation it offers, and what it does.
struct PermisoCatalogo {
  std::string operacion;
  std::string descripcion;
};

struct ContextoAplicacion {
  Identidad identidad;
  std::vector<ConfigVentana> ventanas;
  ConfigVistaWeb vista_web;
  TablaPaginas paginas;
  std::vector<std::span<const std::uint8_t>> iconos_png;  // the window icon at several sizes
  Seguridad seguridad;
  std::vector<PermisoCatalogo> catalogo;
  Capacidad capacidad;  // the one capability set, granted to the page the program serves
  std::vector<std::string> guiones_globales;  // run in the page before its own script
};

}  // namespace corvalo::ventana
