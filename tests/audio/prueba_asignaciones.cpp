// The output's callback thread allocates nothing while it plays, pauses, seeks, converts and
// mixes: every operator new on that thread after the first buffers is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "grabacion.h"
#include "platform/audio/mezclador.h"
#include "platform/audio/reproductor.h"
#include "platform/audio/salida_audio.h"
#include "sumidero_propio.h"

namespace {

// Shared between operator new, the sources and the test; until a source is pulled, the id is the
// default one, which matches no running thread.
std::atomic<std::thread::id> hilo_salida{};
std::atomic<bool> contando{false};
std::atomic<int> asignaciones{0};

// Must not itself use new, or it would call itself. The flag is tested first, so allocations
// outside the counted stretch skip the thread lookup.
void* reservar(std::size_t n) {
  if (contando.load(std::memory_order_relaxed) && std::this_thread::get_id() == hilo_salida.load())
    asignaciones.fetch_add(1);
  // malloc(0) may return null, which would look like a failure, so at least one byte is requested;
  // operator new has to throw rather than return null.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

// These replace the global operators for the whole test program. The deletes must change along
// with them, because memory from malloc has to go back through free.
void* operator new(std::size_t n) { return reservar(n); }
void* operator new[](std::size_t n) { return reservar(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace corvalo {
namespace {

using namespace std::chrono_literals;

// A sine that notes which thread pulls it.
class SenoVigilado final : public Fuente {
 public:
  SenoVigilado(std::uint16_t canales, std::uint32_t frecuencia)
      : seno_(440, 0.3f, canales, frecuencia) {}
  std::optional<float> siguiente_muestra() override {
    // Stored on each pull, before the sample is made, so the id is known well before counting
    // starts.
    hilo_salida.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return seno_.siguiente_muestra();
  }
  std::optional<std::size_t> largo_tramo_actual() const override { return std::nullopt; }
  std::uint16_t canales() const override { return seno_.canales(); }
  std::uint32_t frecuencia_muestreo() const override { return seno_.frecuencia_muestreo(); }
  std::optional<double> duracion_total() const override { return std::nullopt; }
  Resultado<void> buscar_posicion(double s) override { return seno_.buscar_posicion(s); }

 private:
  prueba::FuenteSeno seno_;
};

// Only allocations on the thread that pulls the sources count, so the calls made here on the test
// thread may allocate freely.
TEST(Asignaciones, ElHiloDeSalidaNoReservaMemoria) {
  prueba::SumideroPropio sumidero("float32le", 48000, 2);
  ASSERT_TRUE(sumidero.ok());
  DispositivoSalida d;
  auto lista = listar_dispositivos_salida();
  ASSERT_TRUE(lista.ok()) << lista.error();
  for (auto& x : lista.valor())
    if (x.sumidero == sumidero.nombre()) d = x;
  auto salida = SalidaAudio::abrir(d, d.formato);
  ASSERT_TRUE(salida.ok()) << salida.error();
  // Two players on one output: one converted (mono 44100 Hz), one in the output's format.
  auto a = Reproductor::crear(*salida.valor());
  auto b = Reproductor::crear(*salida.valor());
  ASSERT_TRUE(a->agregar(std::make_unique<SenoVigilado>(1, 44100)).ok());
  ASSERT_TRUE(b->agregar(std::make_unique<SenoVigilado>(2, 48000)).ok());
  // The output thread goes through each state for some buffers (about 10 ms each).
  const auto pasadas = [&](std::uint64_t n) {
    const auto& p = salida.valor()->mezclador()->pasadas;
    // The target is relative to the current count, so each call waits for n further passes of the
    // mixer, however many went before.
    const std::uint64_t hasta = p.load() + n;
    ASSERT_TRUE(prueba::esperar_que([&] { return p.load() >= hasta; }, 10s));
  };
  // Both players must be past 200 ms, so that what is set up for the first buffers is allocated
  // before counting begins.
  ASSERT_TRUE(prueba::esperar_que([&] { return a->posicion() > 200ms && b->posicion() > 200ms; }, 10s));
  // With the default id no allocation would ever match, and the count of zero at the end would
  // prove nothing.
  ASSERT_NE(hilo_salida.load(), std::thread::id{});
  contando.store(true);
  a->pausar(true);
  pasadas(10);
  // Resuming, both seeks and the volume change are issued together, and the 30 passes that follow
  // let the output thread work through them while it is counted.
  a->pausar(false);
  ASSERT_TRUE(a->buscar(2s).ok());
  ASSERT_TRUE(b->buscar(1s).ok());
  a->poner_volumen(0.5f);
  pasadas(30);
  b->detener();
  // Still counted, so the passes after the stop are covered as well.
  pasadas(20);
  // Counting ends before the checks and before the players and the output are destroyed.
  contando.store(false);
  EXPECT_EQ(b->en_cola(), 0u);
  EXPECT_EQ(asignaciones.load(), 0);
}

}  // namespace
}  // namespace corvalo
