// The FFmpeg decoder source over real files encoded at test time.
#include <gtest/gtest.h>

// The replaced operator new below pairs with free(); GCC cannot see that and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <new>
#include <vector>

#include "comun_fixtures.h"
#include "platform/medios/decodificador.h"
#include "platform/medios/sonda.h"

using namespace corvalo;

// Counts the program's own allocations, to show that decoding allocates nothing in our code once
// its buffer has grown (FFmpeg's allocations go through malloc and are not counted).
static std::atomic<long> g_asignaciones{0};
void* operator new(std::size_t n) {
  g_asignaciones.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr double kPi = 3.14159265358979323846;

Resultado<std::unique_ptr<Fuente>> abrir(const std::string& nombre, bool buscable = true) {
  auto archivo = abrir_archivo(prueba::fixture(nombre));
  if (!archivo) return fallo(archivo.error());
  std::optional<std::uint64_t> largo;
  if (buscable) largo = archivo.valor().largo().valor();
  return abrir_decodificador(std::move(archivo.valor()), largo, buscable);
}

std::vector<float> decodificar_todo(Fuente& f) {
  std::vector<float> v;
  while (auto m = f.siguiente_muestra()) v.push_back(*m);
  return v;
}

struct Formato {
  const char* archivo;
  std::uint16_t canales;
  std::uint32_t frecuencia;
  long cuadros;      // frames of the signal that was encoded
  long tolerancia;   // one decoder frame (raw ADTS keeps its priming: two)
  bool sin_perdida;
};

const Formato kFormatos[] = {
    {"tono.wav", 2, 44100, 132300, 0, true},
    {"tono.flac", 2, 44100, 132300, 0, true},
    {"tono.mp3", 2, 44100, 132300, 1152, false},
    {"tono_con_tapa.mp3", 2, 44100, 132300, 1152, false},
    {"tono_sin_xing.mp3", 2, 44100, 132300, 2 * 1152, false},
    {"tono.m4a", 2, 44100, 132300, 1024, false},
    {"tono_faststart.m4a", 2, 44100, 132300, 1024, false},
    {"tono.aac", 2, 44100, 132300, 2 * 1024, false},
    {"tono.ogg", 2, 44100, 132300, 2048, false},
    {"mono_48k.flac", 1, 48000, 96000, 0, true},
    {"seis_canales.wav", 6, 48000, 96000, 0, true},
};

class PorFormato : public ::testing::TestWithParam<Formato> {};

TEST_P(PorFormato, DecodificaTodoConSuFormatoYLargo) {
  const Formato& f = GetParam();
  auto r = abrir(f.archivo);
  ASSERT_TRUE(r) << r.error();
  Fuente& d = *r.valor();
  EXPECT_EQ(d.canales(), f.canales);
  EXPECT_EQ(d.frecuencia_muestreo(), f.frecuencia);
  const auto v = decodificar_todo(d);
  ASSERT_EQ(v.size() % f.canales, 0u);
  const long cuadros = static_cast<long>(v.size() / f.canales);
  EXPECT_LE(std::labs(cuadros - f.cuadros), f.tolerancia) << cuadros;
  const auto total = d.duracion_total();
  ASSERT_TRUE(total.has_value());
  // Raw ADTS declares no length: FFmpeg estimates it from the bit rate.
  const bool estimada = f.archivo == std::string("tono.aac");
  EXPECT_NEAR(*total, static_cast<double>(f.cuadros) / f.frecuencia,
              estimada ? 0.15 : static_cast<double>(f.tolerancia + 2048) / f.frecuencia);
  EXPECT_FALSE(d.siguiente_muestra().has_value());  // stays ended

  // The tone itself: exact for lossless files, by its loudness for the others.
  if (f.archivo == std::string("tono.wav") || f.archivo == std::string("tono.flac")) {
    for (long i = 0; i < cuadros; i += 997) {
      EXPECT_NEAR(v[2 * i], 0.5 * std::sin(2 * kPi * 440 * i / 44100.0), 1e-4) << i;
      EXPECT_NEAR(v[2 * i + 1], 0.4 * std::sin(2 * kPi * 660 * i / 44100.0), 1e-4) << i;
    }
  } else if (f.canales == 2) {
    double e0 = 0, e1 = 0;
    for (long i = 0; i < cuadros; ++i) {
      e0 += v[2 * i] * v[2 * i];
      e1 += v[2 * i + 1] * v[2 * i + 1];
    }
    EXPECT_NEAR(std::sqrt(e0 / cuadros), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(std::sqrt(e1 / cuadros), 0.4 / std::sqrt(2.0), 0.02);
  }
}

TEST_P(PorFormato, SinLargoNiBusquedaTambienDecodifica) {
  const Formato& f = GetParam();
  if (f.archivo == std::string("tono.m4a")) {
    // Its index comes after the audio: read forward only, the index is found only at the end,
    // and the audio cannot be gone back to. It opens and ends at once.
    auto r = abrir(f.archivo, false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r.valor()->siguiente_muestra().has_value());
    return;
  }
  auto r = abrir(f.archivo, false);
  ASSERT_TRUE(r) << r.error();
  const auto v = decodificar_todo(*r.valor());
  const long cuadros = static_cast<long>(v.size() / f.canales);
  EXPECT_LE(std::labs(cuadros - f.cuadros), f.tolerancia) << cuadros;
  EXPECT_FALSE(r.valor()->buscar_posicion(1.0).ok());
}

// After a seek the next sample is the one at the target, also far from a key frame.
TEST_P(PorFormato, BusquedaExacta) {
  const Formato& f = GetParam();
  auto ref = abrir(f.archivo);
  ASSERT_TRUE(ref) << ref.error();
  const auto todo = decodificar_todo(*ref.valor());
  auto r = abrir(f.archivo);
  ASSERT_TRUE(r) << r.error();
  Fuente& d = *r.valor();
  const std::size_t c = f.canales;
  for (double t : {1.0, 0.25, 1.234567, 0.0, 1.9}) {
    ASSERT_TRUE(d.buscar_posicion(t).ok()) << t;
    const std::size_t desde = static_cast<std::size_t>(std::llround(t * f.frecuencia)) * c;
    double max_dif = 0;
    const std::size_t n = 4096 * c;
    for (std::size_t i = 0; i < n; ++i) {
      const auto m = d.siguiente_muestra();
      ASSERT_TRUE(m.has_value());
      max_dif = std::max(max_dif, std::fabs(double(*m) - todo[desde + i]));
    }
    // The seek lands a little early and decodes up to the target, so mp3 and vorbis come out
    // identical; AAC differs by a few thousandths (measured 0.0022).
    EXPECT_LE(max_dif, f.sin_perdida ? 0.0 : 0.01) << f.archivo << " at " << t;
  }
  // Past the end: the seek succeeds and the source has ended.
  ASSERT_TRUE(d.buscar_posicion(60.0).ok());
  EXPECT_FALSE(d.siguiente_muestra().has_value());
  // And it can come back.
  ASSERT_TRUE(d.buscar_posicion(0.5).ok());
  EXPECT_TRUE(d.siguiente_muestra().has_value());
}

INSTANTIATE_TEST_SUITE_P(Formatos, PorFormato, ::testing::ValuesIn(kFormatos),
                         [](const auto& info) { return prueba::nombre_de_caso(info.param.archivo); });

TEST(Decodificador, TramoEsLoQueQuedaDelPaquete) {
  auto r = abrir("tono.flac");
  ASSERT_TRUE(r);
  Fuente& d = *r.valor();
  EXPECT_EQ(d.largo_tramo_actual(), std::size_t{0});
  ASSERT_TRUE(d.siguiente_muestra());
  const auto quedan = d.largo_tramo_actual();
  ASSERT_TRUE(quedan.has_value());
  EXPECT_GT(*quedan, 0u);
  EXPECT_EQ(d.avanzar(*quedan), 0u);
  EXPECT_TRUE(d.tramo_agotado());
}

TEST(Decodificador, NoAsignaMemoriaPropiaMientrasDecodifica) {
  auto r = abrir("tono.mp3");
  ASSERT_TRUE(r);
  Fuente& d = *r.valor();
  for (int i = 0; i < 44100 * 2 / 2; ++i) ASSERT_TRUE(d.siguiente_muestra());  // warm up
  const long antes = g_asignaciones.load();
  for (int i = 0; i < 44100 * 2; ++i) ASSERT_TRUE(d.siguiente_muestra());
  EXPECT_EQ(g_asignaciones.load(), antes);
}

TEST(Decodificador, ArchivosQueNoSonAudioFallanConElTextoDeFfmpeg) {
  for (const char* nombre : {"basura.mp3", "texto.mp3", "vacio.mp3", "sin_pistas.txt"}) {
    auto r = abrir(nombre);
    ASSERT_FALSE(r) << nombre;
    EXPECT_FALSE(r.error().empty());
  }
  auto basura = abrir("basura.mp3");
  EXPECT_TRUE(basura.error() == "Invalid data found when processing input" ||
              basura.error() == "Invalid argument")
      << basura.error();
  auto video = abrir("solo_video.mkv");
  ASSERT_FALSE(video);
  EXPECT_EQ(video.error(), "Stream not found");
}

// A damaged stretch in the middle loses its frames; the track plays on after it.
TEST(Decodificador, UnTramoDanadoNoCortaElTema) {
  auto r = abrir("tono_danado.mp3");
  ASSERT_TRUE(r) << r.error();
  const auto v = decodificar_todo(*r.valor());
  EXPECT_GT(v.size(), 44100u * 2 * 5 / 2);  // more than 2.5 s of the 3 s
  EXPECT_LE(v.size(), 133632u * 2);
}

TEST(Decodificador, UnaCarpetaAbiertaFallaConTexto) {
  const int fd = ::open("/tmp", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  auto r = abrir_decodificador(ArchivoAbierto(fd), std::nullopt, true);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
}

// A container that names other files (a concat list here) gets none of them opened: only the
// one file the caller opened is ever read.
TEST(Decodificador, NoAbreOtrosArchivosQueNombreElContenedor) {
  const std::string lista = std::string(CORVALO_BUILD) + "/tests/lista_medios.ffconcat";
  {
    FILE* f = std::fopen(lista.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("ffconcat version 1.0\nfile tono.wav\n", f);
    std::fclose(f);
  }
  // Names in the list are relative to the working folder, where tono.wav then is.
  char previa[4096];
  ASSERT_NE(::getcwd(previa, sizeof previa), nullptr);
  ASSERT_EQ(::chdir((std::string(CORVALO_BUILD) + "/fixtures").c_str()), 0);
  auto archivo = abrir_archivo(lista);
  ASSERT_TRUE(archivo);
  auto r = abrir_decodificador(std::move(archivo.valor()), std::nullopt, true);
  auto para_sonda = abrir_archivo(lista);
  auto sonda = SondaMedios::abrir(std::move(para_sonda.valor()), "ffconcat");
  ASSERT_EQ(::chdir(previa), 0);
  EXPECT_FALSE(r);
  EXPECT_FALSE(sonda);
  std::remove(lista.c_str());
}

TEST(Decodificador, ArchivoDanadoTerminaSinRomperse) {
  for (bool buscable : {true, false}) {
    auto r = abrir("corrupto.flac", buscable);
    if (!r) continue;  // refused up front is fine as well
    Fuente& d = *r.valor();
    std::size_t n = 0;
    while (d.siguiente_muestra()) ++n;
    EXPECT_LE(n, 132300u * 2 + 4096 * 2);
    (void)d.buscar_posicion(1.0);  // may be refused; must not break anything
    while (d.siguiente_muestra()) {
    }
  }
  auto cortado = abrir("tono_cortado.mp3");
  ASSERT_TRUE(cortado) << cortado.error();
  const auto v = decodificar_todo(*cortado.valor());
  EXPECT_GT(v.size(), 44100u * 2);
  EXPECT_LT(v.size(), 132300u * 2);
}

}  // namespace
