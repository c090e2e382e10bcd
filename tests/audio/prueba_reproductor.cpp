// The playback layer on the test server: what a player plays is recorded on the sink's monitor.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "grabacion.h"
#include "platform/audio/reproductor.h"
#include "platform/audio/salida_audio.h"
#include "sumidero_propio.h"

namespace corvalo {
namespace {

using namespace std::chrono_literals;
using prueba::FuenteSeno;
using prueba::Grabacion;
using prueba::SumideroPropio;


DispositivoSalida dispositivo(const SumideroPropio& s) {
  auto l = listar_dispositivos_salida();
  if (l)
    for (auto& d : l.valor())
      if (d.sumidero == s.nombre()) return d;
  ADD_FAILURE() << "no está " << s.nombre();
  return {};
}

std::shared_ptr<SalidaAudio> abrir(const SumideroPropio& s) {
  const DispositivoSalida d = dispositivo(s);
  auto salida = SalidaAudio::abrir(d, d.formato);
  if (!salida) {
    ADD_FAILURE() << salida.error();
    return nullptr;
  }
  return salida.valor();
}

// A sink of the test's own, recorded from its monitor unless told not to, with an output open
// on it and a player on that output.
struct Puesto {
  SumideroPropio sumidero;
  std::unique_ptr<Grabacion> g;
  std::shared_ptr<SalidaAudio> salida;
  std::shared_ptr<Reproductor> r;
  bool grabar;

  Puesto(const std::string& formato, std::uint32_t frecuencia, bool grabar_monitor = true)
      : sumidero(formato, frecuencia, 2), grabar(grabar_monitor) {
    if (!sumidero.ok()) return;
    if (grabar) g = Grabacion::iniciar(sumidero.nombre());
    salida = abrir(sumidero);
    if (salida) r = Reproductor::crear(*salida);
  }
  // Sink, recording (when asked for), output and player are all there.
  bool ok() const { return sumidero.ok() && (g || !grabar) && salida && r; }
  // The recording's sample rate.
  std::uint32_t fs() const { return g->frecuencia(); }
};

double db(double lineal) { return 20 * std::log10(lineal); }

// A sine source with its counters kept by the test.
struct Seno {
  std::unique_ptr<FuenteSeno> fuente;
  std::shared_ptr<std::atomic<std::uint64_t>> tomadas;
  std::shared_ptr<std::atomic<int>> busquedas;
  Seno(double hz, float amp, std::uint16_t ch, std::uint32_t fs,
       std::optional<double> dur = std::nullopt)
      : fuente(std::make_unique<FuenteSeno>(hz, amp, ch, fs, dur)),
        tomadas(fuente->tomadas),
        busquedas(fuente->busquedas) {}
};

TEST(Reproductor, UnSenoSuenaEnSuSumideroConSuFrecuenciaYNivelYEnNingunOtro) {
  SumideroPropio a("s16le", 44100, 2), b("s16le", 44100, 2);
  ASSERT_TRUE(a.ok() && b.ok());
  auto ga = Grabacion::iniciar(a.nombre());
  auto gb = Grabacion::iniciar(b.nombre());
  ASSERT_TRUE(ga && gb);
  auto fs = [&] { return ga->frecuencia(); };
  auto salida = abrir(a);
  ASSERT_TRUE(salida);
  auto r = Reproductor::crear(*salida);
  Seno s(1000, 0.5f, 2, 44100);
  ASSERT_TRUE(r->agregar(std::move(s.fuente)).ok());
  EXPECT_EQ(r->en_cola(), 1u);
  std::this_thread::sleep_for(1200ms);
  auto ma = ga->detener();
  auto mb = gb->detener();
  const auto t = prueba::tramo(ma, 2, fs() / 2, fs() / 2);
  ASSERT_EQ(t.size(), fs() / 2 * 2);
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(prueba::frecuencia_dominante(t, 2, c, fs()), 1000.0, 2.0);
    EXPECT_NEAR(prueba::nivel_rms_db(t, 2, c), db(0.5 / std::sqrt(2.0)), 0.5);
  }
  EXPECT_TRUE(prueba::es_silencio(mb, -90));
  EXPECT_GT(r->posicion(), 900ms);
  EXPECT_LT(r->posicion(), 1500ms);
}

TEST(Reproductor, UnaFuenteDe44100EnUnaSalidaDe48000ConservaSuFrecuencia) {
  Puesto p("float32le", 48000);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.salida->configuracion().frecuencia, 48000u);
  Seno s(1000, 0.5f, 2, 44100);
  ASSERT_TRUE(p.r->agregar(std::move(s.fuente)).ok());
  std::this_thread::sleep_for(1200ms);
  auto m = p.g->detener();
  const auto t = prueba::tramo(m, 2, p.fs() / 2, p.fs() / 2);
  EXPECT_NEAR(prueba::frecuencia_dominante(t, 2, 0, p.fs()), 1000.0, 2.0);
  EXPECT_NEAR(prueba::nivel_rms_db(t, 2, 0), db(0.5 / std::sqrt(2.0)), 0.5);
  // One second of playing time took one second of the source (44100 frames per second).
  const double segundos = static_cast<double>(s.tomadas->load()) / (44100.0 * 2);
  EXPECT_NEAR(segundos, 1.2, 0.25);
}

