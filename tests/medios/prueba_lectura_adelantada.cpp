// The work-ahead reader beneath the decoder: over real files, some of them on a drive whose reads
// stall (tropiezos.h).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "../espera.h"
#include "comun_fixtures.h"
#include "platform/audio/reproductor.h"
#include "platform/medios/decodificador.h"
#include "platform/medios/lectura_adelantada.h"
#include "tropiezos.h"

using namespace corvalo;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;
using prueba::esperar_que;

namespace {

// A file of pseudo-random bytes in the build's tests folder, removed with the value.
class ArchivoPrueba {
 public:
  ArchivoPrueba(const std::string& nombre, std::size_t bytes)
      : ruta_(std::string(CORVALO_BUILD) + "/tests/" + nombre + "_" + std::to_string(getpid())) {
    std::mt19937 azar(static_cast<unsigned>(bytes));
    datos_.resize(bytes);
    for (auto& b : datos_) b = static_cast<unsigned char>(azar());
    std::ofstream(ruta_, std::ios::binary)
        .write(reinterpret_cast<const char*>(datos_.data()), static_cast<std::streamsize>(bytes));
  }
  ~ArchivoPrueba() { std::remove(ruta_.c_str()); }
  const std::string& ruta() const { return ruta_; }
  const std::vector<unsigned char>& datos() const { return datos_; }

 private:
  std::string ruta_;
  std::vector<unsigned char> datos_;
};

std::unique_ptr<LecturaAdelantada> abrir_lectura(const std::string& ruta, MedidasLectura medidas = {}) {
  auto archivo = abrir_archivo(ruta);
  if (!archivo) return nullptr;
  auto l = LecturaAdelantada::crear(std::move(archivo.valor()), medidas);
  return l ? std::move(l.valor()) : nullptr;
}

// Descriptors of this process open on the file at `ruta`.
int descriptores_en(const std::string& ruta) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ec2;
    if (std::filesystem::equivalent(std::filesystem::read_symlink(e.path(), ec2), ruta, ec2)) ++n;
  }
  return n;
}

class SinTropiezos : public ::testing::Test {
 protected:
  void TearDown() override { prueba::dejar_de_tropezar(); }
};

struct CasoMedidas {
  const char* nombre;
  std::size_t bytes;
  MedidasLectura medidas;
  bool entero;
};

class PorMedidas : public SinTropiezos, public ::testing::WithParamInterface<CasoMedidas> {};

// Reads of every size and seeks of every kind, against the file's own bytes: what comes back is
// the file, whether it fits in the memory or is read through a window smaller than it.
TEST_P(PorMedidas, LoLeidoEsElArchivoTalCual) {
  const CasoMedidas& caso = GetParam();
  ArchivoPrueba f(caso.nombre, caso.bytes);
  auto l = abrir_lectura(f.ruta(), caso.medidas);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->largo(), caso.bytes);
  EXPECT_EQ(l->entero(), caso.entero);
  const std::size_t bloques_archivo = (caso.bytes + caso.medidas.bloque - 1) / caso.medidas.bloque;
  EXPECT_EQ(l->memoria(),
            caso.medidas.bloque * std::min(bloques_archivo, caso.medidas.bloques));

  std::mt19937 azar(7);
  std::vector<unsigned char> buf(3 * caso.medidas.bloque);
  std::uint64_t pos = 0;
  for (int paso = 0; paso < 3000; ++paso) {
    const unsigned tirada = azar() % 10;
    if (tirada == 0) {  // anywhere, also past the end
      pos = azar() % (caso.bytes + 2 * caso.medidas.bloque);
      ASSERT_EQ(l->mover(static_cast<std::int64_t>(pos), SEEK_SET), static_cast<std::int64_t>(pos));
    } else if (tirada == 1) {  // a little back or ahead of here
      const std::int64_t d = static_cast<std::int64_t>(azar() % (4 * caso.medidas.bloque)) -
                             static_cast<std::int64_t>(2 * caso.medidas.bloque);
      const std::int64_t r = l->mover(d, SEEK_CUR);
      if (static_cast<std::int64_t>(pos) + d < 0) {
        ASSERT_EQ(r, -EINVAL);
      } else {
        pos = static_cast<std::uint64_t>(static_cast<std::int64_t>(pos) + d);
        ASSERT_EQ(r, static_cast<std::int64_t>(pos));
      }
    } else if (tirada == 2) {
      const std::uint64_t atras = azar() % 5000;  // before the end
      if (atras <= caso.bytes) {
        pos = caso.bytes - atras;
        ASSERT_EQ(l->mover(-static_cast<std::int64_t>(atras), SEEK_END),
                  static_cast<std::int64_t>(pos));
      }
    } else {
      const std::size_t n = 1 + azar() % buf.size();
      const std::int64_t r = l->leer(buf.data(), n);
      ASSERT_GE(r, 0) << "at " << pos;
      if (pos >= caso.bytes) {
        ASSERT_EQ(r, 0) << "past the end at " << pos;
        continue;
      }
      ASSERT_GT(r, 0) << "at " << pos;
      ASSERT_LE(static_cast<std::size_t>(r), n);
      ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + r, f.datos().begin() + static_cast<long>(pos)))
          << "at " << pos;
      pos += static_cast<std::uint64_t>(r);
    }
  }
  EXPECT_EQ(l->mover(-1, SEEK_SET), -EINVAL);
  EXPECT_EQ(l->mover(0, 99), -EINVAL);
}

