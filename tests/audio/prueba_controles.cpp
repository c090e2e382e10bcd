// The playback layer's controls, counted in samples: the test thread fills the output's mixer
// itself, so every frame the player gives is known and no server or clock takes part.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include "grabacion.h"
#include "platform/audio/mezclador.h"
#include "platform/audio/reproductor.h"

namespace corvalo {
namespace {

using namespace std::chrono_literals;
using prueba::FuenteSeno;

// A player on a mixer of the test's own; `llenar` plays the part of the output thread.
struct Banco {
  std::shared_ptr<Mezclador> mezclador;
  std::shared_ptr<Reproductor> r;
  std::vector<float> salida;  // every frame filled so far, interleaved

  Banco(std::uint16_t canales, std::uint32_t fs)
      : mezclador(std::make_shared<Mezclador>(canales, fs)), r(Reproductor::crear(mezclador)) {}

  // The counters of a sine source appended to the player.
  struct Contadores {
    std::shared_ptr<std::atomic<std::uint64_t>> tomadas;
    std::shared_ptr<std::atomic<int>> busquedas;
  };
  Contadores agregar(std::unique_ptr<FuenteSeno> f) {
    Contadores c{f->tomadas, f->busquedas};
    EXPECT_TRUE(r->agregar(std::move(f)).ok());
    return c;
  }

  std::uint16_t canales() const { return mezclador->canales(); }
  // Samples filled so far.
  std::size_t muestras() const { return salida.size(); }