TEST(Reproductor, UnaFuenteMonoSuenaEnteraEnAmbosCanales) {
  Puesto p("float32le", 48000);
  ASSERT_TRUE(p.ok());
  Seno s(440, 0.5f, 1, 22050);
  ASSERT_TRUE(p.r->agregar(std::move(s.fuente)).ok());
  std::this_thread::sleep_for(1000ms);
  auto m = p.g->detener();
  const auto t = prueba::tramo(m, 2, p.fs() / 2, p.fs() / 3);
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(prueba::frecuencia_dominante(t, 2, c, p.fs()), 440.0, 2.0);
    EXPECT_NEAR(prueba::nivel_rms_db(t, 2, c), db(0.5 / std::sqrt(2.0)), 0.5);
  }
}

TEST(Reproductor, LaPausaCallaEnMenosDe60msYNoTomaMuestrasDeLaFuente) {
  Puesto p("s16le", 44100);
  ASSERT_TRUE(p.ok());
  Seno s(1000, 0.5f, 2, 44100);
  ASSERT_TRUE(p.r->agregar(std::move(s.fuente)).ok());
  std::this_thread::sleep_for(700ms);
  const auto pausa = prueba::Reloj::now();
  p.r->pausar(true);
  std::this_thread::sleep_for(300ms);
  const std::uint64_t tomadas = s.tomadas->load();
  const auto posicion = p.r->posicion();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(s.tomadas->load(), tomadas) << "paused, the source is not pulled";
  EXPECT_EQ(p.r->posicion(), posicion);
  EXPECT_TRUE(p.r->pausado());
  // The controls are read every 441 samples (5 ms at 44100 Hz stereo) and the pause takes
  // whole frames: it was taken at a reading, plus the rest of a frame begun there.
  EXPECT_EQ(tomadas % 2, 0u);
  EXPECT_LE(tomadas % 441, 1u) << tomadas;
  const double cuadro_pausa = p.g->cuadro_en(pausa);
  p.r->pausar(false);
  std::this_thread::sleep_for(500ms);
  EXPECT_GT(s.tomadas->load(), tomadas);
  auto m = p.g->detener();

  const auto primer_silencio = prueba::primer_cuadro_silencioso(
      m, 2, p.fs() / 10, -60, static_cast<std::size_t>(std::max(0.0, cuadro_pausa - p.fs() / 10)));
  ASSERT_TRUE(primer_silencio);
  const double demora_ms = (static_cast<double>(*primer_silencio) - cuadro_pausa) * 1000 / p.fs();
  EXPECT_LT(demora_ms, 60.0);
  EXPECT_GT(demora_ms, -10.0);
  std::cerr << "pausa oída a los " << demora_ms << " ms\n";
  // It plays again after the pause.
  EXPECT_TRUE(prueba::primer_cuadro_sonoro(m, 2, -20, *primer_silencio + p.fs() / 5).has_value());
}

