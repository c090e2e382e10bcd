// The page-file table: brotli streams made by the real tool come back byte for byte, and the
// table carried in the program holds every file that its index.html asks for.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "config/contexto.h"
#include "platform/ventana/paginas.h"

namespace fs = std::filesystem;
using namespace corvalo::ventana;

namespace {

// Compresses data with the brotli command, then reads it back through the page table and the
// decoder, so the decoder is checked against streams it did not make. The later tests turn to the
// table built into the program: its lookups, its streams and the links in its index page. The
// helper needs brotli on the path, and its file names differ only by process id, so calls within
// one process must not overlap.
std::vector<std::uint8_t> comprimir_con_herramienta(const std::string& datos) {
  auto base = fs::path(::testing::TempDir()) / ("brotli-" + std::to_string(::getpid()));
  // The temporary stream closes at the end of this statement, which flushes the data to disk
  // before the command reads it.
  std::ofstream(base, std::ios::binary) << datos;
  std::string orden = "brotli --quality=11 --force --output=" + base.string() + ".br " + base.string();
  EXPECT_EQ(std::system(orden.c_str()), 0);
  std::ifstream entrada(base.string() + ".br", std::ios::binary);
  std::vector<std::uint8_t> r((std::istreambuf_iterator<char>(entrada)), {});
  fs::remove(base);
  fs::remove(base.string() + ".br");
  return r;
}

TEST(Paginas, BrotliIdaYVuelta) {
  std::mt19937 azar(7);
  std::string texto;
  // The literal has 22 bytes before its terminator, since ñ takes two in UTF-8, so indexes run
  // from 0 to 21.
  for (int i = 0; i < 200000; ++i) texto += static_cast<char>("<div class=\"tanda\">ñ\n"[azar() % 22]);
  // The explicit length 4 keeps the leading zero byte, which would otherwise end the string at
  // once.
  for (const std::string& datos : {texto, std::string(), std::string("\0\1\2\xff", 4)}) {
    auto comprimido = comprimir_con_herramienta(datos);
    ArchivoPagina tabla[] = {{"/index.html", comprimido}};
    auto leido = leer_pagina(tabla, "/index.html");
    // Two layers are checked: whether the path is in the table, then whether its stream
    // decompressed.
    ASSERT_TRUE(leido && leido->ok());
    EXPECT_EQ(std::string(leido->valor().begin(), leido->valor().end()), datos);
  }
}

TEST(Paginas, StreamTruncadoOAjeno) {
  auto comprimido = comprimir_con_herramienta(std::string(10000, 'x') + "fin");
  comprimido.resize(comprimido.size() / 2);
  EXPECT_FALSE(descomprimir_brotli(comprimido).ok());
  std::vector<std::uint8_t> basura = {'<', 'h', 't', 'm', 'l', '>'};
  EXPECT_FALSE(descomprimir_brotli(basura).ok());
}

TEST(Paginas, RutaDesconocida) {
  EXPECT_FALSE(leer_pagina(corvalo::config::paginas_embebidas(), "/no-existe.js"));
  // Paths match with their leading slash, so the bare name finds nothing.
  EXPECT_FALSE(leer_pagina(corvalo::config::paginas_embebidas(), "index.html"));
}

TEST(Paginas, LaTablaDelProgramaEstaCompleta) {
  auto tabla = corvalo::config::paginas_embebidas();
  auto indice = leer_pagina(tabla, "/index.html");
  ASSERT_TRUE(indice && indice->ok());
  const std::string html(indice->valor().begin(), indice->valor().end());
  EXPECT_NE(html.find("<html"), std::string::npos);
  for (const auto& a : tabla) EXPECT_TRUE(descomprimir_brotli(a.comprimido).ok()) << a.ruta;

  // Every script and style sheet the page names is in the table.
  std::regex referencia(R"((?:src|href)=\"(?:\.)?(/assets/[^\"]+)\")");
  int referencias = 0;
  for (std::sregex_iterator it(html.begin(), html.end(), referencia), fin; it != fin; ++it) {
    ++referencias;
    // The capture leaves out an optional leading dot, so "./assets/x.js" is looked up as
    // "/assets/x.js".
    EXPECT_TRUE(leer_pagina(tabla, (*it)[1].str())) << (*it)[1].str();
  }
  // Without this check, a pattern that matched nothing would let the loop above pass unnoticed.
  if (tabla.size() > 1) {
    EXPECT_GT(referencias, 0);
  }
}

TEST(Paginas, TiposDeContenido) {
  EXPECT_EQ(tipo_contenido("/index.html"), "text/html");
  EXPECT_EQ(tipo_contenido("/assets/index-BzvZ1t2V.js"), "text/javascript");
  EXPECT_EQ(tipo_contenido("/assets/index-DownUU5d.css"), "text/css");
  EXPECT_EQ(tipo_contenido("/m/Tema.MP3"), "audio/mpeg");
  EXPECT_EQ(tipo_contenido("/m/a.flac"), "audio/flac");
  EXPECT_EQ(tipo_contenido("/m/a.m4a"), "audio/mp4");
  // The dot belongs to the folder, so it must not count as an extension.
  EXPECT_EQ(tipo_contenido("/m.dir/sin_extension"), "application/octet-stream");
}

}  // namespace
