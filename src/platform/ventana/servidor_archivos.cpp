#include "platform/ventana/servidor_archivos.h"

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ventana/paginas.h"
#include "platform/ventana/rangos.h"

namespace corvalo::ventana {

namespace {

constexpr std::size_t kCabeceraMaxima = 16 * 1024;

bool enviar_todo(int fd, const char* datos, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, datos, n, MSG_NOSIGNAL);
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    datos += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool enviar_texto(int fd, const std::string& s) { return enviar_todo(fd, s.data(), s.size()); }

bool iguales_tiempo_constante(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

struct Pedido {
  std::string metodo, destino;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  std::optional<std::string> cabecera(std::string_view nombre) const {
    for (const auto& [n, v] : cabeceras)
      if (n.size() == nombre.size() && strncasecmp(n.data(), nombre.data(), n.size()) == 0) return v;
    return std::nullopt;
  }
};

std::optional<Pedido> leer_pedido(int fd) {
  std::string datos;
  char bloque[4096];
  while (datos.find("\r\n\r\n") == std::string::npos) {
    if (datos.size() > kCabeceraMaxima) return std::nullopt;
    ssize_t n = ::recv(fd, bloque, sizeof bloque, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    datos.append(bloque, static_cast<std::size_t>(n));
  }
  Pedido p;
  std::size_t fin_linea = datos.find("\r\n");
  std::string primera = datos.substr(0, fin_linea);
  auto e1 = primera.find(' '), e2 = primera.rfind(' ');
  if (e1 == std::string::npos || e2 == e1) return std::nullopt;
  p.metodo = primera.substr(0, e1);
  p.destino = primera.substr(e1 + 1, e2 - e1 - 1);
  std::size_t pos = fin_linea + 2;
  const std::size_t fin = datos.find("\r\n\r\n");
  while (pos < fin) {
    std::size_t eol = datos.find("\r\n", pos);
    std::string linea = datos.substr(pos, eol - pos);
    pos = eol + 2;
    auto dp = linea.find(':');
    if (dp == std::string::npos) continue;
    std::string valor = linea.substr(dp + 1);
    while (!valor.empty() && (valor.front() == ' ' || valor.front() == '\t')) valor.erase(0, 1);
    while (!valor.empty() && (valor.back() == ' ' || valor.back() == '\t')) valor.pop_back();
    p.cabeceras.emplace_back(linea.substr(0, dp), valor);
  }
  return p;
}

void responder_vacio(int fd, int codigo, const char* razon, const std::string& extra = {}) {
  enviar_texto(fd, "HTTP/1.1 " + std::to_string(codigo) + " " + razon +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n" + extra + "\r\n");
}

void atender(int fd, std::uint16_t puerto, std::string ficha) {
  timeval espera{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &espera, sizeof espera);
  auto pedido = leer_pedido(fd);
  if (!pedido) {
    ::close(fd);
    return;
  }
  const std::string anfitrion = "127.0.0.1:" + std::to_string(puerto);
  auto host = pedido->cabecera("Host");
  const std::string prefijo = "/" + ficha + "/";
  std::string_view destino = pedido->destino;
  if (auto q = destino.find_first_of("?#"); q != std::string_view::npos) destino = destino.substr(0, q);

  if (!host || *host != anfitrion || destino.size() < prefijo.size() ||
      !iguales_tiempo_constante(destino.substr(0, prefijo.size()), prefijo)) {
    responder_vacio(fd, 404, "Not Found");
    ::close(fd);
    return;
  }
  const bool cabeza = pedido->metodo == "HEAD";
  if (!cabeza && pedido->metodo != "GET") {
    responder_vacio(fd, 405, "Method Not Allowed", "Allow: GET, HEAD\r\n");
    ::close(fd);
    return;
  }
  auto ruta = decodificar_porcentaje(destino.substr(prefijo.size() - 1));
  int archivo = -1;
  struct stat st {};
  if (ruta && !ruta->empty() && ruta->front() == '/')
    archivo = ::open(ruta->c_str(), O_RDONLY | O_CLOEXEC);
  if (archivo < 0 || fstat(archivo, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (archivo >= 0) ::close(archivo);
    responder_vacio(fd, 404, "Not Found");
    ::close(fd);
    return;
  }
  const std::uint64_t tamano = static_cast<std::uint64_t>(st.st_size);
  auto rango = interpretar_rango(pedido->cabecera("Range"), tamano);
  const std::string comunes = "Content-Type: " + tipo_contenido(*ruta) +
                              "\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\n"
                              "Access-Control-Allow-Origin: *\r\nConnection: close\r\n";
  if (rango.tipo == TipoRango::insatisfacible) {
    responder_vacio(fd, 416, "Range Not Satisfiable", "Content-Range: bytes */" + std::to_string(tamano) + "\r\n");
    ::close(archivo);
    ::close(fd);
    return;
  }
  std::uint64_t inicio = 0, largo = tamano;
  std::string cabecera;
  if (rango.tipo == TipoRango::parcial) {
    inicio = rango.rango.inicio;
    largo = rango.rango.fin - rango.rango.inicio + 1;
    cabecera = "HTTP/1.1 206 Partial Content\r\n" + comunes + "Content-Range: bytes " +
               std::to_string(rango.rango.inicio) + "-" + std::to_string(rango.rango.fin) + "/" +
               std::to_string(tamano) + "\r\n";
  } else {
    cabecera = "HTTP/1.1 200 OK\r\n" + comunes;
  }
  cabecera += "Content-Length: " + std::to_string(largo) + "\r\n\r\n";
  if (enviar_texto(fd, cabecera) && !cabeza) {
    std::vector<char> bloque(1 << 16);
    std::uint64_t enviado = 0;
    while (enviado < largo) {
      std::size_t pedir = static_cast<std::size_t>(std::min<std::uint64_t>(bloque.size(), largo - enviado));
      ssize_t n = ::pread(archivo, bloque.data(), pedir, static_cast<off_t>(inicio + enviado));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || !enviar_todo(fd, bloque.data(), static_cast<std::size_t>(n))) break;
      enviado += static_cast<std::uint64_t>(n);
    }
  }
  ::close(archivo);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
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

ServidorArchivos::~ServidorArchivos() { detener(); }

Resultado<void> ServidorArchivos::iniciar() {
  unsigned char azar[16];
  if (getrandom(azar, sizeof azar, 0) != static_cast<ssize_t>(sizeof azar))
    return fallo(std::string("No se pudo obtener azar del sistema: ") + std::strerror(errno));
  static const char* hex = "0123456789abcdef";
  ficha_.clear();
  for (unsigned char c : azar) {
    ficha_ += hex[c >> 4];
    ficha_ += hex[c & 15];
  }
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return fallo(std::string("No se pudo abrir el servidor de archivos: ") + std::strerror(errno));
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  dir.sin_port = 0;
  socklen_t largo = sizeof dir;
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || ::listen(socket_, 64) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&dir), &largo) != 0 || ::pipe2(tubo_, O_CLOEXEC) != 0) {
    std::string e = std::strerror(errno);
    detener();
    return fallo("No se pudo abrir el servidor de archivos: " + e);
  }
  puerto_ = ntohs(dir.sin_port);
  hilo_ = std::thread([this] { aceptar(); });
  return {};
}

void ServidorArchivos::aceptar() {
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {tubo_[0], POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int cliente = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (cliente < 0) continue;
    // A media element opens a few connections at a time; each is served on its own thread.
    std::thread(atender, cliente, puerto_, ficha_).detach();
  }
}

void ServidorArchivos::detener() {
  if (hilo_.joinable()) {
    char c = 0;
    [[maybe_unused]] auto r = ::write(tubo_[1], &c, 1);
    hilo_.join();
  }
  for (int* fd : {&socket_, &tubo_[0], &tubo_[1]})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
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