TEST(Reproductor, UnReproductorEnPausaDesdeElInicioNoTomaNada) {
  Puesto p("s16le", 44100, false);
  ASSERT_TRUE(p.ok());
  p.r->pausar(true);
  Seno s(1000, 0.5f, 2, 44100);
  ASSERT_TRUE(p.r->agregar(std::move(s.fuente)).ok());
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(s.tomadas->load(), 0u);
  EXPECT_EQ(p.r->en_cola(), 1u);
}

TEST(Reproductor, ElVolumenAMitadBaja6dB) {
  Puesto p("float32le", 48000);
  ASSERT_TRUE(p.ok());
  Seno s(500, 0.5f, 2, 48000);
  ASSERT_TRUE(p.r->agregar(std::move(s.fuente)).ok());
  std::this_thread::sleep_for(700ms);
  const double cambio = p.g->cuadro_en(prueba::Reloj::now());
  p.r->poner_volumen(0.5f);
  EXPECT_EQ(p.r->volumen(), 0.5f);
  std::this_thread::sleep_for(700ms);
  auto m = p.g->detener();
  const auto c = static_cast<std::size_t>(cambio);
  const auto antes = prueba::tramo(m, 2, c - p.fs() * 4 / 10, p.fs() * 3 / 10);
  const auto despues = prueba::tramo(m, 2, c + p.fs() / 10, p.fs() * 3 / 10);
  const double diferencia = prueba::nivel_rms_db(despues, 2) - prueba::nivel_rms_db(antes, 2);
  EXPECT_NEAR(diferencia, db(0.5), 0.3);
}

TEST(Reproductor, BuscarMueveLaPosicionAlDestino) {
  Puesto p("s16le", 44100, false);
  ASSERT_TRUE(p.ok());
  Seno s(1000, 0.5f, 2, 44100, 300.0);
  ASSERT_TRUE(p.r->agregar(std::move(s.fuente)).ok());
  std::this_thread::sleep_for(300ms);
  const auto antes = prueba::Reloj::now();
  auto b = p.r->buscar(30s);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_LT(prueba::Reloj::now() - antes, 200ms);
  EXPECT_EQ(s.busquedas->load(), 1);
  // The target, and what has played since the next reading of the controls.
  EXPECT_GE(p.r->posicion(), 30s);
  EXPECT_LT(p.r->posicion(), 30100ms);
  std::this_thread::sleep_for(500ms);
  EXPECT_GT(p.r->posicion(), 30300ms);
  EXPECT_LT(p.r->posicion(), 31s);

  // While paused the seek is carried out too, and the player stays paused.
  p.r->pausar(true);
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(p.r->buscar(std::chrono::seconds(100)).ok());
  EXPECT_EQ(p.r->posicion(), 100s);  // paused, it stays at the target
  EXPECT_TRUE(p.r->pausado());
}

TEST(Reproductor, UnaBusquedaRechazadaDevuelveElTextoDeLaFuente) {
  Puesto p("s16le", 44100, false);
  ASSERT_TRUE(p.ok());
  Seno s(1000, 0.5f, 2, 44100);
  s.fuente->error_busqueda = "posición fuera del archivo";
  ASSERT_TRUE(p.r->agregar(std::move(s.fuente)).ok());
  std::this_thread::sleep_for(200ms);
  const auto antes = p.r->posicion();
  auto b = p.r->buscar(5s);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "posición fuera del archivo");
  EXPECT_LT(p.r->posicion() - antes, 100ms);
  // The next seek works as usual.
  auto otra = p.r->buscar(5s);
  EXPECT_FALSE(otra.ok());
  EXPECT_EQ(s.busquedas->load(), 2);
}