const CasoMedidas kMedidas[] = {
    {"entero", 100000, {4096, 64, 48}, true},
    {"mayor_que_la_memoria", 100000, {4096, 8, 6}, false},
    {"bloque_impar", 12345, {1000, 5, 3}, false},
    {"un_bloque_justo", 4096, {4096, 1, 1}, true},
    {"vacio", 0, {4096, 8, 6}, true},
};
INSTANTIATE_TEST_SUITE_P(Medidas, PorMedidas, ::testing::ValuesIn(kMedidas),
                         [](const auto& info) { return std::string(info.param.nombre); });

// A file that fits: once it has been read, seeks and reads anywhere in it are served from memory
// while every read of the drive would take two seconds.
TEST_F(SinTropiezos, UnArchivoQueCabeSeSirveEnteroDeMemoria) {
  ArchivoPrueba f("cabe", 1 << 20);
  auto l = abrir_lectura(f.ruta());
  ASSERT_TRUE(l);
  ASSERT_TRUE(l->entero());
  EXPECT_EQ(l->memoria(), std::size_t{1} << 20);
  std::vector<unsigned char> buf(8192);
  std::uint64_t total = 0;
  while (const std::int64_t r = l->leer(buf.data(), buf.size())) {
    ASSERT_GT(r, 0);
    total += static_cast<std::uint64_t>(r);
  }
  ASSERT_EQ(total, f.datos().size());
  const std::uint64_t esperas = l->esperas();
  ASSERT_TRUE(prueba::tropezar_en(f.ruta(), {{1, 2000ms}}));
  const auto t0 = Reloj::now();
  std::mt19937 azar(3);
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t pos = azar() % f.datos().size();
    ASSERT_EQ(l->mover(static_cast<std::int64_t>(pos), SEEK_SET), static_cast<std::int64_t>(pos));
    const std::int64_t r = l->leer(buf.data(), buf.size());
    ASSERT_GT(r, 0);
    ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + r, f.datos().begin() + static_cast<long>(pos)));
  }
  EXPECT_LT(Reloj::now() - t0, 1500ms);
  EXPECT_EQ(l->esperas(), esperas);
  EXPECT_EQ(prueba::lecturas_vistas(), 0u);
}

// A file larger than the memory, read at a steady pace as the output reads a track, while every
// 8th read of the drive stalls for 100 ms: the window ahead covers the stalls, so no read after
// the first waits for the drive, and the bytes are the file's.
TEST_F(SinTropiezos, AlPasoDeLaMusicaNingunaLecturaEsperaAlDisco) {
  ArchivoPrueba f("al_paso", 1 << 20);
  ASSERT_TRUE(prueba::tropezar_en(f.ruta(), {{8, 100ms}}));
  auto l = abrir_lectura(f.ruta(), {16384, 16, 12});
  ASSERT_TRUE(l);
  ASSERT_FALSE(l->entero());
  std::vector<unsigned char> buf(8192);
  std::uint64_t pos = 0;
  auto siguiente = Reloj::now();
  while (pos < f.datos().size()) {
    std::this_thread::sleep_until(siguiente);
    siguiente += 20ms;  // 8 KiB per 20 ms: 400 kB/s
    const std::int64_t r = l->leer(buf.data(), buf.size());
    ASSERT_GT(r, 0) << "at " << pos;
    ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + r, f.datos().begin() + static_cast<long>(pos)));
    pos += static_cast<std::uint64_t>(r);
  }
  EXPECT_GT(prueba::lecturas_demoradas(), 5u);
  EXPECT_LE(l->esperas(), 1u);
}

// Bytes the drive does not deliver are waited for, at most kEsperaDisco: then the read fails with
// a time-out, which ends the decoder as a read error does.
TEST_F(SinTropiezos, UnaLecturaQueNoLlegaEsperaAcotada) {
  ArchivoPrueba f("no_llega", 200000);
  ASSERT_TRUE(prueba::tropezar_en(f.ruta(), {{1, LecturaAdelantada::kEsperaDisco + 3s}}));
  auto l = abrir_lectura(f.ruta());
  ASSERT_TRUE(l);
  unsigned char b[16];
  const auto t0 = Reloj::now();
  EXPECT_EQ(l->leer(b, sizeof b), -ETIMEDOUT);
  const auto espera = Reloj::now() - t0;
  EXPECT_GE(espera, LecturaAdelantada::kEsperaDisco - 50ms);
  EXPECT_LT(espera, LecturaAdelantada::kEsperaDisco + 2s);
}

