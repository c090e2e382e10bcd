// Slot choice by player name and the broken slot lock.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "engine/estado_audio.h"

using namespace corvalo;

// Letter case is ignored, but the name must otherwise match whole: an added space or newline gets
// it refused, not trimmed.
TEST(NombreReproductor, MayusculasDaIgualNadaSeRecorta) {
  EstadoAudio estado;
  struct {
    const char* nombre;
    const SlotReproductor* slot;  // null: refused
    bool master;
  } casos[] = {
      {"master", estado.master.get(), true}, {"MASTER", estado.master.get(), true},
      {"Master", estado.master.get(), true}, {"mAsTeR", estado.master.get(), true},
      {"cue", estado.cue.get(), false},      {"CUE", estado.cue.get(), false},
      {" master", nullptr, false},           {"master ", nullptr, false},
      {"", nullptr, false},                  {"maestro", nullptr, false},
      {"cue\n", nullptr, false},             {"m\xC3\xA1ster", nullptr, false},
  };
  for (const auto& c : casos) {
    auto r = seleccionar_reproductor(estado, c.nombre);
    EXPECT_EQ(es_master(c.nombre), c.master) << c.nombre;
    if (c.slot) {
      ASSERT_TRUE(r.ok()) << c.nombre;
      // Comparing addresses proves the caller gets the state's own slot, not a copy or the other
      // player's.
      EXPECT_EQ(r.valor().get(), c.slot) << c.nombre;
    } else {
      ASSERT_FALSE(r.ok()) << c.nombre;
      EXPECT_EQ(r.error(), std::string("Reproductor desconocido: ") + c.nombre);
    }
  }
  // Two spaces follow the colon: one ends the fixed text, the other is the name's own, echoed back
  // untrimmed.
  EXPECT_EQ(seleccionar_reproductor(estado, " master").error(), "Reproductor desconocido:  master");
  EXPECT_EQ(seleccionar_reproductor(estado, "").error(), "Reproductor desconocido: ");
}

TEST(EstadoAudio, ValoresDeInicio) {
  EstadoAudio estado;
  EXPECT_EQ(estado.eq_version->load(), 1u);
  EXPECT_EQ(estado.dsp_version->load(), 1u);
  // The guard holds MASTER's lock until the test ends, so the fields below are read under it.
  auto g = estado.master->bloquear();
  EXPECT_FALSE(g.roto());
  EXPECT_FALSE(g->cargado);
  EXPECT_EQ(g->volumen, 1.0f);
  EXPECT_EQ(leer_celda(*g->pico_izq), 0.0f);
}

// The throw unwinds the thread's stack, so the guard is destroyed with an exception in flight,
// which marks the lock broken. The catch stays inside the thread because an exception leaving it
// would call std::terminate.
TEST(CerrojoSlot, UnHiloQueFallaConElCerrojoLoDejaRoto) {
  EstadoAudio estado;
  std::thread hilo([&] {
    try {
      auto g = estado.master->bloquear();
      g->volumen = 0.5f;  // half-done work
      throw std::runtime_error("falla a mitad de camino");
    } catch (const std::exception&) {
    }
  });
  hilo.join();

  // MASTER stays broken, every time; CUE is untouched.
  for (int i = 0; i < 3; ++i) {
    // A broken lock can still be taken; the caller must ask roto() before relying on the fields.
    auto g = estado.master->bloquear();
    ASSERT_TRUE(g.roto());
    EXPECT_EQ(error_bloqueo_reproductor(std::move(g)).mensaje, "No se pudo bloquear el reproductor");
  }
  EXPECT_FALSE(estado.cue->bloquear().roto());

  // A holder that ends normally leaves an intact lock intact.
  { auto g = estado.cue->bloquear(); }
  EXPECT_FALSE(estado.cue->roto());
}

TEST(CerrojoLectorEscritor, EscritorQueFallaLoRompeYLaLecturaNoEspera) {
  CerrojoLectorEscritor<int> c(1);
  {
    auto e = c.escribir();
    // With the writer still alive in this scope, the attempt returns empty instead of blocking its
    // own thread.
    EXPECT_FALSE(c.intentar_leer().has_value());
  }
  EXPECT_TRUE(c.intentar_leer().has_value());
  try {
    auto e = c.escribir();
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(c.roto());
  EXPECT_TRUE(c.leer().roto());
}
