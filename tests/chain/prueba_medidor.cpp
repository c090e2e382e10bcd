// The peak-meter stage and the whole MASTER chain as the engine builds it.
#include <gtest/gtest.h>

#include <cmath>

#include "ayudas_cadena.h"
#include "chain/cadena_master.h"
#include "chain/fuente_con_medidor.h"

using namespace corvalo;
using namespace corvalo::prueba;

namespace {
// The cells are shared with the stage, so they can still be read after a temporary stage has been
// destroyed.
struct Celdas {
  std::shared_ptr<CeldaPico> izq = std::make_shared<CeldaPico>(0);
  std::shared_ptr<CeldaPico> der = std::make_shared<CeldaPico>(0);
};

std::unique_ptr<Fuente> medidor(Celdas& c, std::vector<float> m, std::uint16_t canales) {
  return std::make_unique<FuenteConMedidorDe<Fuente>>(
      std::make_unique<FuenteMemoria>(std::move(m), canales, 44100), c.izq, c.der);
}
}  // namespace

TEST(Medidor, EstereoMonoYSeisCanales) {
  Celdas c;
  auto s = tomar_todo(*medidor(c, {0.25f, -0.5f, -1.4f, 0.1f}, 2));
  EXPECT_EQ(s, (std::vector<float>{0.25f, -0.5f, -1.4f, 0.1f}));  // unchanged
  EXPECT_EQ(vaciar_celda(*c.izq), 1.0f);                           // -1.4 raises to 1, not 1.4
  EXPECT_EQ(vaciar_celda(*c.der), 0.5f);
  // Emptying a cell returns its peak and sets it back to zero, so a second call finds nothing.
  EXPECT_EQ(vaciar_celda(*c.izq), 0.0f);

  tomar_todo(*medidor(c, {0.3f, -0.6f, 0.2f}, 1));
  // The one channel of a mono source feeds both cells: the largest magnitude of the three samples
  // is 0.6.
  EXPECT_EQ(leer_celda(*c.izq), 0.6f);
  EXPECT_EQ(leer_celda(*c.der), 0.6f);

  Celdas d;
  tomar_todo(*medidor(d, {0.1f, -0.2f, 0.9f, 0.9f, -0.9f, 0.9f, 0.05f, 0.3f, 1, 1, 1, 1}, 6));
  // Only the first two channels of each frame count: left is max(0.1, 0.05) and right max(0.2,
  // 0.3). The 0.9s and 1s on the other four must not show.
  EXPECT_EQ(leer_celda(*d.izq), 0.1f);
  EXPECT_EQ(leer_celda(*d.der), 0.3f);
}

TEST(CadenaMaster, ConstruyeMideYReenvia) {
  EstadoAudio e;
  Celdas c;
  poner_celda(*c.izq, 0.7f);  // a load starts from zero
  poner_celda(*c.der, 0.7f);
  std::vector<float> m(44100 * 2 * 2, 0.0f);
  m[0] = 1.0f;
  m[1] = -0.25f;
  auto cadena = construir_cadena_master(std::make_unique<FuenteMemoria>(m, 2, 44100), e, c.izq, c.der);
  EXPECT_EQ(leer_celda(*c.izq), 0.0f);
  EXPECT_EQ(cadena->canales(), 2);
  EXPECT_EQ(cadena->frecuencia_muestreo(), 44100u);
  EXPECT_DOUBLE_EQ(*cadena->duracion_total(), 2.0);
  const float techo = std::pow(10.0f, -0.5f / 20.0f);
  EXPECT_EQ(*cadena->siguiente_muestra(), techo);
  // The meter comes after the limiter, so it holds the ceiling, about 0.944, and not the 1.0 that
  // went in.
  EXPECT_EQ(leer_celda(*c.izq), techo);
  EXPECT_EQ(*cadena->largo_tramo_actual(), m.size() - 1);
  // The processor's input peak: a full-scale sample reads 0 dB.
  auto medidas = leer_medidas_dsp(*e.medidas);
  EXPECT_EQ(medidas[0], 0.0f);
  EXPECT_FLOAT_EQ(medidas[4], 20 * std::log10(techo));
  EXPECT_TRUE(cadena->buscar_posicion(1.5).ok());
  // From 1.5 s to the end there are 22050 frames, or 44100 samples. The extra one is the right
  // sample of the frame already begun, which is still handed out after the seek so that the
  // channels do not swap.
  EXPECT_EQ(*cadena->largo_tramo_actual(), 44100u + 1);
  EXPECT_EQ(cadena->avanzar(44101), 0u);
  EXPECT_TRUE(cadena->tramo_agotado());
  EXPECT_FALSE(cadena->siguiente_muestra());
}
