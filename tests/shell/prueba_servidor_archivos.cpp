// The loopback file server for the media element, over real sockets.
#include <chrono>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/ventana/servidor_archivos.h"
#include "../espera.h"

namespace fs = std::filesystem;
using namespace corvalo::ventana;
using namespace std::chrono_literals;

namespace {

// Every socket of these tests gives up after this long, so that a server that hangs fails the test
// instead of holding it.
constexpr timeval kPlazo{30, 0};

int conectar(std::uint16_t puerto) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &kPlazo, sizeof kPlazo);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &kPlazo, sizeof kPlazo);  // also bounds connect()
  sockaddr_in d{};
  d.sin_family = AF_INET;
  d.sin_port = htons(puerto);
  d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

std::size_t entradas(const char* carpeta) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(carpeta)) ++n;
  return n;
}

class Servidor : public ::testing::Test {
 protected:
  void SetUp() override {
    carpeta = fs::path(::testing::TempDir()) / ("asset-" + std::to_string(::getpid())) / "Tangos #1 (ñ)";
    fs::create_directories(carpeta);
    for (int i = 0; i < 1000; ++i) contenido += static_cast<char>('a' + i % 26);
    archivo = carpeta / "Poema 100%.mp3";
    std::ofstream(archivo, std::ios::binary) << contenido;
    ASSERT_TRUE(servidor.iniciar().ok());
  }
  void TearDown() override {
    servidor.detener();
    fs::remove_all(carpeta.parent_path());
  }

  // Sends the request and reads the answer to its end (the server closes every connection after
  // its answer). A server that closes or resets while the request is still being sent answers "".
  std::string pedir(const std::string& texto) {
    int s = conectar(servidor.puerto());
    EXPECT_GE(s, 0);
    if (s < 0) return {};
    for (std::size_t hecho = 0; hecho < texto.size();) {
      ssize_t n = ::send(s, texto.data() + hecho, texto.size() - hecho, MSG_NOSIGNAL);
      if (n <= 0) break;
      hecho += static_cast<std::size_t>(n);
    }
    std::string r;
    char b[4096];
    for (ssize_t n; (n = ::recv(s, b, sizeof b, 0)) > 0;) r.append(b, static_cast<std::size_t>(n));
    ::close(s);
    return r;
  }

  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(servidor.puerto()) + "\r\n"; }
  // The request target of a file's URL.
  std::string ruta_de(const fs::path& p) const {
    return servidor.url_de(p.string()).substr(std::string("http://127.0.0.1:").size() + std::to_string(servidor.puerto()).size());
  }
  std::string destino() const { return ruta_de(archivo); }
  std::string get(const std::string& extra = {}) const { return "GET " + destino() + " HTTP/1.1\r\n" + host() + extra + "\r\n"; }
  static std::string cuerpo(const std::string& r) { return r.substr(r.find("\r\n\r\n") + 4); }

  ServidorArchivos servidor;
  fs::path carpeta, archivo;
  std::string contenido;
};

TEST_F(Servidor, UrlConFichaYRutaCodificada) {
  EXPECT_EQ(servidor.ficha().size(), 32u);
  EXPECT_EQ(codificar_componente("Poema 100%.mp3"), "Poema%20100%25.mp3");
  EXPECT_EQ(codificar_componente("Tangos #1 (ñ)"), "Tangos%20%231%20(%C3%B1)");
  EXPECT_EQ(servidor.url_de("/a b/c#d"), servidor.prefijo() + "a%20b/c%23d");
  ServidorArchivos otro;
  ASSERT_TRUE(otro.iniciar().ok());
  EXPECT_NE(otro.ficha(), servidor.ficha());
}