  // Fills `cuadros` more frames, in buffers of at most `bloque` frames.
  void llenar(std::size_t cuadros, std::size_t bloque = 300) {
    while (cuadros > 0) {
      const std::size_t n = std::min(cuadros, bloque);
      const std::size_t desde = salida.size();
      salida.resize(desde + n * canales());
      mezclador->rellenar(salida.data() + desde, n);
      cuadros -= n;
    }
  }
  // Fills `bloque` frames at a time until `listo` holds (a command thread's answer, the queue
  // running empty), at most for `plazo`; answers whether it came to hold.
  template <class F>
  bool llenar_hasta(F listo, std::chrono::milliseconds plazo = std::chrono::seconds(10),
                    std::size_t bloque = 64) {
    const auto limite = std::chrono::steady_clock::now() + plazo;
    while (!listo()) {
      if (std::chrono::steady_clock::now() >= limite) return false;
      llenar(bloque, bloque);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
  }
  // A seek as a command asks for it, on a thread of its own, while this thread fills.
  Resultado<void> buscar(std::chrono::nanoseconds destino) {
    std::atomic<bool> hecho{false};
    Resultado<void> resultado;
    std::thread comando([&] {
      resultado = r->buscar(destino);
      hecho = true;
    });
    EXPECT_TRUE(llenar_hasta([&] { return hecho.load(); }));
    comando.join();
    return resultado;
  }
};

// Sample i of FuenteSeno(hz, amp, canales, fs) as the source gives it.
float seno(double hz, float amp, std::uint16_t canales, std::uint32_t fs, std::size_t i) {
  const double fase = 2 * std::numbers::pi * hz * static_cast<double>(i / canales) / fs;
  return amp * static_cast<float>(std::sin(fase));
}

// Samples between two readings of the controls: 5 ms of the source.
std::size_t periodo(std::uint16_t canales, std::uint32_t fs) {
  return std::max<std::size_t>(1, fs * canales / 200);
}

std::size_t redondear_arriba(std::size_t x, std::size_t m) { return (x + m - 1) / m * m; }

struct Formato {
  std::uint16_t canales;
  std::uint32_t fs;
};

class PorFormato : public ::testing::TestWithParam<Formato> {};

// The pause is taken at the first reading after it was asked for, and silences whole frames from
// the next frame on; nothing is taken from the source while paused; on resuming, the source goes
// on exactly where it stopped.
TEST_P(PorFormato, LaPausaActuaEnLaLecturaSiguienteYRetomaDondeQuedo) {
  const auto [ch, fs] = GetParam();
  const std::size_t p = periodo(ch, fs);
  Banco b(ch, fs);
  const auto fuente = b.agregar(std::make_unique<FuenteSeno>(700, 0.5f, ch, fs));
  const auto tomadas = fuente.tomadas;
  b.llenar(fs / 10 + 7);
  const std::size_t pedida = tomadas->load();
  b.r->pausar(true);
  b.llenar(fs / 5);
  const std::size_t callada = tomadas->load();
  // Taken at the reading that follows the request, plus the rest of the frame begun there.
  EXPECT_EQ(callada, redondear_arriba(redondear_arriba(pedida, p), ch)) << pedida;
  b.llenar(fs / 5);
  EXPECT_EQ(tomadas->load(), callada) << "paused, the source is not pulled";
  EXPECT_EQ(b.r->en_cola(), 1u);
  for (std::size_t i = 0; i < b.muestras(); ++i) {
    const float esperado = i < callada ? seno(700, 0.5f, ch, fs, i) : 0.0f;
    ASSERT_EQ(b.salida[i], esperado) << "sample " << i << " of " << b.muestras();
  }

  // Resumed: silence until a reading takes it (within one period of what the layer holds
  // ahead), then the source from where it stopped.
  const std::size_t reanudada = b.muestras();
  b.r->pausar(false);
  b.llenar(fs / 5);
  std::size_t vuelve = reanudada;
  while (vuelve < b.muestras() && b.salida[vuelve] == 0.0f) ++vuelve;
  vuelve -= vuelve % ch;
  ASSERT_LT(vuelve, b.muestras());
  EXPECT_LE(vuelve - reanudada, p + ch + kCuadrosPorPasada * ch);
  for (std::size_t i = vuelve; i < b.muestras(); ++i)
    ASSERT_EQ(b.salida[i], seno(700, 0.5f, ch, fs, callada + (i - vuelve))) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Controles, PorFormato,
                         ::testing::Values(Formato{2, 44100}, Formato{2, 48000}, Formato{1, 22050},
                                           Formato{6, 8000}),
                         [](const auto& i) {
                           return std::to_string(i.param.canales) + "c_" +
                                  std::to_string(i.param.fs);
                         });

// Volume and stop act at the first reading after they were asked for, sample-exact.
TEST(Controles, VolumenYDetenerActuanEnLaLecturaSiguiente) {
  const std::size_t p = periodo(2, 44100);
  Banco b(2, 44100);
  const auto fuente = b.agregar(std::make_unique<FuenteSeno>(1000, 0.5f, 2, 44100));
  const auto tomadas = fuente.tomadas;
  b.llenar(1000);
  const std::size_t cambio = redondear_arriba(tomadas->load(), p);
  b.r->poner_volumen(0.5f);
  EXPECT_EQ(b.r->volumen(), 0.5f);
  b.llenar(2000);
  const std::size_t parada = redondear_arriba(tomadas->load(), p);
  b.r->detener();
  b.llenar(2000);
  EXPECT_EQ(b.r->en_cola(), 0u);
  EXPECT_EQ(b.r->posicion(), 0ns);
  EXPECT_EQ(tomadas->load(), parada);
  for (std::size_t i = 0; i < b.muestras(); ++i) {
    const float x = seno(1000, 0.5f, 2, 44100, i);
    const float esperado = i < cambio ? x : i < parada ? x * 0.5f : 0.0f;
    ASSERT_EQ(b.salida[i], esperado) << "sample " << i << ", volume from " << cambio
                                     << ", stop from " << parada;
  }
}

TEST(Controles, UnReproductorEnPausaDesdeElInicioNoTomaNada) {
  Banco b(2, 44100);
  b.r->pausar(true);
  const auto fuente = b.agregar(std::make_unique<FuenteSeno>(1000, 0.5f, 2, 44100));
  const auto tomadas = fuente.tomadas;
  b.llenar(44100);
  EXPECT_EQ(tomadas->load(), 0u);
  EXPECT_EQ(b.r->en_cola(), 1u);
  EXPECT_TRUE(prueba::es_silencio(b.salida, -400));
}

// The seek is carried out by whoever fills the output, between two samples; the command waits
// for it. The position is the target, then what has played since.
TEST(Controles, BuscarLoHaceQuienLlenaLaSalidaTambienEnPausa) {
  Banco b(2, 44100);
  const auto fuente = b.agregar(std::make_unique<FuenteSeno>(1000, 0.5f, 2, 44100, 300.0));
  const auto busquedas = fuente.busquedas;
  const auto tomadas = fuente.tomadas;
  b.llenar(4410);

  const auto segundos = [](std::chrono::nanoseconds t) { return std::chrono::duration<double>(t).count(); };
  // What the layer may count beyond the frames filled: one period and what it holds ahead.
  const double holgura = (441.0 + 2.0 * kCuadrosPorPasada) / 88200.0;
  const std::size_t antes = b.muestras();
  ASSERT_TRUE(b.buscar(30s).ok());
  EXPECT_EQ(busquedas->load(), 1);
  // The target, plus what was filled while the command waited for its answer.
  const double tras_busqueda = segundos(b.r->posicion());
  EXPECT_GE(tras_busqueda, 30.0);
  EXPECT_LE(tras_busqueda, 30.0 + static_cast<double>(b.muestras() - antes) / 88200 + holgura);
  b.llenar(44100);
  EXPECT_NEAR(segundos(b.r->posicion()) - tras_busqueda, 1.0, holgura);

  // Paused: carried out all the same; the player stays paused and at the target.
  b.r->pausar(true);
  b.llenar(4410);
  const std::uint64_t en_pausa = tomadas->load();
  ASSERT_TRUE(b.buscar(100s).ok());
  b.llenar(4410);
  EXPECT_EQ(b.r->posicion(), 100s);
  EXPECT_TRUE(b.r->pausado());
  EXPECT_EQ(tomadas->load(), en_pausa);
  EXPECT_EQ(busquedas->load(), 2);
}

// A source whose every channel holds its own constant level, (channel + 1) / 8, and that seeks
// as a decoder does: it starts again at the first channel of the target's frame.
class FuentePorCanal final : public Fuente {
 public:
  FuentePorCanal(std::uint16_t canales, std::uint32_t fs) : canales_(canales), fs_(fs) {}
  static float nivel(std::uint16_t canal) { return static_cast<float>(canal + 1) / 8.0f; }
  std::optional<float> siguiente_muestra() override {
    const float x = nivel(canal_);
    if (++canal_ >= canales_) canal_ = 0;
    return x;
  }
  std::optional<std::size_t> largo_tramo_actual() const override { return std::nullopt; }
  std::uint16_t canales() const override { return canales_; }
  std::uint32_t frecuencia_muestreo() const override { return fs_; }
  std::optional<double> duracion_total() const override { return std::nullopt; }
  Resultado<void> buscar_posicion(double) override {
    canal_ = 0;
    ++(*busquedas);
    return {};
  }
  std::shared_ptr<std::atomic<int>> busquedas = std::make_shared<std::atomic<int>>(0);

