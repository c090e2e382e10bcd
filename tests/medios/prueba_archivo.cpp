// Opening files and reading their names' extensions.
#include <gtest/gtest.h>

#include "comun_fixtures.h"
#include "platform/medios/archivo.h"

using namespace corvalo;

TEST(AbrirArchivo, FaltaYCarpetaDanElTextoDelSistema) {
  auto falta = abrir_archivo("/no/existe/tema.mp3");
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error(), "No such file or directory");
  auto carpeta = abrir_archivo("/tmp");
  ASSERT_FALSE(carpeta);
  EXPECT_EQ(carpeta.error(), "Is a directory");
}

TEST(AbrirArchivo, LargoDelArchivo) {
  auto a = abrir_archivo(prueba::fixture("vacio.mp3"));
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a.valor().largo().valor(), 0u);
}

TEST(ExtensionDeRuta, ComoLaVeElSistemaDeArchivos) {
  struct Caso {
    const char* ruta;
    std::optional<std::string_view> esperada;
  };
  const Caso casos[] = {
      {"/m/tema.mp3", "mp3"},        {"/m/tema.MP3", "MP3"},      {"tema.tar.gz", "gz"},
      {"/m/.mp3", std::nullopt},     {"/m/.oculto.mp3", "mp3"},   {"/m/sin", std::nullopt},
      {"/m/tema.", ""},              {"/m.d/tema", std::nullopt}, {"/m/..", std::nullopt},
      {"/m/tema.flac/", "flac"},     {"", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(extension_de_ruta(c.ruta), c.esperada) << c.ruta;
}

TEST(Utf8, Validez) {
  EXPECT_TRUE(es_utf8_valido("mp3"));
  EXPECT_TRUE(es_utf8_valido("\xC3\xB1"));
  EXPECT_FALSE(es_utf8_valido("\xC3"));
  EXPECT_FALSE(es_utf8_valido("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(es_utf8_valido("\xFF"));
}