TEST(Reproductor, AlTerminarLaFuenteBajaLaColaYBuscarContestaEnSeguida) {
  Puesto p("s16le", 44100, false);
  ASSERT_TRUE(p.ok());
  Seno s(1000, 0.5f, 2, 44100, 0.3);
  ASSERT_TRUE(p.r->agregar(std::move(s.fuente)).ok());
  const auto inicio = prueba::Reloj::now();
  ASSERT_TRUE(p.r->esperar_hasta_terminar().ok());
  const auto tardo = prueba::Reloj::now() - inicio;
  EXPECT_GT(tardo, 250ms);
  EXPECT_LT(tardo, 1500ms);
  EXPECT_EQ(p.r->en_cola(), 0u);
  EXPECT_EQ(s.tomadas->load(), 13230u * 2);
  const auto antes = prueba::Reloj::now();
  EXPECT_TRUE(p.r->buscar(10s).ok());
  EXPECT_LT(prueba::Reloj::now() - antes, 50ms);
  EXPECT_EQ(s.busquedas->load(), 0) << "nothing moves on an empty queue";
}

TEST(Reproductor, DetenerVaciaLaColaYLaPosicionVuelveACero) {
  Puesto p("s16le", 44100);
  ASSERT_TRUE(p.ok());
  Seno s(1000, 0.5f, 2, 44100);
  ASSERT_TRUE(p.r->agregar(std::move(s.fuente)).ok());
  std::this_thread::sleep_for(500ms);
  EXPECT_GT(p.r->posicion(), 300ms);
  p.r->detener();
  const auto parada = prueba::Reloj::now();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(p.r->en_cola(), 0u);
  EXPECT_EQ(p.r->posicion(), 0ns);
  auto m = p.g->detener();
  const auto c = static_cast<std::size_t>(p.g->cuadro_en(parada));
  EXPECT_TRUE(prueba::es_silencio(prueba::tramo(m, 2, c + p.fs() / 10, p.fs() / 10), -80));
}

TEST(Reproductor, LaColaTocaSusFuentesUnaTrasOtra) {
  Puesto p("float32le", 48000);
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p.r->agregar(std::make_unique<FuenteSeno>(500, 0.5f, 2, 48000, 0.5)).ok());
  ASSERT_TRUE(p.r->agregar(std::make_unique<FuenteSeno>(2000, 0.5f, 1, 44100, 0.5)).ok());
  EXPECT_EQ(p.r->en_cola(), 2u);
  ASSERT_TRUE(p.r->esperar_hasta_terminar().ok());
  auto m = p.g->detener();
  const auto inicio = prueba::primer_cuadro_sonoro(m, 2, -30);
  ASSERT_TRUE(inicio);
  const auto primero = prueba::tramo(m, 2, *inicio + p.fs() / 10, p.fs() * 3 / 10);
  const auto segundo = prueba::tramo(m, 2, *inicio + p.fs() * 6 / 10, p.fs() * 3 / 10);
  EXPECT_NEAR(prueba::frecuencia_dominante(primero, 2, 0, p.fs()), 500.0, 2.0);
  EXPECT_NEAR(prueba::frecuencia_dominante(segundo, 2, 0, p.fs()), 2000.0, 3.0);
}

TEST(Reproductor, AlLiberarloCallaEnSeguida) {
  Puesto p("s16le", 44100);
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p.r->agregar(std::make_unique<FuenteSeno>(1000, 0.5f, 2, 44100)).ok());
  std::this_thread::sleep_for(400ms);
  p.r.reset();
  const auto suelto = prueba::Reloj::now();
  std::this_thread::sleep_for(400ms);
  auto m = p.g->detener();
  const auto c = static_cast<std::size_t>(p.g->cuadro_en(suelto));
  EXPECT_FALSE(prueba::es_silencio(prueba::tramo(m, 2, c - p.fs() / 5, p.fs() / 10), -30));
  EXPECT_TRUE(prueba::es_silencio(prueba::tramo(m, 2, c + p.fs() / 10, p.fs() / 5), -80));
}