 private:
  std::uint16_t canales_;
  std::uint32_t fs_;
  std::uint16_t canal_ = 0;
};

class CanalesTrasBuscar : public ::testing::TestWithParam<Formato> {};

// Every seek, wherever the reading that takes it falls inside a frame, leaves each channel in
// its place: after many seeks every output sample still carries its own channel's level.
TEST_P(CanalesTrasBuscar, CadaCanalSigueEnSuLugar) {
  const auto [ch, fs] = GetParam();
  Banco b(ch, fs);
  auto f = std::make_unique<FuentePorCanal>(ch, fs);
  const auto busquedas = f->busquedas;
  ASSERT_TRUE(b.r->agregar(std::move(f)).ok());
  constexpr int kBusquedas = 40;
  for (int i = 0; i < kBusquedas; ++i) {
    // Frames filled between two seeks vary, so the readings that take them fall on every channel.
    b.llenar(37 + static_cast<std::size_t>(i) * 53, 97);
    ASSERT_TRUE(b.buscar(std::chrono::milliseconds(250 * i)).ok());
  }
  b.llenar(fs / 10);
  EXPECT_EQ(busquedas->load(), kBusquedas);
  for (std::size_t i = 0; i < b.muestras(); ++i) {
    const auto canal = static_cast<std::uint16_t>(i % ch);
    ASSERT_EQ(b.salida[i], FuentePorCanal::nivel(canal))
        << "sample " << i << " (frame " << i / ch << ", channel " << canal << ") of "
        << b.muestras();
  }
}

INSTANTIATE_TEST_SUITE_P(Controles, CanalesTrasBuscar,
                         ::testing::Values(Formato{1, 22050}, Formato{2, 22050}, Formato{6, 22050},
                                           Formato{1, 44100}, Formato{2, 44100}, Formato{6, 44100},
                                           Formato{1, 48000}, Formato{2, 48000}, Formato{6, 48000}),
                         [](const auto& i) {
                           return std::to_string(i.param.canales) + "c_" +
                                  std::to_string(i.param.fs);
                         });

TEST(Controles, UnaBusquedaRechazadaDevuelveElTextoDeLaFuenteYLaSiguienteTambienSeHace) {
  Banco b(2, 44100);
  auto s = std::make_unique<FuenteSeno>(1000, 0.5f, 2, 44100);
  s->error_busqueda = "posición fuera del archivo";
  const auto busquedas = s->busquedas;
  const auto s_tomadas = s->tomadas;
  ASSERT_TRUE(b.r->agregar(std::move(s)).ok());
  b.llenar(4410);
  for (int i = 1; i <= 2; ++i) {
    const Resultado<void> r = b.buscar(5s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "posición fuera del archivo");
    EXPECT_EQ(busquedas->load(), i);
  }
  // The position is still what has played, not the refused target.
  b.llenar(441);
  const double tocado = static_cast<double>(s_tomadas->load()) / 88200;
  EXPECT_NEAR(std::chrono::duration<double>(b.r->posicion()).count(), tocado, 0.02);
}

// A source that ends lowers the queue count once; a seek on the empty queue answers at once
// without anyone filling the output, and moves nothing.
TEST(Controles, AlTerminarLaFuenteBajaLaColaYBuscarContestaSinLaSalida) {
  Banco b(2, 44100);
  const auto fuente = b.agregar(std::make_unique<FuenteSeno>(1000, 0.5f, 2, 44100, 0.3));
  const auto tomadas = fuente.tomadas;
  const auto busquedas = fuente.busquedas;
  ASSERT_TRUE(b.llenar_hasta([&] { return b.r->en_cola() == 0; }));
  b.llenar(441);
  EXPECT_EQ(tomadas->load(), 13230u * 2);
  for (std::size_t i = 0; i < b.muestras(); ++i)
    ASSERT_EQ(b.salida[i], i < 13230u * 2 ? seno(1000, 0.5f, 2, 44100, i) : 0.0f) << i;
  EXPECT_TRUE(b.r->buscar(10s).ok());
  EXPECT_EQ(busquedas->load(), 0) << "nothing moves on an empty queue";
}

TEST(Controles, LimitarDuracionCortaLaFuenteEnSuCuadroExacto) {
  Banco b(2, 44100);
  auto s = std::make_unique<FuenteSeno>(1000, 0.5f, 2, 44100);
  const auto tomadas = s->tomadas;
  auto limitada = limitar_duracion(std::move(s), 700ms);
  EXPECT_EQ(limitada->duracion_total(), std::optional<double>(0.7));
  ASSERT_TRUE(b.r->agregar(std::move(limitada)).ok());
  ASSERT_TRUE(b.llenar_hasta([&] { return b.r->en_cola() == 0; }));
  b.llenar(441);
  EXPECT_EQ(tomadas->load(), 30870u * 2);
  for (std::size_t i = 0; i < b.muestras(); ++i)
    ASSERT_EQ(b.salida[i], i < 30870u * 2 ? seno(1000, 0.5f, 2, 44100, i) : 0.0f) << i;
}

// The queue plays its sources one after the other: the second starts on the frame after the
// first one's last, converted from its own format (mono 44100 Hz here) to the output's.
TEST(Controles, LaColaTocaSusFuentesUnaTrasOtraCadaUnaEnSuFormato) {
  Banco b(2, 48000);
  ASSERT_TRUE(b.r->agregar(std::make_unique<FuenteSeno>(500, 0.5f, 2, 48000, 0.5)).ok());
  ASSERT_TRUE(b.r->agregar(std::make_unique<FuenteSeno>(2000, 0.5f, 1, 44100, 0.5)).ok());
  EXPECT_EQ(b.r->en_cola(), 2u);
  ASSERT_TRUE(b.llenar_hasta([&] { return b.r->en_cola() == 0; }));
  b.llenar(4800);
  for (std::size_t i = 0; i < 24000u * 2; ++i)
    ASSERT_EQ(b.salida[i], seno(500, 0.5f, 2, 48000, i)) << i;
  const auto segundo = prueba::tramo(b.salida, 2, 24000 + 2400, 19200);
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(prueba::frecuencia_dominante(segundo, 2, c, 48000), 2000.0, 2.0);
    EXPECT_NEAR(prueba::nivel_rms_db(segundo, 2, c), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.3);
  }
  // Half a second of it, then nothing.
  const auto fin = prueba::primer_cuadro_silencioso(b.salida, 2, 480, -80, 24000);
  ASSERT_TRUE(fin);
  EXPECT_NEAR(static_cast<double>(*fin - 24000) / 48000, 0.5, 0.002);
}

// A 44100 Hz source on a 48000 Hz output keeps its pitch and level, and a second of output takes
// a second of the source.
TEST(Controles, UnaFuenteDe44100EnUnaSalidaDe48000ConservaSuFrecuencia) {
  Banco b(2, 48000);
  const auto fuente = b.agregar(std::make_unique<FuenteSeno>(1000, 0.5f, 2, 44100));
  const auto tomadas = fuente.tomadas;
  b.llenar(48000);
  const auto t = prueba::tramo(b.salida, 2, 4800, 38400);
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(prueba::frecuencia_dominante(t, 2, c, 48000), 1000.0, 1.0);
    EXPECT_NEAR(prueba::nivel_rms_db(t, 2, c), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.1);
  }
  EXPECT_NEAR(static_cast<double>(tomadas->load()) / 2, 44100.0, 256.0 + 64.0);
}

// Through the rate converter, a pause of seconds: once the converter has given the sound it held,
// the output is exact silence until the resume, nothing is taken from the source, and the source
// then goes on at its own pitch and level, a second of output taking a second of it.
TEST(Controles, UnaPausaLargaTrasElConversorEsSilencioYRetomaConSuFrecuencia) {
  Banco b(2, 48000);
  const auto fuente = b.agregar(std::make_unique<FuenteSeno>(1000, 0.5f, 2, 44100));
  const auto tomadas = fuente.tomadas;
  b.llenar(4800);
  b.r->pausar(true);
  b.llenar(4800);  // the pause is taken; what the converter held comes out
  const std::uint64_t callada = tomadas->load();
  const std::size_t callado = b.muestras();
  b.llenar(3 * 48000, 480);
  EXPECT_EQ(tomadas->load(), callada) << "paused, the source is not pulled";
  for (std::size_t i = callado; i < b.muestras(); ++i)
    ASSERT_EQ(b.salida[i], 0.0f) << "sample " << i << " of " << b.muestras();

  b.r->pausar(false);
  const std::size_t reanudada = b.muestras() / 2;
  b.llenar(48000 + 4800, 480);
  // Heard again within a reading and what the layer holds ahead, as without the converter.
  const auto vuelve = prueba::primer_cuadro_sonoro(b.salida, 2, -60.0, reanudada);
  ASSERT_TRUE(vuelve.has_value());
  EXPECT_LE(*vuelve - reanudada, 441 / 2 + 1 + kCuadrosPorPasada);
  const auto t = prueba::tramo(b.salida, 2, reanudada + 4800, 48000);
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(prueba::frecuencia_dominante(t, 2, c, 48000), 1000.0, 1.0);
    EXPECT_NEAR(prueba::nivel_rms_db(t, 2, c), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.1);
  }
  EXPECT_NEAR(static_cast<double>(tomadas->load() - callada) / 2, 44100.0 * 1.1, 256.0 + 64.0);
}

TEST(Controles, AlLiberarloDejaDeSonarEnElBufferSiguiente) {
  Banco b(2, 44100);
  ASSERT_TRUE(b.r->agregar(std::make_unique<FuenteSeno>(1000, 0.5f, 2, 44100)).ok());
  b.llenar(4410);
  EXPECT_FALSE(prueba::es_silencio(b.salida, -30));
  b.r.reset();
  const std::size_t suelto = b.muestras();
  b.llenar(4410);
  EXPECT_TRUE(prueba::es_silencio(std::span<const float>(b.salida).subspan(suelto), -400));
}

}  // namespace
}  // namespace corvalo
