// The loopback file server for the media element, over real sockets.
#include <filesystem>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/ventana/servidor_archivos.h"

namespace fs = std::filesystem;
using namespace corvalo::ventana;

namespace {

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

  std::string pedir(const std::string& texto) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_port = htons(servidor.puerto());
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&d), sizeof d), 0);
    EXPECT_EQ(::send(s, texto.data(), texto.size(), 0), static_cast<ssize_t>(texto.size()));
    std::string r;
    char b[4096];
    for (ssize_t n; (n = ::recv(s, b, sizeof b, 0)) > 0;) r.append(b, static_cast<std::size_t>(n));
    ::close(s);
    return r;
  }

  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(servidor.puerto()) + "\r\n"; }
  std::string destino() const { return servidor.url_de(archivo.string()).substr(std::string("http://127.0.0.1:").size() + std::to_string(servidor.puerto()).size()); }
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
  auto r = pedir("GET " + destino() + " HTTP/1.1\r\n" + host() + "\r\n");
  EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << r.substr(0, 200);
  EXPECT_NE(r.find("Content-Type: audio/mpeg\r\n"), std::string::npos);
  EXPECT_NE(r.find("Content-Length: 1000\r\n"), std::string::npos);
  EXPECT_NE(r.find("Accept-Ranges: bytes\r\n"), std::string::npos);
  EXPECT_EQ(cuerpo(r), contenido);

  r = pedir("GET " + destino() + " HTTP/1.1\r\n" + host() + "Range: bytes=10-19\r\n\r\n");
  EXPECT_EQ(r.rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u);
  EXPECT_NE(r.find("Content-Range: bytes 10-19/1000\r\n"), std::string::npos);
  EXPECT_EQ(cuerpo(r), contenido.substr(10, 10));

  r = pedir("GET " + destino() + " HTTP/1.1\r\n" + host() + "Range: bytes=-5\r\n\r\n");
  EXPECT_EQ(cuerpo(r), contenido.substr(995));

  r = pedir("GET " + destino() + " HTTP/1.1\r\n" + host() + "Range: bytes=1000-\r\n\r\n");
  EXPECT_EQ(r.rfind("HTTP/1.1 416 ", 0), 0u);
  EXPECT_NE(r.find("Content-Range: bytes */1000\r\n"), std::string::npos);

  r = pedir("HEAD " + destino() + " HTTP/1.1\r\n" + host() + "\r\n");
  EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(r.find("Content-Length: 1000\r\n"), std::string::npos);
  EXPECT_EQ(cuerpo(r), "");
}

TEST_F(Servidor, SinFichaOConAnfitrionAjenoNoHayNada) {
  const std::string sin_ficha = destino().substr(1 + servidor.ficha().size());
  const std::string otra_ficha = "/" + std::string(32, '0') + sin_ficha;
  const std::string casos[] = {
      "GET " + sin_ficha + " HTTP/1.1\r\n" + host() + "\r\n",
      "GET " + otra_ficha + " HTTP/1.1\r\n" + host() + "\r\n",
      "GET " + destino() + " HTTP/1.1\r\nHost: evil.example:80\r\n\r\n",
      "GET " + destino() + " HTTP/1.1\r\nHost: localhost:" + std::to_string(servidor.puerto()) + "\r\n\r\n",
      "GET " + destino() + " HTTP/1.1\r\n\r\n",
      "GET /" + servidor.ficha() + "/no/existe.mp3 HTTP/1.1\r\n" + host() + "\r\n",
      "GET /" + servidor.ficha() + carpeta.string() + " HTTP/1.1\r\n" + host() + "\r\n",  // a folder
      "GET /" + servidor.ficha() + "/etc/%00passwd HTTP/1.1\r\n" + host() + "\r\n",
      "GET /" + servidor.ficha() + "/etc/%zzpasswd HTTP/1.1\r\n" + host() + "\r\n",
  };
  for (const auto& c : casos) {
    auto r = pedir(c);
    EXPECT_EQ(r.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << c;
    EXPECT_EQ(cuerpo(r), "") << c;
  }
}

TEST_F(Servidor, SoloGetYHead) {
  auto r = pedir("POST " + destino() + " HTTP/1.1\r\n" + host() + "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(r.rfind("HTTP/1.1 405 ", 0), 0u);
  r = pedir("DELETE " + destino() + " HTTP/1.1\r\n" + host() + "\r\n");
  EXPECT_EQ(r.rfind("HTTP/1.1 405 ", 0), 0u);
  EXPECT_TRUE(fs::exists(archivo));
}

}  // namespace
