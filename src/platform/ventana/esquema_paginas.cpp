// The page files carried in the program, served on the page's own scheme.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/ventana/paginas.h"
#include "platform/ventana/ventana_interna.h"

namespace corvalo::ventana {

// The page files on corvalo://app/...
void InternoVentana::esquema(WebKitURISchemeRequest* pedido, gpointer datos) {
  auto* app = static_cast<Aplicacion*>(datos);
  const char* uri = webkit_uri_scheme_request_get_uri(pedido);
  std::string ruta = webkit_uri_scheme_request_get_path(pedido) ? webkit_uri_scheme_request_get_path(pedido) : "";
  if (ruta.empty() || ruta == "/") ruta = "/index.html";
  // Two layers give three outcomes: empty means no such page (404), a failed result means it could
  // not be read (500, logged), and a value is the page (200). For an address that is not the
  // program's own it stays empty, which also gives 404.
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
  // The stream may be read after this function returns, when cuerpo is gone, so it gets its own
  // copy and frees it with g_free. At least one byte is requested because g_malloc(0) returns
  // null.
  auto* copia = static_cast<std::uint8_t*>(g_malloc(largo ? largo : 1));
  if (largo) std::memcpy(copia, cuerpo.data(), largo);
  GInputStream* flujo = g_memory_input_stream_new_from_data(copia, static_cast<gssize>(largo), g_free);
  WebKitURISchemeResponse* respuesta = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(largo));
  webkit_uri_scheme_response_set_status(respuesta, estado, estado == 200 ? "OK" : estado == 404 ? "Not Found" : "Error");
  webkit_uri_scheme_response_set_content_type(respuesta, estado == 200 ? tipo_contenido(ruta).c_str() : "text/plain");
  SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(cabeceras, "Cache-Control", "no-cache");
  // The response takes ownership of the headers, so they are not released here, unlike the
  // response and the stream, whose local references are dropped at the end.
  webkit_uri_scheme_response_set_http_headers(respuesta, cabeceras);
  webkit_uri_scheme_request_finish_with_response(pedido, respuesta);
  g_object_unref(respuesta);
  g_object_unref(flujo);
}

}  // namespace corvalo::ventana
