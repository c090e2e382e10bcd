// The grants file: what is written is read back, whatever the paths hold; a damaged file is said so.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/ventana/concesiones.h"

namespace fs = std::filesystem;
using namespace corvalo::ventana;

namespace {

fs::path archivo_temporal(const char* nombre) {
  auto p = fs::path(::testing::TempDir()) / (std::string(nombre) + "-" + std::to_string(::getpid()) + ".json");
  fs::remove(p);
  return p;
}

TEST(Concesiones, IdaYVuelta) {
  auto archivo = archivo_temporal("concesiones");
  std::vector<Concesion> c = {{"/home/dj/Música", true},
                              {"/home/dj/listas/milonga \"de\" 1940.m3u8", false},
                              {"/media/disco/Tangos/[1935]*", true},
                              // A folder named in Latin-1 on an older system: the same bytes again.
                              {"/media/disco/Canci\xF3n vieja", true}};
  ASSERT_TRUE(guardar_concesiones(archivo, c).ok());
  auto leidas = leer_concesiones(archivo);
  ASSERT_TRUE(leidas.ok()) << leidas.error();
  EXPECT_EQ(leidas.valor(), c);
  EXPECT_FALSE(fs::exists(archivo.string() + ".nuevo"));

  // Rewriting replaces, it does not append.
  c.pop_back();
  ASSERT_TRUE(guardar_concesiones(archivo, c).ok());
  EXPECT_EQ(leer_concesiones(archivo).valor(), c);
  fs::remove(archivo);
}

TEST(Concesiones, SinArchivoNoHayConcesiones) {
  auto leidas = leer_concesiones(archivo_temporal("inexistente"));
  ASSERT_TRUE(leidas.ok());
  EXPECT_TRUE(leidas.valor().empty());
}

TEST(Concesiones, ArchivoDanado) {
  auto archivo = archivo_temporal("danado");
  std::ofstream(archivo) << "{\"concesiones\": [ {\"ruta\": ";
  auto leidas = leer_concesiones(archivo);
  ASSERT_FALSE(leidas.ok());
  EXPECT_NE(leidas.error().find("dañado"), std::string::npos);
  // Entries that are not absolute paths are skipped, the rest kept.
  std::ofstream(archivo) << R"({"concesiones": [{"ruta": "relativa"}, {"ruta": 3}, {"ruta": "/ok", "recursiva": true}]})";
  leidas = leer_concesiones(archivo);
  ASSERT_TRUE(leidas.ok());
  EXPECT_EQ(leidas.valor(), (std::vector<Concesion>{{"/ok", true}}));
  fs::remove(archivo);
}

TEST(Concesiones, CadaPermisoNuevoQuedaGuardado) {
  auto archivo = archivo_temporal("oyente");
  auto carpeta = fs::path(::testing::TempDir()) / ("grant-" + std::to_string(::getpid()));
  fs::create_directories(carpeta);
  CarpetasUsuario carpetas;
  VerificadorCapacidades v(Capacidad{}, carpetas);
  v.al_conceder([&](const std::vector<Concesion>& todas) { ASSERT_TRUE(guardar_concesiones(archivo, todas).ok()); });
  EXPECT_TRUE(v.conceder(carpeta, true));
  EXPECT_FALSE(v.conceder(carpeta, true));  // already there
  auto leidas = leer_concesiones(archivo);
  ASSERT_TRUE(leidas.ok());
  ASSERT_EQ(leidas.valor().size(), 1u);
  EXPECT_EQ(leidas.valor()[0].ruta, fs::canonical(carpeta));

  // A new run: the grant is back and allows what it allowed.
  VerificadorCapacidades siguiente(Capacidad{}, carpetas);
  siguiente.restaurar(leidas.valor());
  EXPECT_TRUE(siguiente.ruta((carpeta / "x.mp3").string()).ok());
  fs::remove_all(carpeta);
  fs::remove(archivo);
}

}  // namespace
