// Tracks played from a drive whose reads stall now and then (tests/medios/tropiezos.h): what each
// slot's sink plays is recorded and compared with a straight decode of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "ayudas_motor.h"
#include "comun_fixtures.h"
#include "grabacion.h"
#include "platform/audio/reproductor.h"
#include "platform/medios/decodificador.h"
#include "sumidero_propio.h"
#include "tropiezos.h"

using namespace corvalo;
using namespace corvalo::prueba;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kFs = 44100;  // the files' rate and the sinks': nothing is resampled
constexpr std::size_t kVentana = kFs / 100;  // 10 ms

std::vector<float> decodificar(const std::string& ruta) {
  std::vector<float> v;
  auto archivo = abrir_archivo(ruta);
  if (!archivo) return v;
  const auto largo = archivo.valor().largo().valor();
  auto d = abrir_decodificador(std::move(archivo.valor()), largo, true);
  if (!d) return v;
  while (auto m = d.valor()->siguiente_muestra()) v.push_back(*m);
  return v;
}

// What a recording holds of a track: where its sound starts and ends, and how many whole 10 ms
// windows in between are silent (no sample above -60 dB).
struct Escucha {
  std::size_t inicio = 0;
  std::size_t fin = 0;  // one past the last frame with sound
  std::size_t ventanas_mudas = 0;
  double primera_muda_s = -1;  // seconds into the track of the first silent window
};

std::optional<Escucha> escuchar(const std::vector<float>& m) {
  const auto inicio = primer_cuadro_sonoro(m, 2, -40.0);
  if (!inicio) return std::nullopt;
  std::size_t fin = m.size() / 2;
  while (fin > *inicio && std::fabs(m[2 * (fin - 1)]) <= 0.01f && std::fabs(m[2 * fin - 1]) <= 0.01f)
    --fin;
  Escucha e{*inicio, fin, 0};
  for (std::size_t c = e.inicio; c + kVentana <= e.fin; c += kVentana)
    if (es_silencio(tramo(m, 2, c, kVentana), -60.0) && e.ventanas_mudas++ == 0)
      e.primera_muda_s = static_cast<double>(c - e.inicio) / kFs;
  return e;
}

struct Caso {
  const char* archivo;
  double segundos;
  std::vector<Tropiezo> tropiezos;
};

void PrintTo(const Caso& c, std::ostream* o) { *o << c.archivo; }

std::string nombre_caso(const ::testing::TestParamInfo<Caso>& info) {
  std::string n = info.param.archivo;
  for (const Tropiezo& t : info.param.tropiezos)
    n += "_cada" + std::to_string(t.cada) + "_" + std::to_string(t.demora.count()) + "ms";
  return nombre_de_caso(n);
}

class DiscoLento : public PruebaMotor, public ::testing::WithParamInterface<Caso> {};