TEST_F(Servidor, ArchivoEnteroYRangos) {
  auto r = pedir(get());
  EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << r.substr(0, 200);
  EXPECT_NE(r.find("Content-Type: audio/mpeg\r\n"), std::string::npos);
  EXPECT_NE(r.find("Content-Length: 1000\r\n"), std::string::npos);
  EXPECT_NE(r.find("Accept-Ranges: bytes\r\n"), std::string::npos);
  EXPECT_EQ(cuerpo(r), contenido);

  // Each Range header against the 1000-byte file: the status line, the Content-Range, the body.
  const struct {
    const char* rango;
    const char* estado;
    const char* content_range;  // nullptr: none
    std::size_t inicio, largo;  // of the body within the file
  } casos[] = {
      {"bytes=10-19", "206 Partial Content", "bytes 10-19/1000", 10, 10},
      {"bytes=-5", "206 Partial Content", "bytes 995-999/1000", 995, 5},
      {"bytes=990-5000", "206 Partial Content", "bytes 990-999/1000", 990, 10},  // the end is clamped
      {"bytes=0-", "206 Partial Content", "bytes 0-999/1000", 0, 1000},
      {"bytes=1000-", "416 ", "bytes */1000", 0, 0},
      {"bytes=-0", "416 ", "bytes */1000", 0, 0},
      {"bytes=0-1,5-6", "200 OK", nullptr, 0, 1000},  // several ranges: the whole file
      {"bytes=20-10", "200 OK", nullptr, 0, 1000},    // malformed ranges are ignored
      {"bytes=18446744073709551616-", "200 OK", nullptr, 0, 1000},
  };
  for (const auto& c : casos) {
    r = pedir(get(std::string("Range: ") + c.rango + "\r\n"));
    EXPECT_EQ(r.rfind(std::string("HTTP/1.1 ") + c.estado, 0), 0u) << c.rango << "\n" << r.substr(0, 300);
    if (c.content_range)
      EXPECT_NE(r.find(std::string("Content-Range: ") + c.content_range + "\r\n"), std::string::npos) << c.rango;
    else
      EXPECT_EQ(r.find("Content-Range:"), std::string::npos) << c.rango;
    EXPECT_NE(r.find("Content-Length: " + std::to_string(c.largo) + "\r\n"), std::string::npos) << c.rango;
    EXPECT_EQ(cuerpo(r), contenido.substr(c.inicio, c.largo)) << c.rango;
  }

  r = pedir("HEAD " + destino() + " HTTP/1.1\r\n" + host() + "\r\n");
  EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(r.find("Content-Length: 1000\r\n"), std::string::npos);
  EXPECT_EQ(cuerpo(r), "");
}

// A file that shrinks while it is being sent (a drive pulled out, a file rewritten) ends that body
// short; the server goes on, and answers the next request with what the file holds now. The
// mapping's pages past the new end are touched only by the kernel's send, which then fails the
// write: the process never takes a fault for them.
TEST_F(Servidor, UnArchivoQueEncogeMientrasSeEnviaCortaElCuerpo) {
  const fs::path grande = carpeta / "grande.wav";
  constexpr std::size_t kTamano = 64u << 20;  // far more than the sockets' buffers hold
  {
    std::ofstream f(grande, std::ios::binary);
    const std::string bloque(1 << 20, 'x');
    for (std::size_t i = 0; i < kTamano / bloque.size(); ++i) f << bloque;
  }
  int s = conectar(servidor.puerto());
  ASSERT_GE(s, 0);
  const std::string pedido = "GET " + ruta_de(grande) + " HTTP/1.1\r\n" + host() + "\r\n";
  ASSERT_EQ(::send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL), ssize_t(pedido.size()));
  std::string r;
  char b[4096];
  while (r.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(s, b, sizeof b, 0);
    ASSERT_GT(n, 0) << "no answer";
    r.append(b, static_cast<std::size_t>(n));
  }
  EXPECT_NE(r.find("Content-Length: " + std::to_string(kTamano) + "\r\n"), std::string::npos) << r.substr(0, 300);
  fs::resize_file(grande, 0);
  for (ssize_t n; (n = ::recv(s, b, sizeof b, 0)) > 0;) r.append(b, static_cast<std::size_t>(n));
  ::close(s);
  EXPECT_LT(cuerpo(r).size(), kTamano);

  r = pedir("GET " + ruta_de(grande) + " HTTP/1.1\r\n" + host() + "\r\n");
  EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << r.substr(0, 200);
  EXPECT_NE(r.find("Content-Length: 0\r\n"), std::string::npos);
  EXPECT_EQ(cuerpo(pedir(get())), contenido);
}

