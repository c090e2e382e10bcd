// The waits of the playback layer end within their bound when the output stops taking samples:
// a server that stops answering (suspended), a server that is gone, a sink that is removed.
// Each test starts a server of its own, so the fixture's server is never disturbed.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "grabacion.h"
#include "platform/audio/reproductor.h"
#include "platform/audio/salida_audio.h"
#include "servidor_propio.h"
#include "sumidero_propio.h"

namespace corvalo {
namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

using prueba::ServidorPropio;

struct Escena {
  std::shared_ptr<SalidaAudio> salida;
  std::shared_ptr<Reproductor> reproductor;
};

Escena tocar(const std::string& sumidero) {
  Escena e;
  auto l = listar_dispositivos_salida();
  if (!l) {
    ADD_FAILURE() << l.error();
    return e;
  }
  for (auto& d : l.valor()) {
    if (d.sumidero != sumidero) continue;
    auto s = SalidaAudio::abrir(d, d.formato);
    if (!s) {
      ADD_FAILURE() << s.error();
      return e;
    }
    e.salida = s.valor();
    e.reproductor = Reproductor::crear(*e.salida);
    EXPECT_TRUE(e.reproductor->agregar(std::make_unique<prueba::FuenteSeno>(440, 0.3f, 2, 44100)).ok());
    EXPECT_TRUE(prueba::esperar_que([&] { return e.reproductor->posicion() > 100ms; }, 10s));
    EXPECT_TRUE(e.reproductor->buscar(1s).ok()) << "the output takes the order while it plays";
    return e;
  }
  ADD_FAILURE() << "no está " << sumidero;
  return e;
}

using prueba::segundos_desde;

// What one command may wait on a server that does not answer, in seconds: the window's page
// is held that long.
constexpr double kPlazoComando = 2.0;

TEST(Esperas, ConElServidorSuspendidoBuscarContestaTrasSuPlazo) {
  ServidorPropio servidor;
  ASSERT_TRUE(servidor.ok());
  Escena e = tocar("corvalo_prueba_s16");
  ASSERT_TRUE(e.reproductor);
  servidor.suspender();
  std::this_thread::sleep_for(200ms);
  const auto t = Reloj::now();
  auto r = e.reproductor->buscar(20s);
  const double tardo = segundos_desde(t);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kTextoSalidaSinRespuesta);
  EXPECT_GE(tardo, 1.9);
  EXPECT_LT(tardo, 3.0);
  // The withdrawn order is not carried out later, when the server answers again.
  servidor.reanudar();
  const auto retomada = e.reproductor->posicion();
  ASSERT_TRUE(prueba::esperar_que([&] { return e.reproductor->posicion() > retomada + 200ms; }, 10s));
  EXPECT_LT(e.reproductor->posicion(), 5s);
  EXPECT_TRUE(e.reproductor->buscar(3s).ok());
  EXPECT_GE(e.reproductor->posicion(), 3s);
}

TEST(Esperas, ConElServidorSuspendidoEsperarHastaTerminarTambienTermina) {
  ServidorPropio servidor;
  ASSERT_TRUE(servidor.ok());
  Escena e = tocar("corvalo_prueba_s16");
  ASSERT_TRUE(e.reproductor);
  servidor.suspender();
  const auto t = Reloj::now();
  auto r = e.reproductor->esperar_hasta_terminar(1500ms);
  const double tardo = segundos_desde(t);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kTextoSalidaSinRespuesta);
  EXPECT_GE(tardo, 1.4);
  EXPECT_LT(tardo, 3.0);
  // Releasing player and output does not hang on the suspended server.
  const auto suelta = Reloj::now();
  e.reproductor.reset();
  e.salida.reset();
  EXPECT_LT(segundos_desde(suelta), 1.0);
  // Listing waits for the server at most its bound, then answers a text.
  const auto l = Reloj::now();
  auto lista = listar_dispositivos_salida();
  ASSERT_FALSE(lista.ok());
  EXPECT_EQ(lista.error(), "el servidor de sonido no respondió");
  EXPECT_GE(segundos_desde(l), kPlazoComando - 0.1);
  EXPECT_LT(segundos_desde(l), kPlazoComando + 1.0);
}