// MASTER and CUE play the same file at once, each on a sink of its own, while the file's reads
// stall: both play the whole track, every sample of it, with no silence inside. CUE is not
// processed, so what it plays is the decode itself; MASTER goes through its chain, so its
// length is compared.
TEST_P(DiscoLento, MasterYCueTocanTodoElTemaSinHuecos) {
  const Caso& caso = GetParam();
  const std::string ruta = a.expresion(caso.archivo, "0.3*cos(2*PI*440*t)", caso.segundos);
  const std::vector<float> directo = decodificar(ruta);
  ASSERT_FALSE(directo.empty());
  const auto ref = escuchar(directo);
  ASSERT_TRUE(ref.has_value());
  const std::size_t cuadros_ref = ref->fin - ref->inicio;

  SumideroPropio& sc = otro_sumidero();
  auto gm = Grabacion::iniciar(s.nombre(), kFs);
  auto gc = Grabacion::iniciar(sc.nombre(), kFs);
  ASSERT_TRUE(gm && gc);
  ASSERT_TRUE(tropezar_en(ruta, caso.tropiezos));
  ASSERT_TRUE(m.cargar("master", ruta, s.id()).contains("ok"));
  ASSERT_TRUE(m.cargar("cue", ruta, sc.id()).contains("ok"));
  // The old reader took about a second more per stall; either way the tracks end.
  const auto plazo = std::chrono::milliseconds(static_cast<long>(caso.segundos * 1000)) + 60s;
  EXPECT_TRUE(m.esperar_finalizado("master", plazo));
  EXPECT_TRUE(m.esperar_finalizado("cue", plazo));
  const std::uint64_t demoradas = lecturas_demoradas(), vistas = lecturas_vistas();
  dejar_de_tropezar();
  // What the sinks still had buffered comes out within their latency; a quarter second more.
  ASSERT_TRUE(gm->esperar_cuadros(gm->cuadros() + kFs / 4, 10s));
  ASSERT_TRUE(gc->esperar_cuadros(gc->cuadros() + kFs / 4, 10s));
  const std::vector<float> master = gm->detener(), cue = gc->detener();
  EXPECT_GT(demoradas, 0u) << "no read of the file stalled: the test shows nothing";

  for (const auto& [slot, grabado] : {std::pair{"master", &master}, std::pair{"cue", &cue}}) {
    SCOPED_TRACE(slot);
    const auto e = escuchar(*grabado);
    ASSERT_TRUE(e.has_value());
    std::cout << "[ medida ] " << caso.archivo << " " << slot << ": " << e->ventanas_mudas
              << " ventanas de 10 ms mudas, " << e->fin - e->inicio << " cuadros de "
              << cuadros_ref << "; " << demoradas << " de " << vistas
              << " lecturas demoradas\n";
    EXPECT_EQ(e->ventanas_mudas, 0u) << "the first at " << e->primera_muda_s << " s";
    const long sobra = static_cast<long>(e->fin - e->inicio) - static_cast<long>(cuadros_ref);
    EXPECT_LE(std::labs(sobra), 2) << "frames heard minus frames decoded";
    if (std::string(slot) == "cue") {
      // Sample by sample, the decode as the sink's 16 bits hold it.
      const std::size_t n = std::min(e->fin - e->inicio, cuadros_ref);
      double peor = 0;
      std::size_t donde = 0;
      for (std::size_t i = 0; i < 2 * n; ++i) {
        const double d = std::fabs(double((*grabado)[2 * e->inicio + i]) - directo[2 * ref->inicio + i]);
        if (d > peor) {
          peor = d;
          donde = i / 2;
        }
      }
      EXPECT_LE(peor, 3.0 / 32768) << "at frame " << donde;
    }
  }
}

const Caso kCasos[] = {
    // A read in every few stalls for 200 ms, in each of the three formats.
    {"tema.wav", 8, {{3, 200ms}}},
    {"tema.flac", 8, {{3, 200ms}}},
    {"tema.mp3", 8, {{3, 200ms}}},
    // A slow drive's hiccups, long enough a track that the 40th read comes.
    {"largo.wav", 30, {{15, 200ms}}},
    {"largo.wav", 30, {{40, 800ms}}},
};

INSTANTIATE_TEST_SUITE_P(Lecturas, DiscoLento, ::testing::ValuesIn(kCasos), nombre_caso);

class BusquedaDiscoLento : public PruebaMotor, public ::testing::WithParamInterface<const char*> {};

// Seeks far ahead and back on MASTER while every third read of the file stalls for 200 ms: each
// is answered within the seek's bound (not as an output that stopped responding), and what is
// heard next is the part of the track sought.
TEST_P(BusquedaDiscoLento, CadaBusquedaLlegaDentroDeSuPlazo) {
  // 440 Hz for the first 30 s, 1000 Hz after.
  const std::string ruta = a.expresion(
      std::string("dos_tonos.") + GetParam(), "0.3*if(lt(t,30),sin(2*PI*440*t),sin(2*PI*1000*t))", 60);
  ASSERT_TRUE(tropezar_en(ruta, {{3, 200ms}}));
  ASSERT_TRUE(m.cargar("master", ruta, s.id()).contains("ok"));
  ASSERT_TRUE(esperar_posicion("master", 0.2));
  for (const auto& [segundos, hz] : {std::pair{50.0, 1000.0}, std::pair{5.0, 440.0},
                                     std::pair{57.0, 1000.0}, std::pair{29.0, 440.0}}) {
    SCOPED_TRACE(segundos);
    const auto t0 = Reloj::now();
    const json r = m.pedir("audio_seek", {{"reproductor", "master"}, {"segundos", segundos}});
    const auto espera = Reloj::now() - t0;
    EXPECT_TRUE(r.contains("ok")) << r.dump();
    EXPECT_LT(espera, kPlazoBusqueda);
    ASSERT_TRUE(esperar_posicion("master", segundos + 0.1));
    EXPECT_NEAR(frecuencia_dominante(grabar(s.nombre(), 300ms, kFs), 2, 0, kFs), hz, 5.0);
  }
  EXPECT_GT(lecturas_demoradas(), 0u);
  dejar_de_tropezar();
}

INSTANTIATE_TEST_SUITE_P(Formatos, BusquedaDiscoLento, ::testing::Values("flac", "mp3"));

}  // namespace
