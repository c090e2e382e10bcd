#include "platform/ventana/servidor_archivos.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <future>
#include <limits>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/random.h>
#include <unistd.h>

#include <libsoup/soup.h>

#include "platform/archivo_regular.h"
#include "platform/nombres_sistema.h"
#include "platform/ventana/paginas.h"
#include "platform/ventana/rangos.h"
#include "platform/ventana/tiempo_constante.h"

namespace corvalo::ventana {

// A connection handed to libsoup, until libsoup lets go of it.
struct Conexion {
  GObject* flujo;    // the GSocketConnection; weakly referenced
  GSocket* socket;   // owned by `flujo`
  bool cerrando;     // shut down by us; libsoup is closing it
};

// Owned by the ServidorArchivos; touched by the server's thread only, between its start and its join
// (the caller only attaches the stopping source to `contexto`, which is thread-safe).
struct ServidorArchivos::Hilo {
  GMainContext* contexto = nullptr;
  GMainLoop* bucle = nullptr;
  std::string anfitrion;  // "127.0.0.1:PORT", the one Host a request may carry
  std::string prefijo;    // "/TOKEN/"
  std::uint32_t espera_inactiva_ms = 30000;
  SoupServer* servidor = nullptr;
  GSocket* escucha = nullptr;
  GSource* aceptando = nullptr;  // the listening socket's source while it is polled
  GSource* reintento = nullptr;  // the pause after a failed accept
  GSource* barrido = nullptr;    // the idle sweep
  std::vector<Conexion> conexiones;
};

namespace {

using Hilo = ServidorArchivos::Hilo;

constexpr guint kCola = 1024;            // connections the kernel holds until the thread accepts them
constexpr guint kPausaTrasFalloMs = 100;  // accept failed (no descriptor left): poll again after this

void sin_cuerpo(SoupServerMessage* m, guint codigo, const char* razon = nullptr) {
  soup_server_message_set_status(m, codigo, razon);
  soup_message_body_truncate(soup_server_message_get_response_body(m));
}

struct Cabeceras {
  std::size_t bytes = 0;
  int anfitriones = 0;
  std::string anfitrion;
};

Cabeceras medir(SoupMessageHeaders* h) {
  Cabeceras c;
  soup_message_headers_foreach(
      h,
      [](const char* nombre, const char* valor, gpointer d) {
        auto* c = static_cast<Cabeceras*>(d);
        c->bytes += std::strlen(nombre) + std::strlen(valor) + 4;  // "Name: value\r\n"
        if (g_ascii_strcasecmp(nombre, "Host") == 0) {
          ++c->anfitriones;
          c->anfitrion = valor;
        }
      },
      &c);
  return c;
}

// The request's path as sent, escapes kept (the server is made with raw paths): decoded once, here.
std::string_view ruta_pedida(SoupServerMessage* m) {
  const char* r = g_uri_get_path(soup_server_message_get_uri(m));
  return r ? r : "";
}

// Right after the request's headers, before any body is read: everything that refuses a request.
void filtrar(SoupServer*, SoupServerMessage* m, const char*, GHashTable*, gpointer datos) {
  const auto* h = static_cast<const Hilo*>(datos);
  // Nothing of a body is kept: no request here has one that matters.
  soup_message_body_set_accumulate(soup_server_message_get_request_body(m), FALSE);
  // libsoup does not keep a connection it was handed open after the answer; say so to the client.
  soup_message_headers_replace(soup_server_message_get_response_headers(m), "Connection", "close");
  const Cabeceras c = medir(soup_server_message_get_request_headers(m));
  if (c.bytes > kCabecerasMaximas) return sin_cuerpo(m, 431, "Request Header Fields Too Large");
  if (c.anfitriones != 1) return sin_cuerpo(m, SOUP_STATUS_BAD_REQUEST);
  const std::string_view ruta = ruta_pedida(m);
  if (c.anfitrion != h->anfitrion || ruta.size() < h->prefijo.size() ||
      !iguales_tiempo_constante(ruta.substr(0, h->prefijo.size()), h->prefijo))
    return sin_cuerpo(m, SOUP_STATUS_NOT_FOUND);
  const std::string_view metodo = soup_server_message_get_method(m);
  if (metodo != "GET" && metodo != "HEAD") {
    soup_message_headers_replace(soup_server_message_get_response_headers(m), "Allow", "GET, HEAD");
    return sin_cuerpo(m, SOUP_STATUS_METHOD_NOT_ALLOWED);
  }
}

// A GET or HEAD that passed the filter: the file, mapped, or the requested byte range of the mapping
// as the body; libsoup writes it (and leaves the body out for HEAD). The range is cut here and the
// request's Range header dropped, so that libsoup does not cut the body again: its own range answers
// do not clamp a range's end to the file's size and give no Content-Range with 416.
void servir(SoupServer*, SoupServerMessage* m, const char*, GHashTable*, gpointer datos) {
  if (soup_server_message_get_status(m) != SOUP_STATUS_NONE) return;  // refused by the filter
  const auto* h = static_cast<const Hilo*>(datos);
  auto ruta = decodificar_porcentaje(ruta_pedida(m).substr(h->prefijo.size() - 1));
  // Only a regular file, opened without ever blocking the thread (a FIFO, a device: 404).
  if (!ruta || ruta->empty() || ruta->front() != '/') return sin_cuerpo(m, SOUP_STATUS_NOT_FOUND);
  // The percent-decoded path is the page's text of it (nombres_sistema.h).
  const auto abierto = abrir_regular(ruta_de_texto(*ruta));
  if (!abierto) return sin_cuerpo(m, SOUP_STATUS_NOT_FOUND);
  const int fd = abierto.valor();
  GMappedFile* mapa = g_mapped_file_new_from_fd(fd, FALSE, nullptr);
  ::close(fd);  // the mapping outlives the descriptor
  if (!mapa) return sin_cuerpo(m, SOUP_STATUS_INTERNAL_SERVER_ERROR);
  GBytes* archivo = g_mapped_file_get_bytes(mapa);
  g_mapped_file_unref(mapa);
  const std::uint64_t tamano = g_bytes_get_size(archivo);

  SoupMessageHeaders* pedido = soup_server_message_get_request_headers(m);
  const char* cabecera_rango = soup_message_headers_get_one(pedido, "Range");
  const RangoPedido rango = interpretar_rango(
      cabecera_rango ? std::optional<std::string_view>(cabecera_rango) : std::nullopt, tamano);
  soup_message_headers_remove(pedido, "Range");

  SoupMessageHeaders* r = soup_server_message_get_response_headers(m);
  soup_message_headers_replace(r, "Content-Type", tipo_contenido(*ruta).c_str());
  soup_message_headers_replace(r, "Accept-Ranges", "bytes");
  soup_message_headers_replace(r, "Cache-Control", "no-store");
  soup_message_headers_replace(r, "Access-Control-Allow-Origin", "*");
  SoupMessageBody* cuerpo = soup_server_message_get_response_body(m);
  switch (rango.tipo) {
    case TipoRango::insatisfacible:
      soup_message_headers_replace(r, "Content-Range", ("bytes */" + std::to_string(tamano)).c_str());
      sin_cuerpo(m, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE);
      break;
    case TipoRango::parcial: {
      const std::uint64_t largo = rango.rango.fin - rango.rango.inicio + 1;
      GBytes* parte = g_bytes_new_from_bytes(archivo, rango.rango.inicio, largo);
      soup_message_body_append_bytes(cuerpo, parte);
      g_bytes_unref(parte);
      soup_message_headers_set_content_range(r, static_cast<goffset>(rango.rango.inicio),
                                             static_cast<goffset>(rango.rango.fin), static_cast<goffset>(tamano));
      soup_server_message_set_status(m, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
      break;
    }
    case TipoRango::completo:
      if (tamano > 0) soup_message_body_append_bytes(cuerpo, archivo);
      soup_server_message_set_status(m, SOUP_STATUS_OK, nullptr);
      break;
  }
  g_bytes_unref(archivo);
}

GSocket* escucha_local(GError** e) {
  GSocket* s = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, e);
  if (!s) return nullptr;
  GInetAddress* lazo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* dir = g_inet_socket_address_new(lazo, 0);
  g_object_unref(lazo);
  g_socket_set_blocking(s, FALSE);
  g_socket_set_listen_backlog(s, kCola);
  const bool hecho = g_socket_bind(s, dir, FALSE, e) && g_socket_listen(s, e);
  g_object_unref(dir);
  if (!hecho) g_clear_object(&s);
  return s;
}

std::uint16_t puerto_de(GSocket* s) {
  GSocketAddress* dir = g_socket_get_local_address(s, nullptr);
  if (!dir) return 0;
  const auto p = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(dir));
  g_object_unref(dir);
  return p;
}

// How long the connection has neither received nor sent data, by the kernel's account.
std::uint32_t inactiva_ms(GSocket* s) {
  tcp_info i{};
  socklen_t n = sizeof i;
  if (::getsockopt(g_socket_get_fd(s), IPPROTO_TCP, TCP_INFO, &i, &n) != 0)
    return std::numeric_limits<std::uint32_t>::max();
  return std::min(i.tcpi_last_data_recv, i.tcpi_last_data_sent);
}

// Shutting the socket down makes libsoup read the end of the stream and close the connection.
void cerrar(Conexion& c) {
  if (c.cerrando) return;
  c.cerrando = true;
  g_socket_shutdown(c.socket, TRUE, TRUE, nullptr);
}

void soltar_fuente(GSource*& f) {
  if (!f) return;
  g_source_destroy(f);
  g_source_unref(f);
  f = nullptr;
}

void conexion_terminada(gpointer datos, GObject* flujo) {
  auto& v = static_cast<Hilo*>(datos)->conexiones;
  std::erase_if(v, [flujo](const Conexion& c) { return c.flujo == flujo; });
}

gboolean barrer(gpointer datos) {
  auto* h = static_cast<Hilo*>(datos);
  for (auto& c : h->conexiones)
    if (!c.cerrando && inactiva_ms(c.socket) >= h->espera_inactiva_ms) cerrar(c);
  return G_SOURCE_CONTINUE;
}

void hacer_sitio(Hilo* h) {
  const auto abiertas = std::count_if(h->conexiones.begin(), h->conexiones.end(),
                                      [](const Conexion& c) { return !c.cerrando; });
  if (static_cast<std::size_t>(abiertas) < kConexionesMaximas) return;
  Conexion* mas_inactiva = nullptr;
  std::uint32_t maximo = 0;
  for (auto& c : h->conexiones) {
    if (c.cerrando) continue;
    if (const auto t = inactiva_ms(c.socket); !mas_inactiva || t > maximo) {
      mas_inactiva = &c;
      maximo = t;
    }
  }
  if (mas_inactiva) cerrar(*mas_inactiva);
}

void entregar(Hilo* h, GSocket* s) {
  GSocketConnection* c = g_socket_connection_factory_create_connection(s);
  GSocketAddress* local = g_socket_get_local_address(s, nullptr);
  GSocketAddress* remota = g_socket_get_remote_address(s, nullptr);
  if (soup_server_accept_iostream(h->servidor, G_IO_STREAM(c), local, remota, nullptr)) {
    h->conexiones.push_back({G_OBJECT(c), s, false});
    g_object_weak_ref(G_OBJECT(c), conexion_terminada, h);
  }
  if (local) g_object_unref(local);
  if (remota) g_object_unref(remota);
  g_object_unref(c);
}

void escuchar(Hilo* h);

gboolean aceptar(GSocket* escucha, GIOCondition, gpointer datos) {
  auto* h = static_cast<Hilo*>(datos);
  for (;;) {
    GError* e = nullptr;
    GSocket* s = g_socket_accept(escucha, nullptr, &e);
    if (!s) {
      const bool vacia = g_error_matches(e, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
      g_error_free(e);
      if (vacia) return G_SOURCE_CONTINUE;
      // No descriptor left, or the like: a pause instead of spinning on the ready socket, and never
      // giving up listening.
      soltar_fuente(h->aceptando);
      h->reintento = g_timeout_source_new(kPausaTrasFalloMs);
      g_source_set_callback(
          h->reintento,
          [](gpointer d) -> gboolean {
            auto* h = static_cast<Hilo*>(d);
            g_source_unref(h->reintento);
            h->reintento = nullptr;
            escuchar(h);
            return G_SOURCE_REMOVE;
          },
          h, nullptr);
      g_source_attach(h->reintento, h->contexto);
      return G_SOURCE_REMOVE;
    }
    hacer_sitio(h);
    entregar(h, s);
    g_object_unref(s);
  }
}

void escuchar(Hilo* h) {
  h->aceptando = g_socket_create_source(h->escucha, G_IO_IN, nullptr);
  g_source_set_callback(h->aceptando, G_SOURCE_FUNC(aceptar), h, nullptr);
  g_source_attach(h->aceptando, h->contexto);
}

// The server's thread: its own main context, the server, the listening socket, then the loop until
// the stopping source runs; everything is torn down here, on the thread that used it.
void ejecutar(Hilo* h, const std::string& ficha, std::promise<Resultado<std::uint16_t>> listo) {
  g_main_context_push_thread_default(h->contexto);
  h->servidor = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "server-header", nullptr, "raw-paths", TRUE, nullptr));
  soup_server_add_early_handler(h->servidor, nullptr, filtrar, h, nullptr);
  soup_server_add_handler(h->servidor, nullptr, servir, h, nullptr);