// Dropping the reader never waits for a read in progress; its memory and the file go as soon as
// that read has returned, and at once when nothing is being read.
TEST_F(SinTropiezos, SoltarlaNoEsperaYCierraElArchivoDespues) {
  ArchivoPrueba f("soltar", 300000);
  {
    auto l = abrir_lectura(f.ruta());
    ASSERT_TRUE(l);
    unsigned char b[16];
    ASSERT_EQ(l->leer(b, sizeof b), 16);
    EXPECT_EQ(descriptores_en(f.ruta()), 1);
  }
  EXPECT_TRUE(esperar_que([&] { return descriptores_en(f.ruta()) == 0; }, 2s));

  ASSERT_TRUE(prueba::tropezar_en(f.ruta(), {{1, 1500ms}}));
  auto l = abrir_lectura(f.ruta());
  ASSERT_TRUE(l);
  ASSERT_TRUE(esperar_que([] { return prueba::lecturas_vistas() > 0; }, 2s));  // it is reading
  const auto t0 = Reloj::now();
  l.reset();
  // Not waiting for the stalled read (1.5 s): a busy machine alone takes a fraction of that.
  EXPECT_LT(Reloj::now() - t0, 1000ms);
  EXPECT_EQ(descriptores_en(f.ruta()), 1);  // the read in progress still has it
  EXPECT_TRUE(esperar_que([&] { return descriptores_en(f.ruta()) == 0; }, 5s));
}

// ---------------------------------------------------------------------------------------------
// The decoder over a slow drive

struct CasoBusqueda {
  const char* archivo;
  bool mayor_que_la_memoria;
};

class BusquedaConDiscoLento : public SinTropiezos,
                              public ::testing::WithParamInterface<CasoBusqueda> {};

std::unique_ptr<Fuente> decodificador(const std::string& ruta) {
  auto archivo = abrir_archivo(ruta);
  if (!archivo) return nullptr;
  const auto largo = archivo.valor().largo().valor();
  auto d = abrir_decodificador(std::move(archivo.valor()), largo, true);
  return d ? std::move(d.valor()) : nullptr;
}

// Seeks far ahead and back while every third read of the drive stalls for 200 ms: each lands
// within the bound a seek order waits for, and on the exact sample a seek without stalls gives.
TEST_P(BusquedaConDiscoLento, LlegaATiempoYAlCuadroExacto) {
  const CasoBusqueda& caso = GetParam();
  const std::string ruta = prueba::fixture(caso.archivo);
  EXPECT_EQ(std::filesystem::file_size(ruta) > MedidasLectura{}.bloque * MedidasLectura{}.bloques,
            caso.mayor_que_la_memoria);
  constexpr std::size_t kCuadros = 4096;
  const double fracciones[] = {0.85, 0.05, 0.7, 0.002, 0.97, 0.4};

  std::vector<std::vector<float>> esperado;
  double duracion = 0;
  {
    auto d = decodificador(ruta);
    ASSERT_TRUE(d);
    duracion = d->duracion_total().value_or(0);
    ASSERT_GT(duracion, 5);
    for (double f : fracciones) {
      ASSERT_TRUE(d->buscar_posicion(f * duracion).ok());
      auto& v = esperado.emplace_back();
      for (std::size_t i = 0; i < kCuadros * d->canales(); ++i) v.push_back(d->siguiente_muestra().value_or(9.0f));
    }
  }

  ASSERT_TRUE(prueba::tropezar_en(ruta, {{3, 200ms}}));
  auto d = decodificador(ruta);
  ASSERT_TRUE(d);
  for (std::size_t i = 0; i < kCuadros * 8; ++i) ASSERT_TRUE(d->siguiente_muestra());  // playing
  for (std::size_t k = 0; k < std::size(fracciones); ++k) {
    SCOPED_TRACE(fracciones[k]);
    const auto t0 = Reloj::now();
    ASSERT_TRUE(d->buscar_posicion(fracciones[k] * duracion).ok());
    const auto t = Reloj::now() - t0;
    EXPECT_LT(t, kPlazoBusqueda) << std::chrono::duration<double>(t).count() << " s";
    std::size_t distintas = 0;
    for (float e : esperado[k])
      if (d->siguiente_muestra().value_or(9.0f) != e) ++distintas;
    EXPECT_EQ(distintas, 0u);
  }
  EXPECT_GT(prueba::lecturas_demoradas(), 0u);
}

const CasoBusqueda kBusquedas[] = {
    {"largo_5min.flac", true},
    {"largo_5min.mp3", false},
    {"diez_segundos.wav", false},
};
INSTANTIATE_TEST_SUITE_P(Formatos, BusquedaConDiscoLento, ::testing::ValuesIn(kBusquedas),
                         [](const auto& info) { return prueba::nombre_de_caso(info.param.archivo); });

}  // namespace
