// The MASTER chain after a pause: the frame processor works ahead of the player by up to a block of
// frames, and a change of the equaliser or of the processor made during a pause must sound from
// the first sample after it, not after the frames worked out before it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ayudas_cadena.h"
#include "chain/ajustes_y_medidas.h"
#include "chain/cadena_master.h"
#include "platform/audio/mezclador.h"
#include "platform/audio/reproductor.h"

using namespace corvalo;
using namespace corvalo::prueba;

namespace {

constexpr std::uint32_t kFs = 44100;

// A stereo ramp whose frame i holds (i + 1) * 1e-6 on both channels: the value tells the frame.
std::vector<float> rampa(std::size_t marcos) {
  std::vector<float> m;
  m.reserve(2 * marcos);
  for (std::size_t i = 0; i < marcos; ++i) {
    const float x = static_cast<float>(i + 1) * 1e-6f;
    m.insert(m.end(), {x, x});
  }
  return m;
}

void fijar_eq(EstadoAudio& e, bool activo, float preamp) {
  ASSERT_TRUE(
      configurar_eq(*e.eq, *e.eq_version, activo, 10, preamp, std::vector<float>(10, 0.0f)).ok());
}

const float kMasSeis = std::pow(10.0f, 6.0f / 20.0f);

struct CasoEtapa {
  const char* nombre;
  std::size_t antes;  // samples taken before the pause (an odd count stops inside a frame)
  enum { kNada, kEq, kDsp } cambio;
};

class Reanudar : public ::testing::TestWithParam<CasoEtapa> {};

// The stage keeps the frames it worked out when nothing changed, drops them when a setting did
// (all but the rest of the frame being handed out), and answers how many it dropped.
TEST_P(Reanudar, LaEtapaSueltaSoloLoTrabajadoConAjustesViejos) {
  const CasoEtapa caso = GetParam();
  EstadoAudio e;
  fijar_dsp(e, todo_apagado());
  auto d = etapa_dsp(e, rampa(4000), 2, kFs);
  std::vector<float> tomadas(caso.antes);
  ASSERT_EQ(d->llenar(tomadas.data(), caso.antes), caso.antes);  // as the player takes a run
  const std::size_t quedan = *d->largo_tramo_actual();  // the decoder's rest plus what is held
  ASSERT_GT(quedan, 0u);
  if (caso.cambio == CasoEtapa::kEq) fijar_eq(e, true, 6.0f);
  if (caso.cambio == CasoEtapa::kDsp) {
    ConfigDsp c = todo_apagado();
    c.stereo_activo = true;
    c.stereo_width = 0.0f;  // the same on both channels: a change that leaves the ramp as it is
    fijar_dsp(e, c);
  }
  const std::size_t soltadas = d->al_reanudar();
  EXPECT_EQ(soltadas % 2, 0u) << "whole frames only";
  EXPECT_EQ(*d->largo_tramo_actual(), quedan - soltadas);
  if (caso.cambio == CasoEtapa::kNada) EXPECT_EQ(soltadas, 0u);
  else EXPECT_GT(soltadas, 0u) << "a block was worked out ahead";
  EXPECT_EQ(d->al_reanudar(), 0u) << "nothing is dropped twice";

  // What comes next: the rest of the frame in hand, as it was, then frame k of the ramp with the
  // settings of now.
  std::size_t i = caso.antes;
  if (i % 2 == 1) {
    EXPECT_EQ(*d->siguiente_muestra(), static_cast<float>(i / 2 + 1) * 1e-6f);
    ++i;
  }
  const std::size_t k = (i + soltadas) / 2;
  const float x = static_cast<float>(k + 1) * 1e-6f;
  const float g = caso.cambio == CasoEtapa::kEq ? kMasSeis : 1.0f;
  EXPECT_NEAR(*d->siguiente_muestra(), x * g, 1e-9f);
  EXPECT_NEAR(*d->siguiente_muestra(), x * g, 1e-9f);
}

INSTANTIATE_TEST_SUITE_P(Cadena, Reanudar,
                         ::testing::Values(CasoEtapa{"SinCambio", 100, CasoEtapa::kNada},
                                           CasoEtapa{"Ecualizador", 100, CasoEtapa::kEq},
                                           CasoEtapa{"Procesador", 100, CasoEtapa::kDsp},
                                           CasoEtapa{"EcualizadorAMitadDeMarco", 101,
                                                     CasoEtapa::kEq}),
                         [](const auto& i) { return std::string(i.param.nombre); });

// The chain on a real player, whose mixer this thread fills as the output would: played, paused,
// the equaliser changed (or not) during the pause, played again. The first frame after the pause
// has the new setting; it follows the last one before the pause (nothing dropped) when nothing
// changed; and the player's position stays with the ramp's frame index either way.
TEST(ReanudarEnElReproductor, ElCambioHechoEnPausaSuenaDesdeLaPrimeraMuestra) {
  for (const bool cambio : {false, true}) {
    SCOPED_TRACE(cambio ? "con cambio" : "sin cambio");
    EstadoAudio e;
    fijar_dsp(e, todo_apagado());
    auto mezclador = std::make_shared<Mezclador>(2, kFs);
    auto r = Reproductor::crear(mezclador);
    ASSERT_TRUE(r->agregar(construir_cadena_master(
                               std::make_unique<FuenteMemoria>(rampa(40000), 2, kFs), e,
                               std::make_shared<CeldaPico>(0), std::make_shared<CeldaPico>(0)))
                    .ok());
    std::vector<float> salida;
    auto llenar = [&](std::size_t cuadros) {
      while (cuadros > 0) {
        const std::size_t n = std::min<std::size_t>(cuadros, 300);
        const std::size_t desde = salida.size();
        salida.resize(desde + 2 * n);
        mezclador->rellenar(salida.data() + desde, n);
        cuadros -= n;
      }
    };
    auto marco = [&](std::size_t f) {
      return static_cast<std::size_t>(std::lround(salida[2 * f] / 1e-6f)) - 1;
    };

    llenar(3000);
    r->pausar(true);
    llenar(2000);
    if (cambio) fijar_eq(e, true, 6.0f);
    llenar(1000);
    r->pausar(false);
    llenar(3000);
    r->pausar(true);
    llenar(1000);

    // The stretches of sound: before the pause, after it.
    std::size_t fin_antes = 0;
    while (salida[2 * fin_antes] != 0.0f) ++fin_antes;
    std::size_t inicio_despues = fin_antes;
    while (salida[2 * inicio_despues] == 0.0f) ++inicio_despues;
    std::size_t fin_despues = inicio_despues;
    while (salida[2 * fin_despues] != 0.0f) ++fin_despues;
    ASSERT_GT(fin_antes, 2500u);
    ASSERT_GT(fin_despues - inicio_despues, 2500u);
    for (std::size_t f = 0; f < fin_antes; ++f) ASSERT_EQ(marco(f), f);

    const float g = cambio ? kMasSeis : 1.0f;
    const std::size_t primero =
        static_cast<std::size_t>(std::lround(salida[2 * inicio_despues] / g / 1e-6f)) - 1;
    for (std::size_t f = inicio_despues; f < fin_despues; ++f) {
      const float x = static_cast<float>(primero + (f - inicio_despues) + 1) * 1e-6f;
      ASSERT_NEAR(salida[2 * f], x * g, 2e-7f * g) << "marco " << f;
      ASSERT_EQ(salida[2 * f + 1], salida[2 * f]);
    }
    if (cambio) {
      EXPECT_GT(primero, fin_antes) << "the frames worked out before the pause were dropped";
      EXPECT_LE(primero, fin_antes + kMarcosPorTanda);
    } else {
      EXPECT_EQ(primero, fin_antes);
    }
    // Paused again: the position, brought up to date at that reading, is where the ramp stopped
    // (within the frame the reading fell in).
    const std::size_t siguiente = primero + (fin_despues - inicio_despues);
    const double posicion = std::chrono::duration<double>(r->posicion()).count();
    EXPECT_NEAR(posicion * kFs, static_cast<double>(siguiente), 1.0);
  }
}

}  // namespace