  GError* e = nullptr;
  h->escucha = escucha_local(&e);
  const std::uint16_t puerto = h->escucha ? puerto_de(h->escucha) : 0;
  if (puerto != 0) {
    h->anfitrion = "127.0.0.1:" + std::to_string(puerto);
    h->prefijo = "/" + ficha + "/";
    escuchar(h);
    h->barrido = g_timeout_source_new_seconds(1);
    g_source_set_callback(h->barrido, barrer, h, nullptr);
    g_source_attach(h->barrido, h->contexto);
    listo.set_value(puerto);
    g_main_loop_run(h->bucle);
  } else {
    listo.set_value(fallo(std::string("No se pudo abrir el servidor de archivos: ") +
                          (e ? e->message : std::strerror(errno))));
  }
  if (e) g_error_free(e);
  for (GSource** f : {&h->aceptando, &h->reintento, &h->barrido}) soltar_fuente(*f);
  soup_server_disconnect(h->servidor);
  g_clear_object(&h->servidor);
  g_clear_object(&h->escucha);
  while (g_main_context_iteration(h->contexto, FALSE)) {
  }
  for (const auto& c : h->conexiones) g_object_weak_unref(c.flujo, conexion_terminada, h);
  h->conexiones.clear();
  g_main_context_pop_thread_default(h->contexto);
}

}  // namespace

