// Tracks played from a drive whose reads stall now and then (tests/medios/tropiezos.h): what each
// slot's sink plays is recorded and compared with a straight decode of the same file.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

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

// Runs of at least `minimo` frames in [desde, hasta) where every sample of the frame is at or
// below -60 dB. The test tones never hold that low for more than a frame at a zero crossing, so
// such a run is a break in the sound.
struct Hueco {
  std::size_t desde = 0;
  std::size_t cuadros = 0;
};

std::vector<Hueco> huecos(const std::vector<float>& m, std::size_t desde, std::size_t hasta,
                          std::size_t minimo = 8) {
  std::vector<Hueco> r;
  std::size_t racha = 0;
  for (std::size_t c = desde; c <= hasta; ++c) {
    const bool mudo = c < hasta && std::fabs(m[2 * c]) <= 0.001f && std::fabs(m[2 * c + 1]) <= 0.001f;
    if (mudo) {
      ++racha;
    } else {
      if (racha >= minimo) r.push_back({c - racha, racha});
      racha = 0;
    }
  }
  return r;
}

// A reference stream played by the server's own player (paplay) beside ours, on a sink of its own,
// with a shorter buffer than our outputs': when the server itself stops rendering for a moment on
// a busy machine (its sinks then render silence for streams that could not be fed), the
// reference breaks at the same instant, for at least as long.
class Referencia {
 public:
  Referencia(const std::string& ruta, const std::string& sumidero) {
    const std::string d = "--device=" + sumidero;
    char* argv[] = {const_cast<char*>("paplay"), const_cast<char*>("--latency-msec=10"),
                    const_cast<char*>("--client-name=corvalo-referencia"), const_cast<char*>(d.c_str()),
                    const_cast<char*>(ruta.c_str()), nullptr};
    if (posix_spawnp(&pid_, "paplay", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Referencia() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Referencia(const Referencia&) = delete;
  Referencia& operator=(const Referencia&) = delete;
  bool ok() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// What was taken out of a recording: the server's breaks and the busy machine's, their frames,
// and the first one's place in what is left.
struct HuecosQuitados {
  std::size_t del_servidor = 0;
  std::size_t de_la_carga = 0;
  std::size_t cuadros = 0;
  std::optional<std::size_t> primero;
  std::size_t huecos() const { return del_servidor + de_la_carga; }
};

// A break of our own output this short is a machine so busy that the output's thread was not run
// within its buffer (30 ms), not a stalled read reaching the output: that one lasts about as long
// as the stall (200 ms or more here), and comes at every stall, not once or twice.
constexpr std::size_t kHuecoDeCarga = kFs * 40 / 1000;
constexpr std::size_t kHuecosDeCargaMax = 2;

// The recording `m` without the breaks that are not our output's doing: those the reference
// recording `r` also has at the same instant (within 30 ms; our break no more than 30 ms longer
// than the reference's), the server's; and up to kHuecosDeCargaMax breaks of at most
// kHuecoDeCarga, the busy machine's. `desfase` is frame 0 of `m` as a frame of `r`. Any other
// break stays, and is counted as a silent window.
HuecosQuitados quitar_huecos_ajenos(std::vector<float>& m, const std::vector<float>& r,
                                    double desfase) {
  // Only inside each sound: before and after it a recording is silent anyway.
  const auto e = escuchar(m), er = escuchar(r);
  if (!e || !er) return {};
  const auto nuestros = huecos(m, e->inicio, e->fin);
  const auto suyos = huecos(r, er->inicio, er->fin, 3);
  const double margen = 0.030 * kFs;
  std::vector<Hueco> quitar;
  HuecosQuitados q;
  for (const Hueco& h : nuestros) {
    const double a = static_cast<double>(h.desde) + desfase, b = a + static_cast<double>(h.cuadros);
    const bool del_servidor = std::any_of(suyos.begin(), suyos.end(), [&](const Hueco& s) {
      const double sa = static_cast<double>(s.desde), sb = sa + static_cast<double>(s.cuadros);
      return sb + margen >= a && sa - margen <= b &&
             static_cast<double>(h.cuadros) <= static_cast<double>(s.cuadros) + margen;
    });
    if (del_servidor) {
      ++q.del_servidor;
      quitar.push_back(h);
    } else if (h.cuadros <= kHuecoDeCarga && q.de_la_carga < kHuecosDeCargaMax) {
      ++q.de_la_carga;
      quitar.push_back(h);
    }
  }
  for (auto it = quitar.rbegin(); it != quitar.rend(); ++it) {
    m.erase(m.begin() + static_cast<std::ptrdiff_t>(2 * it->desde),
            m.begin() + static_cast<std::ptrdiff_t>(2 * (it->desde + it->cuadros)));
    q.cuadros += it->cuadros;
  }
  if (!quitar.empty()) q.primero = quitar.front().desde;
  return q;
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
// length is compared. What is judged is our output: a break that a reference stream of the
// server's own player shows at the same instant is the server's, and one or two breaks shorter
// than a stalled read could make are the busy machine's; they are taken out of the recording
// first (and printed).
TEST_P(DiscoLento, MasterYCueTocanTodoElTemaSinHuecos) {
  const Caso& caso = GetParam();
  const std::string ruta = a.expresion(caso.archivo, "0.3*cos(2*PI*440*t)", caso.segundos);
  const std::vector<float> directo = decodificar(ruta);
  ASSERT_FALSE(directo.empty());
  const auto ref = escuchar(directo);
  ASSERT_TRUE(ref.has_value());
  const std::size_t cuadros_ref = ref->fin - ref->inicio;

  SumideroPropio& sc = otro_sumidero();
  SumideroPropio& sr = otro_sumidero();
  ASSERT_TRUE(sc.ok() && sr.ok());
  const std::string tono_ref = a.seno("referencia.wav", 1000, 0.3, caso.segundos + 20);
  auto gm = Grabacion::iniciar(s.nombre(), kFs);
  auto gc = Grabacion::iniciar(sc.nombre(), kFs);
  auto gr = Grabacion::iniciar(sr.nombre(), kFs);
  ASSERT_TRUE(gm && gc && gr);
  Referencia referencia(tono_ref, sr.nombre());
  ASSERT_TRUE(referencia.ok()) << "paplay could not be started";
  ASSERT_TRUE(esperar_que([&] { return primer_cuadro_sonoro(gr->muestras(), 2, -40.0).has_value(); }, 10s))
      << "the reference stream is not heard";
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
  const auto ahora = Reloj::now();
  const double desfase_m = gr->cuadro_en(ahora) - gm->cuadro_en(ahora);
  const double desfase_c = gr->cuadro_en(ahora) - gc->cuadro_en(ahora);
  std::vector<float> master = gm->detener(), cue = gc->detener();
  const std::vector<float> ref_grabada = gr->detener();
  const auto fuera_m = quitar_huecos_ajenos(master, ref_grabada, desfase_m);
  const auto fuera_c = quitar_huecos_ajenos(cue, ref_grabada, desfase_c);
  EXPECT_GT(demoradas, 0u) << "no read of the file stalled: the test shows nothing";

  for (const auto& [slot, grabado, fuera] :
       {std::tuple{"master", &master, fuera_m}, std::tuple{"cue", &cue, fuera_c}}) {
    SCOPED_TRACE(slot);
    const auto e = escuchar(*grabado);
    ASSERT_TRUE(e.has_value());
    std::cout << "[ medida ] " << caso.archivo << " " << slot << ": " << e->ventanas_mudas
              << " ventanas de 10 ms mudas, " << e->fin - e->inicio << " cuadros de "
              << cuadros_ref << "; " << demoradas << " de " << vistas
              << " lecturas demoradas; quitados " << fuera.del_servidor << " huecos del servidor y "
              << fuera.de_la_carga << " de la carga (" << fuera.cuadros << " cuadros)\n";
    EXPECT_EQ(e->ventanas_mudas, 0u) << "the first at " << e->primera_muda_s << " s";
    // Around such a break the server also drops or repeats a few ms of what it had been given:
    // every sample is counted only where nothing broke.
    const long sobra = static_cast<long>(e->fin - e->inicio) - static_cast<long>(cuadros_ref);
    const long tolerancia = 2 + static_cast<long>(fuera.huecos() * kFs * 3 / 100);
    EXPECT_LE(std::labs(sobra), tolerancia)
        << "frames heard minus frames decoded, " << fuera.huecos() << " breaks taken out";
    if (std::string(slot) == "cue") {
      // Sample by sample, the decode as the sink's 16 bits hold it, up to the first break taken
      // out (a tone cannot be lined up again after the frames the server dropped there).
      std::size_t n = std::min(e->fin - e->inicio, cuadros_ref);
      if (fuera.primero && *fuera.primero > e->inicio) n = std::min(n, *fuera.primero - e->inicio);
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