TEST_F(Servidor, SinFichaOConAnfitrionAjenoNoHayNada) {
  const fs::path fifo = carpeta / "tubo.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // opening it for reading would wait for a writer
  const std::string sin_ficha = destino().substr(1 + servidor.ficha().size());
  const std::string otra_ficha = "/" + std::string(32, '0') + sin_ficha;
  const std::string propio = host();
  const struct {
    std::string pedido;
    const char* estado;
  } casos[] = {
      {"GET " + sin_ficha + " HTTP/1.1\r\n" + propio + "\r\n", "404 Not Found"},
      {"GET " + otra_ficha + " HTTP/1.1\r\n" + propio + "\r\n", "404 Not Found"},
      {"GET " + destino() + " HTTP/1.1\r\nHost: evil.example:80\r\n\r\n", "404 Not Found"},
      {"GET " + destino() + " HTTP/1.1\r\nHost: localhost:" + std::to_string(servidor.puerto()) + "\r\n\r\n",
       "404 Not Found"},
      {"GET /" + servidor.ficha() + "/no/existe.mp3 HTTP/1.1\r\n" + propio + "\r\n", "404 Not Found"},
      {"GET " + ruta_de(carpeta) + " HTTP/1.1\r\n" + propio + "\r\n", "404 Not Found"},  // a folder
      {"GET " + ruta_de(fifo) + " HTTP/1.1\r\n" + propio + "\r\n", "404 Not Found"},
      // Exactly one Host header, or the request is bad.
      {"GET " + destino() + " HTTP/1.1\r\n\r\n", "400 Bad Request"},
      {"GET " + destino() + " HTTP/1.0\r\n\r\n", "400 Bad Request"},
      {"GET " + destino() + " HTTP/1.1\r\n" + propio + "Host: evil.example:80\r\n\r\n", "400 Bad Request"},
      {"GET " + destino() + " HTTP/1.1\r\nHost: evil.example:80\r\n" + propio + "\r\n", "400 Bad Request"},
      {"GET " + destino() + " HTTP/1.1\r\n" + propio + propio + "\r\n", "400 Bad Request"},
      // Paths that are not well-formed.
      {"GET /" + servidor.ficha() + "/etc/%00passwd HTTP/1.1\r\n" + propio + "\r\n", "404 Not Found"},
      {"GET /" + servidor.ficha() + "/etc/%zzpasswd HTTP/1.1\r\n" + propio + "\r\n", "400 Bad Request"},
  };
  for (const auto& c : casos) {
    auto r = pedir(c.pedido);
    EXPECT_NE(r.rfind("HTTP/1.", 0), std::string::npos) << c.pedido;
    EXPECT_EQ(r.substr(9, std::string_view(c.estado).size() + 2), std::string(c.estado) + "\r\n") << c.pedido << r;
    EXPECT_EQ(cuerpo(r), "") << c.pedido;
  }
  // The server was held by none of them.
  EXPECT_EQ(cuerpo(pedir(get())), contenido);
}