// Opening an output tries several formats; on a server that stops answering they share one
// bound, which also covers a listing done with the same deadline.
TEST(Esperas, ConElServidorSuspendidoAbrirEsperaUnSoloPlazoEnTodosSusFormatos) {
  ServidorPropio servidor;
  ASSERT_TRUE(servidor.ok());
  auto l = listar_dispositivos_salida();
  ASSERT_TRUE(l.ok()) << l.error();
  std::optional<DispositivoSalida> s16;
  for (auto& d : l.valor())
    if (d.sumidero == prueba::kSumideroS16) s16 = d;
  ASSERT_TRUE(s16.has_value());
  // Mono 22050 Hz, then the sink's own 44100 Hz stereo, then 48000 Hz stereo: three formats.
  ConfiguracionSalida pedido;
  pedido.canales = 1;
  pedido.frecuencia = 22050;
  servidor.suspender();
  struct Caso {
    const char* que;
    std::function<std::string()> hacer;
  } casos[] = {
      {"abrir",
       [&] {
         auto s = SalidaAudio::abrir(*s16, pedido);
         return s.ok() ? std::string() : s.error();
       }},
      {"listar y abrir con un solo plazo",
       [&] {
         const LimiteServidor limite = limite_servidor();
         auto lista = listar_dispositivos_salida(limite);
         if (lista.ok()) return std::string();
         auto s = SalidaAudio::abrir(*s16, pedido, limite);
         return s.ok() ? std::string() : lista.error() + " / " + s.error();
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    const auto t = Reloj::now();
    const std::string error = c.hacer();
    EXPECT_NE(error.find("el servidor de sonido no respondió"), std::string::npos) << error;
    EXPECT_GE(segundos_desde(t), kPlazoComando - 0.1);
    EXPECT_LT(segundos_desde(t), kPlazoComando + 1.0);
  }
}

TEST(Esperas, SinServidorLasEsperasTerminanEnSeguida) {
  ServidorPropio servidor;
  ASSERT_TRUE(servidor.ok());
  Escena e = tocar("corvalo_prueba_f32");
  ASSERT_TRUE(e.reproductor);
  // A raw stream hears of it through its error callback.
  DispositivoSalida d;
  d.sumidero = "corvalo_prueba_f32";
  std::mutex cerrojo;
  std::string error_flujo;
  auto crudo = FlujoCrudo::construir(
      d, 2, 48000, RellenoF32([](std::span<float> b) { std::fill(b.begin(), b.end(), 0.0f); }),
      [&](const std::string& texto) {
        std::lock_guard g(cerrojo);
        error_flujo = texto;
      });
  ASSERT_TRUE(crudo.ok()) << crudo.error();
  ASSERT_TRUE(crudo.valor()->iniciar().ok());
  servidor.matar();
  const auto t = Reloj::now();
  while (e.salida->activa() && segundos_desde(t) < 5) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(e.salida->activa());
  EXPECT_EQ(e.reproductor->en_cola(), 0u) << "nothing will pull the source: it has ended";
  // A notice asked for once the output has failed hears of it at once, on this thread.
  std::string aviso_tardio;
  e.salida->al_perderse([&](const std::string& texto) { aviso_tardio = texto; });
  EXPECT_FALSE(aviso_tardio.empty());
  const auto b = Reloj::now();
  auto r = e.reproductor->buscar(2s);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kTextoSalidaSinRespuesta);
  auto w = e.reproductor->esperar_hasta_terminar();
  EXPECT_FALSE(w.ok());
  EXPECT_LT(segundos_desde(b), 0.5);
  {
    std::lock_guard g(cerrojo);
    EXPECT_FALSE(error_flujo.empty());
  }
  crudo.valor().reset();
  // Listing and opening now fail with a text, without waiting for long.
  const auto l = Reloj::now();
  auto lista = listar_dispositivos_salida();
  EXPECT_FALSE(lista.ok());
  EXPECT_FALSE(lista.error().empty());
  EXPECT_LT(segundos_desde(l), 1.0);
}

TEST(Esperas, UnSumideroQuitadoTerminaLasEsperas) {
  ServidorPropio servidor;
  ASSERT_TRUE(servidor.ok());
  prueba::SumideroPropio propio("s16le", 44100, 2);
  ASSERT_TRUE(propio.ok());
  Escena e = tocar(propio.nombre());
  ASSERT_TRUE(e.reproductor);
  std::mutex cerrojo;
  std::vector<std::string> avisos;
  e.salida->al_perderse([&](const std::string& texto) {
    std::lock_guard g(cerrojo);
    avisos.push_back(texto);
  });
  std::atomic<bool> termino{false};
  Resultado<void> espera;
  std::thread esperando([&] {
    espera = e.reproductor->esperar_hasta_terminar();
    termino = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(termino.load());
  const auto t = Reloj::now();
  propio.quitar();
  esperando.join();
  EXPECT_LT(segundos_desde(t), 3.0);
  EXPECT_FALSE(espera.ok());
  EXPECT_FALSE(e.salida->activa());
  EXPECT_EQ(e.reproductor->en_cola(), 0u);
  auto r = e.reproductor->buscar(2s);
  EXPECT_FALSE(r.ok());
  // The loss was told once, with the server's text, on the output's own thread.
  ASSERT_TRUE(prueba::esperar_que(
      [&] {
        std::lock_guard g(cerrojo);
        return !avisos.empty();
      },
      2s));
  e.reproductor.reset();
  e.salida.reset();
  std::lock_guard g(cerrojo);
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_FALSE(avisos[0].empty());
}

}  // namespace
}  // namespace corvalo
