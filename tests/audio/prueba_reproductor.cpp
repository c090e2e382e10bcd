// The playback layer on the test server, for what only a real output shows: the sound reaches its
// sink and no other, a pause is heard within the output's buffer, a seek is handed over to the
// output's own thread, a wait ends once the sound was heard, a released output falls silent.
// What a player does sample by sample is in prueba_controles.cpp. What a player plays here is
// recorded on the sink's monitor.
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
  ASSERT_TRUE(ga->esperar_cuadros(fs() * 6 / 5, 10s));
  ASSERT_TRUE(prueba::esperar_que([&] { return r->posicion() > 900ms; }, 10s));
  auto ma = ga->detener();
  auto mb = gb->detener();
  const auto t = prueba::tramo(ma, 2, fs() / 2, fs() / 2);
  ASSERT_EQ(t.size(), fs() / 2 * 2);
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(prueba::frecuencia_dominante(t, 2, c, fs()), 1000.0, 2.0);
    EXPECT_NEAR(prueba::nivel_rms_db(t, 2, c), db(0.5 / std::sqrt(2.0)), 0.5);
  }
  EXPECT_TRUE(prueba::es_silencio(mb, -90));
}

// How soon a pause is heard depends on how busy the machine and the server are (the figure:
// bench/engine/bench_motor, "responder"); the bound is what only a pause that waits for more than
// the output's buffer breaks.
TEST(Reproductor, LaPausaCallaEnSeguidaYLuegoVuelveASonar) {
  Puesto p("s16le", 44100);
  ASSERT_TRUE(p.ok());
  Seno s(1000, 0.5f, 2, 44100);
  ASSERT_TRUE(p.r->agregar(std::move(s.fuente)).ok());
  ASSERT_TRUE(prueba::esperar_que([&] { return p.r->posicion() > 500ms; }, 10s));
  const auto pausa = prueba::Reloj::now();
  const double cuadro_pausa = p.g->cuadro_en(pausa);
  p.r->pausar(true);
  // Silence held for a tenth of a second after the pause was asked for.
  ASSERT_TRUE(p.g->esperar_cuadros(static_cast<std::size_t>(cuadro_pausa) + p.fs() * 3 / 10, 10s));
  const std::uint64_t tomadas = s.tomadas->load();
  EXPECT_TRUE(p.r->pausado());
  p.r->pausar(false);
  ASSERT_TRUE(prueba::esperar_que([&] { return s.tomadas->load() > tomadas + 44100; }, 10s));
  ASSERT_TRUE(p.g->esperar_cuadros(p.g->cuadros() + p.fs() / 5, 10s));
  auto m = p.g->detener();

  const auto primer_silencio = prueba::primer_cuadro_silencioso(
      m, 2, p.fs() / 10, -60, static_cast<std::size_t>(std::max(0.0, cuadro_pausa - p.fs() / 10)));
  ASSERT_TRUE(primer_silencio);
  const double demora_ms = (static_cast<double>(*primer_silencio) - cuadro_pausa) * 1000 / p.fs();
  EXPECT_LT(demora_ms, 250.0);
  EXPECT_GT(demora_ms, -10.0);
  std::cerr << "pausa oída a los " << demora_ms << " ms\n";
  // It plays again after the pause.
  EXPECT_TRUE(prueba::primer_cuadro_sonoro(m, 2, -20, *primer_silencio + p.fs() / 10).has_value());
}

TEST(Reproductor, BuscarMueveLaPosicionAlDestino) {
  Puesto p("s16le", 44100, false);
  ASSERT_TRUE(p.ok());
  Seno s(1000, 0.5f, 2, 44100, 300.0);
  ASSERT_TRUE(p.r->agregar(std::move(s.fuente)).ok());
  ASSERT_TRUE(prueba::esperar_que([&] { return p.r->posicion() > 100ms; }, 10s));
  const auto antes = prueba::Reloj::now();
  auto b = p.r->buscar(30s);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_LT(prueba::Reloj::now() - antes, kPlazoBusqueda);
  EXPECT_EQ(s.busquedas->load(), 1);
  // The target, then it goes on from there.
  EXPECT_GE(p.r->posicion(), 30s);
  EXPECT_LT(p.r->posicion(), 30500ms);
  EXPECT_TRUE(prueba::esperar_que([&] { return p.r->posicion() > 30300ms; }, 10s));

  // While paused the seek is carried out too, and the player stays paused.
  p.r->pausar(true);
  ASSERT_TRUE(p.r->buscar(std::chrono::seconds(100)).ok());
  // Paused, it stays at the target (the frame begun when the pause was taken is finished).
  const auto en_pausa = p.r->posicion();
  EXPECT_GE(en_pausa, 100s);
  EXPECT_LE(en_pausa - 100s, std::chrono::nanoseconds(1'000'000'000 / 44100));
  EXPECT_TRUE(p.r->pausado());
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
  ASSERT_TRUE(p.g->esperar_cuadros(p.g->cuadros() + p.fs() / 10, 10s));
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
  ASSERT_TRUE(prueba::esperar_que([&] { return p.r->posicion() > std::chrono::milliseconds(300); },
                                  std::chrono::seconds(10)));
  const auto antes = prueba::Reloj::now();
  p.salida.reset();
  EXPECT_LT(prueba::Reloj::now() - antes, std::chrono::milliseconds(500));
  const auto suelta = prueba::Reloj::now();
  const auto cuadro_suelta = static_cast<std::size_t>(std::max(0.0, p.g->cuadro_en(suelta)));
  ASSERT_TRUE(p.g->esperar_cuadros(cuadro_suelta + p.g->frecuencia() * 3 / 10, std::chrono::seconds(10)));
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