TEST_F(Servidor, SoloGetYHead) {
  auto r = pedir("POST " + destino() + " HTTP/1.1\r\n" + host() + "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(r.rfind("HTTP/1.1 405 ", 0), 0u);
  EXPECT_NE(r.find("Allow: GET, HEAD\r\n"), std::string::npos);
  r = pedir("DELETE " + destino() + " HTTP/1.1\r\n" + host() + "\r\n");
  EXPECT_EQ(r.rfind("HTTP/1.1 405 ", 0), 0u);
  EXPECT_TRUE(fs::exists(archivo));
}

// The header block is capped at kCabecerasMaximas, each field counted as its line.
TEST_F(Servidor, CabecerasHastaSuTope) {
  const std::size_t propio = host().size();  // "Host: 127.0.0.1:PORT\r\n"
  auto relleno = [&](std::size_t total) {      // one more field so that the block has `total` bytes
    return "X-Relleno: " + std::string(total - propio - std::string("X-Relleno: \r\n").size(), 'r') + "\r\n";
  };
  std::string muchas;
  for (std::size_t n = propio; n <= kCabecerasMaximas; n += std::string("X: r\r\n").size()) muchas += "X: r\r\n";
  const struct {
    std::string cabeceras;
    const char* estado;
  } casos[] = {
      {relleno(kCabecerasMaximas), "200 OK"},
      {relleno(kCabecerasMaximas + 1), "431 "},
      {relleno(kCabecerasMaximas + 5000), "431 "},
      {muchas, "431 "},
  };
  for (const auto& c : casos) {
    auto r = pedir(get(c.cabeceras));
    EXPECT_EQ(r.rfind(std::string("HTTP/1.1 ") + c.estado, 0), 0u) << c.cabeceras.size() << "\n" << r.substr(0, 200);
  }
  // Far past the cap the request is refused, whether with an answer or by closing the connection.
  auto r = pedir(get(relleno(1 << 20)));
  EXPECT_EQ(r.find(" 200 OK\r\n"), std::string::npos) << r.substr(0, 200);
  EXPECT_EQ(cuerpo(pedir(get())), contenido);
}

// Hundreds of connections that never send a byte: the server keeps its one thread, keeps its own
// descriptors bounded and still answers a real request.
TEST_F(Servidor, AvalanchaDeConexionesOciosas) {
  constexpr std::size_t kOciosas = 400;
  rlimit lim{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  if (lim.rlim_cur < 4 * kOciosas) {
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 4 * kOciosas);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
  }
  ASSERT_GE(lim.rlim_cur, 2 * kOciosas + 100) << "too few file descriptors for the test";
  ASSERT_EQ(cuerpo(pedir(get())), contenido);
  const std::size_t hilos_antes = entradas("/proc/self/task");
  const std::size_t descriptores_antes = entradas("/proc/self/fd");

  std::vector<int> ociosas;
  for (std::size_t i = 0; i < kOciosas; ++i) {
    int s = conectar(servidor.puerto());
    ASSERT_GE(s, 0) << "connection " << i << ": " << std::strerror(errno);
    ociosas.push_back(s);
  }
  // Connections are accepted in order: once this one is answered, every idle one was taken.
  EXPECT_EQ(cuerpo(pedir(get())), contenido);
  EXPECT_LE(entradas("/proc/self/task"), hilos_antes + 2);
  // The test's own sockets, and at most the server's cap of connections: the ones it pushed out
  // are closed as the server's thread gets to them.
  const std::size_t tope = descriptores_antes + kOciosas + kConexionesMaximas + 4;
  corvalo::prueba::esperar_que([&] { return entradas("/proc/self/fd") <= tope; }, 20s);
  EXPECT_LE(entradas("/proc/self/fd"), tope);

  for (int s : ociosas) ::close(s);
  EXPECT_EQ(cuerpo(pedir(get(std::string("Range: bytes=0-9\r\n")))), contenido.substr(0, 10));
}

// With no file descriptor left for the server to accept with, it neither spins nor stops
// listening: once descriptors are free again, the waiting connections are answered.
TEST_F(Servidor, SinDescriptoresLibresSigueEscuchando) {
  std::vector<int> esperando;
  for (int i = 0; i < 4; ++i) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &kPlazo, sizeof kPlazo);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &kPlazo, sizeof kPlazo);
    esperando.push_back(s);
  }
  rlimit antes{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &antes), 0);
  const int libre = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest free descriptor: with the limit there, none is left
  ASSERT_GE(libre, 0);
  ::close(libre);
  rlimit justo = antes;
  justo.rlim_cur = static_cast<rlim_t>(libre);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &justo), 0);

  sockaddr_in d{};
  d.sin_family = AF_INET;
  d.sin_port = htons(servidor.puerto());
  d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool conectadas = true;
  for (int s : esperando) conectadas = conectadas && ::connect(s, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0;
  timespec c0{}, c1{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(500ms);  // a window to measure the server's use of the processor in
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
  const auto pared = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &antes), 0);
  ASSERT_TRUE(conectadas) << std::strerror(errno);
  const auto cpu = std::chrono::seconds(c1.tv_sec - c0.tv_sec) + std::chrono::nanoseconds(c1.tv_nsec - c0.tv_nsec);
  EXPECT_LT(cpu, pared / 4) << "the server spins while it cannot accept";

  for (int s : esperando) {
    const std::string pedido = get();
    ASSERT_EQ(::send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL), static_cast<ssize_t>(pedido.size()));
    std::string r;
    char b[4096];
    for (ssize_t n; (n = ::recv(s, b, sizeof b, 0)) > 0;) r.append(b, static_cast<std::size_t>(n));
    EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << r.substr(0, 200);
    EXPECT_EQ(cuerpo(r), contenido);
    ::close(s);
  }
}

// A connection that sends nothing, or stops in the middle of its request, is closed after the
// server's idle time.
TEST(ServidorInactivo, CierraLaConexionQueNoHablaNada) {
  ServidorArchivos servidor;
  ASSERT_TRUE(servidor.iniciar(1s).ok());
  for (const std::string inicio : {"", "GET /"}) {
    int s = conectar(servidor.puerto());
    ASSERT_GE(s, 0);
    if (!inicio.empty()) {
      ASSERT_EQ(::send(s, inicio.data(), inicio.size(), MSG_NOSIGNAL), ssize_t(inicio.size()));
    }
    const auto t0 = std::chrono::steady_clock::now();
    pollfd p{s, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 20000), 1) << "still open after 20 s: \"" << inicio << "\"";
    char b[16];
    EXPECT_LE(::recv(s, b, sizeof b, 0), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms);
    ::close(s);
  }
}

}  // namespace
