#pragma once
// The application configuration compiled into the program: identity, the window "main", its web
// view, the page files, the window icon, the security settings and the capability set.
#include <span>

#include "platform/ventana/contexto.h"
#include "platform/ventana/paginas.h"

namespace corvalo::config {

// The page files carried in the program (built from ui/, or the stand-in page while there is none).
std::span<const ventana::ArchivoPagina> paginas_embebidas();

// The program's own icon images, PNG, 16 to 256 pixels.
std::span<const ventana::ArchivoPagina> iconos_embebidos();

// Builds the whole configuration; its values are fixed, only the page-file table is handed in.
ventana::ContextoAplicacion construir_contexto(ventana::TablaPaginas paginas);

}  // namespace corvalo::config