std::string codificar_componente(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    if (std::isalnum(c) || (c != 0 && std::strchr("-_.!~*'()", c))) {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

std::optional<std::string> decodificar_porcentaje(std::string_view s) {
  auto valor = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      r += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int a = valor(s[i + 1]), b = valor(s[i + 2]);
    if (a < 0 || b < 0) return std::nullopt;
    r += static_cast<char>(a * 16 + b);
    i += 2;
  }
  if (r.find('\0') != std::string::npos) return std::nullopt;
  return r;
}

ServidorArchivos::ServidorArchivos() = default;

ServidorArchivos::~ServidorArchivos() { detener(); }

Resultado<void> ServidorArchivos::iniciar(std::chrono::seconds espera_inactiva) {
  detener();
  unsigned char azar[16];
  if (getrandom(azar, sizeof azar, 0) != static_cast<ssize_t>(sizeof azar))
    return fallo(std::string("No se pudo obtener azar del sistema: ") + std::strerror(errno));
  static const char* hex = "0123456789abcdef";
  ficha_.clear();
  for (unsigned char c : azar) {
    ficha_ += hex[c >> 4];
    ficha_ += hex[c & 15];
  }

  hilo_datos_ = std::make_unique<Hilo>();
  hilo_datos_->contexto = g_main_context_new();
  hilo_datos_->bucle = g_main_loop_new(hilo_datos_->contexto, FALSE);
  hilo_datos_->espera_inactiva_ms =
      static_cast<std::uint32_t>(std::clamp<std::chrono::seconds::rep>(espera_inactiva.count(), 1, 3600) * 1000);
  std::promise<Resultado<std::uint16_t>> listo;
  auto resultado = listo.get_future();
  hilo_ = std::thread(ejecutar, hilo_datos_.get(), ficha_, std::move(listo));
  auto r = resultado.get();
  if (!r) {
    hilo_.join();
    detener();
    return fallo(r.error());
  }
  puerto_ = r.valor();
  return {};
}

void ServidorArchivos::detener() {
  if (!hilo_datos_) return;
  if (hilo_.joinable()) {
    GSource* parar = g_idle_source_new();
    g_source_set_callback(
        parar,
        [](gpointer bucle) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(bucle));
          return G_SOURCE_REMOVE;
        },
        hilo_datos_->bucle, nullptr);
    g_source_attach(parar, hilo_datos_->contexto);
    g_source_unref(parar);
    hilo_.join();
  }
  g_main_loop_unref(hilo_datos_->bucle);
  g_main_context_unref(hilo_datos_->contexto);
  hilo_datos_.reset();
  puerto_ = 0;
}

std::string ServidorArchivos::prefijo() const {
  return "http://127.0.0.1:" + std::to_string(puerto_) + "/" + ficha_ + "/";
}

std::string ServidorArchivos::url_de(std::string_view ruta) const {
  std::string r = prefijo();
  bool primero = true;
  std::size_t i = 0;
  if (!ruta.empty() && ruta.front() == '/') i = 1;
  while (i <= ruta.size()) {
    std::size_t j = ruta.find('/', i);
    if (j == std::string_view::npos) j = ruta.size();
    if (!primero) r += '/';
    r += codificar_componente(ruta.substr(i, j - i));
    primero = false;
    i = j + 1;
  }
  return r;
}

}  // namespace corvalo::ventana