TEST(Reproductor, LimitarDuracionCortaLaFuenteYEsperarTerminaCuandoSeOyo) {
  Puesto p("s16le", 44100);
  ASSERT_TRUE(p.ok());
  Seno s(1000, 0.5f, 2, 44100);
  auto limitada = limitar_duracion(std::move(s.fuente), 700ms);
  EXPECT_EQ(limitada->duracion_total(), std::optional<double>(0.7));
  ASSERT_TRUE(p.r->agregar(std::move(limitada)).ok());
  const auto inicio = prueba::Reloj::now();
  ASSERT_TRUE(p.r->esperar_hasta_terminar().ok());
  const auto tardo = prueba::Reloj::now() - inicio;
  EXPECT_GT(tardo, 650ms);
  EXPECT_LT(tardo, 2000ms);
  EXPECT_EQ(s.tomadas->load(), 30870u * 2);
  std::this_thread::sleep_for(200ms);
  auto m = p.g->detener();
  const auto sonoro = prueba::primer_cuadro_sonoro(m, 2, -30);
  ASSERT_TRUE(sonoro);
  const auto callado = prueba::primer_cuadro_silencioso(m, 2, p.fs() / 20, -60, *sonoro);
  ASSERT_TRUE(callado);
  EXPECT_NEAR(static_cast<double>(*callado - *sonoro) / p.fs(), 0.7, 0.03);
}

TEST(LimitarDuracion, UnaFuenteMasCortaTerminaAntesYLaDuracionEsLaMenor) {
  auto f = limitar_duracion(std::make_unique<FuenteSeno>(100, 0.5f, 2, 1000, 0.25), 10s);
  EXPECT_EQ(f->duracion_total(), std::optional<double>(0.25));
  std::size_t n = 0;
  while (f->siguiente_muestra()) ++n;
  EXPECT_EQ(n, 500u);

  auto g = limitar_duracion(std::make_unique<FuenteSeno>(100, 0.5f, 2, 1000), 100ms);
  EXPECT_EQ(g->largo_tramo_actual(), std::optional<std::size_t>(200));
  n = 0;
  while (g->siguiente_muestra()) ++n;
  EXPECT_EQ(n, 200u);
  EXPECT_EQ(g->largo_tramo_actual(), std::optional<std::size_t>(0));
  EXPECT_FALSE(g->siguiente_muestra());
}

}  // namespace
}  // namespace corvalo

namespace corvalo {
namespace {

TEST(Salida, AlLiberarlaCallaEnSeguidaYLasEsperasDeSuReproductorTerminan) {
  Puesto p("s16le", 44100);
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p.r->agregar(std::make_unique<prueba::FuenteSeno>(1000, 0.5f, 2, 44100)).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const auto antes = prueba::Reloj::now();
  p.salida.reset();
  EXPECT_LT(prueba::Reloj::now() - antes, std::chrono::milliseconds(500));
  const auto suelta = prueba::Reloj::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // The player outlives its output: its waits answer at once.
  const auto b = prueba::Reloj::now();
  EXPECT_FALSE(p.r->buscar(std::chrono::seconds(1)).ok());
  EXPECT_FALSE(p.r->esperar_hasta_terminar().ok());
  EXPECT_LT(prueba::Reloj::now() - b, std::chrono::milliseconds(100));
  auto m = p.g->detener();
  const auto fs = p.g->frecuencia();
  const auto c = static_cast<std::size_t>(p.g->cuadro_en(suelta));
  EXPECT_FALSE(prueba::es_silencio(prueba::tramo(m, 2, c - fs / 5, fs / 10), -30));
  EXPECT_TRUE(prueba::es_silencio(prueba::tramo(m, 2, c + fs / 10, fs / 5), -80));
}

}  // namespace
}  // namespace corvalo
