// The waits of the playback layer end within their bound when the output stops taking samples:
// a server that stops answering (suspended), a server that is gone, a sink that is removed.
// Each test starts a server of its own, so the fixture's server is never disturbed.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "grabacion.h"
#include "platform/audio/reproductor.h"
#include "platform/audio/salida_audio.h"
#include "sumidero_propio.h"

namespace corvalo {
namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

class ServidorPropio {
 public:
  ServidorPropio() {
    dir_ = std::string(CORVALO_BUILD) + "/servidor_esperas_" + std::to_string(getpid());
    const std::string orden = std::string(CORVALO_RAIZ) + "/tests/audio/servidor_prueba.sh start " +
                              dir_ + " >/dev/null";
    ok_ = std::system(orden.c_str()) == 0;
    if (!ok_) return;
    std::ifstream(dir_ + "/pid") >> pid_;
    setenv("PULSE_SERVER", ("unix:" + dir_ + "/s").c_str(), 1);
  }
  ~ServidorPropio() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    const std::string orden =
        std::string(CORVALO_RAIZ) + "/tests/audio/servidor_prueba.sh stop " + dir_;
    (void)std::system(orden.c_str());
  }
  bool ok() const { return ok_ && pid_ > 0; }
  void suspender() { kill(pid_, SIGSTOP); }
  void reanudar() { kill(pid_, SIGCONT); }
  void matar() {
    kill(pid_, SIGCONT);
    kill(pid_, SIGKILL);
  }

 private:
  std::string dir_;
  bool ok_ = false;
  pid_t pid_ = -1;
};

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

double segundos_desde(Reloj::time_point t) {
  return std::chrono::duration<double>(Reloj::now() - t).count();
}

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
  EXPECT_GE(segundos_desde(l), 4.5);
  EXPECT_LT(segundos_desde(l), 7.0);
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
  auto r = e.reproductor->buscar(2s);
  EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace corvalo
