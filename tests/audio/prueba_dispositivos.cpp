// The device list, the devices' formats and opening outputs, against the test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "commands/dispositivos.h"
#include "grabacion.h"
#include "platform/audio/salida_audio.h"
#include "sumidero_propio.h"

namespace corvalo {
namespace {

// Matches the bare sink name, not the id, which carries the "pulse:" prefix. A listing that fails
// and a sink that is not there both give nullopt, so callers assert on the result before they
// dereference it. The device comes back as a copy and outlives the list it was found in.
std::optional<DispositivoSalida> buscar(const std::string& sumidero) {
  auto l = listar_dispositivos_salida();
  if (!l) return std::nullopt;
  for (auto& d : l.valor())
    if (d.sumidero == sumidero) return d;
  return std::nullopt;
}

TEST(Dispositivos, ListaLosSumiderosDelServidorEnSuOrdenConElPredeterminadoMarcado) {
  auto r = obtener_dispositivos_audio();
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& l = r.valor();
  // An ASSERT, not an EXPECT: l[0] to l[2] are indexed below and a shorter list would be read past
  // its end.
  ASSERT_GE(l.size(), 3u);
  // The fixture's three sinks are the server's first; other tests may add sinks of their own.
  EXPECT_EQ(l[0].id, "pulse:corvalo_prueba_s16");
  EXPECT_EQ(l[0].nombre, "Prueba S16 44100 Hz");
  EXPECT_TRUE(l[0].predeterminado);
  EXPECT_EQ(l[1].id, "pulse:corvalo_prueba_f32");
  EXPECT_EQ(l[1].nombre, "Prueba F32 48000 Hz");
  EXPECT_FALSE(l[1].predeterminado);
  EXPECT_EQ(l[2].id, "pulse:corvalo_prueba_s24");
  EXPECT_EQ(l[2].nombre, "Prueba S24 48000 Hz");
  EXPECT_EQ(std::count_if(l.begin(), l.end(), [](auto& d) { return d.predeterminado; }), 1);
  // Monitor sources are never listed.
  for (const auto& d : l) EXPECT_EQ(d.id.find(".monitor"), std::string::npos) << d.id;

  // The order has to repeat from one listing to the next. Just the first three are compared, as
  // the rest of the list may change between the two calls.
  auto otra = obtener_dispositivos_audio();
  ASSERT_TRUE(otra.ok());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(otra.valor()[i].id, l[i].id);
}

TEST(Dispositivos, UnSumideroNuevoApareceConSuIdYSinCambiarLosDemas) {
  prueba::SumideroPropio propio("float32le", 48000, 2);
  ASSERT_TRUE(propio.ok());
  auto r = obtener_dispositivos_audio();
  ASSERT_TRUE(r.ok()) << r.error();
  auto it = std::find_if(r.valor().begin(), r.valor().end(),
                         [&](auto& d) { return d.id == propio.id(); });
  ASSERT_NE(it, r.valor().end());
  EXPECT_FALSE(it->predeterminado);
  EXPECT_EQ(r.valor()[0].id, "pulse:corvalo_prueba_s16");
  // propio.id() is used again after the removal, so the id has to stay readable once the sink is
  // gone.
  propio.quitar();
  auto despues = obtener_dispositivos_audio();
  ASSERT_TRUE(despues.ok());
  EXPECT_TRUE(std::none_of(despues.valor().begin(), despues.valor().end(),
                           [&](auto& d) { return d.id == propio.id(); }));
}

TEST(Dispositivos, ElPredeterminadoEsElSumideroPorDefectoDelServidor) {
  auto id = id_dispositivo_predeterminado();
  ASSERT_TRUE(id.ok()) << id.error();
  // Two layers to check: ok() says the query worked, has_value() says there is a default at all.
  // Both must hold before the double dereference below.
  ASSERT_TRUE(id.valor().has_value());
  EXPECT_EQ(*id.valor(), "pulse:corvalo_prueba_s16");
}

TEST(Dispositivos, ElFormatoPredeterminadoEsElDelSumidero) {
  struct Caso {
    const char* sumidero;
    std::uint32_t frecuencia;
    FormatoMuestra formato;
    const char* nombre;
  };
  for (const Caso& c : {Caso{"corvalo_prueba_s16", 44100, FormatoMuestra::s16, "s16le"},
                        Caso{"corvalo_prueba_f32", 48000, FormatoMuestra::f32, "float32le"},
                        Caso{"corvalo_prueba_s24", 48000, FormatoMuestra::no_soportado, "s24le"}}) {
    auto d = buscar(c.sumidero);
    ASSERT_TRUE(d) << c.sumidero;
    auto f = formato_predeterminado(*d);
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(f.valor().canales, 2) << c.sumidero;
    EXPECT_EQ(f.valor().frecuencia, c.frecuencia) << c.sumidero;
    EXPECT_EQ(f.valor().formato, c.formato) << c.sumidero;
    EXPECT_EQ(f.valor().nombre_formato, c.nombre) << c.sumidero;
  }
  // Mono at 96000 Hz differs from the three fixed sinks in both channels and rate, so values
  // merely assumed would show. Here the format is read straight from the listed device, without
  // formato_predeterminado.
  prueba::SumideroPropio s32("s32le", 96000, 1);
  ASSERT_TRUE(s32.ok());
  auto d = buscar(s32.nombre());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->formato.formato, FormatoMuestra::s32);
  EXPECT_EQ(d->formato.canales, 1);
  EXPECT_EQ(d->formato.frecuencia, 96000u);
}

TEST(Salida, AbreEnElFormatoPedidoOEnOtroDelDispositivo) {
  auto d = buscar("corvalo_prueba_s24");
  ASSERT_TRUE(d);
  // The format asked for here is the sink's own, whose sample format is no_soportado; opening must
  // still succeed and keep its rate and channels.
  auto s = SalidaAudio::abrir(*d, formato_predeterminado(*d).valor());
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s.valor()->configuracion().frecuencia, 48000u);
  EXPECT_EQ(s.valor()->configuracion().canales, 2);
  EXPECT_TRUE(s.valor()->activa());

  // A format the server refuses falls back to the device's own.
  ConfiguracionSalida malo;
  // Zero channels make the request invalid, and 44100 differs from the sink's 48000, so the checks
  // below show that both values were replaced by the device's.
  malo.canales = 0;
  malo.frecuencia = 44100;
  auto otra = SalidaAudio::abrir(*d, malo);
  ASSERT_TRUE(otra.ok()) << otra.error();
  EXPECT_EQ(otra.valor()->configuracion().canales, 2);
  EXPECT_EQ(otra.valor()->configuracion().frecuencia, 48000u);
}

TEST(Salida, UnDispositivoQueYaNoEstaFallaConElTextoDelServidor) {
  // Built by hand, because a listing cannot give a device that does not exist. The format itself
  // is valid, which leaves the name as the reason for the refusal.
  DispositivoSalida d;
  d.id = "pulse:no_existe";
  d.sumidero = "no_existe";
  d.formato = ConfiguracionSalida{2, 48000, FormatoMuestra::f32, "float32le"};
  auto s = SalidaAudio::abrir(d, d.formato);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "No such entity");
  auto crudo = FlujoCrudo::construir(d, 2, 48000, RellenoF32([](std::span<float>) {}), {});
  ASSERT_FALSE(crudo.ok());
  EXPECT_EQ(crudo.error(), "No such entity");
  auto sin_funcion = FlujoCrudo::construir(d, 2, 48000, RellenoS16(), {});
  EXPECT_FALSE(sin_funcion.ok());
}

// The raw stream plays each of its sample formats at the tone's frequency and level.
TEST(FlujoCrudo, CadaFormatoSuenaEnElMonitor) {
  // The sink stays s16le in all three rounds, so the float and 32-bit streams are converted on
  // their way to it. Rate and channels match the stream's.
  prueba::SumideroPropio sumidero("s16le", 48000, 2);
  ASSERT_TRUE(sumidero.ok());
  auto d = buscar(sumidero.nombre());
  ASSERT_TRUE(d);
  for (int formato = 0; formato < 3; ++formato) {
    SCOPED_TRACE(formato);
    struct Tono {
      // The step is 2π · 1000 / 48000, about 0.131 radians, so a cycle takes 48 frames.
      float fase = 0, paso = 2 * 3.14159265f * 1000.0f / 48000.0f;
      float siguiente() {
        const float v = std::sin(fase) * 0.25f;
        fase += paso;
        // Subtracting a whole turn keeps the wave continuous across buffers and the phase small,
        // where a float still resolves the step well.
        if (fase >= 6.2831855f) fase -= 6.2831855f;
        return v;
      }
    };
    // Shared, so that copies of the filler's lambda advance one and the same phase and the tone
    // lives as long as any of them. Each round starts a new one at phase zero.
    auto tono = std::make_shared<Tono>();
    RellenoMuestras relleno;
    // Stereo: one value per frame; a last half frame still gets its value.
    if (formato == 0)
      relleno = RellenoF32([tono](std::span<float> b) {
        for (std::size_t i = 0; i < b.size(); i += 2) {
          const float v = tono->siguiente();
          b[i] = v;
          if (i + 1 < b.size()) b[i + 1] = v;
        }
      });
    else if (formato == 1)
      relleno = RellenoS32([tono](std::span<std::int32_t> b) {
        for (std::size_t i = 0; i < b.size(); i += 2) {
          // The 0.25 amplitude keeps the product near 2^29 at most. A full-scale 1.0 would give
          // 2^31, which does not fit in an int32_t.
          const auto v = static_cast<std::int32_t>(tono->siguiente() * 2147483648.0f);
          b[i] = v;
          if (i + 1 < b.size()) b[i + 1] = v;
        }
      });
    else
      relleno = RellenoS16([tono](std::span<std::int16_t> b) {
        for (std::size_t i = 0; i < b.size(); i += 2) {
          const auto v = static_cast<std::int16_t>(tono->siguiente() * 32767.0f);
          b[i] = v;
          if (i + 1 < b.size()) b[i + 1] = v;
        }
      });
    // Captured by reference in the error callback, so it is declared before the stream and
    // outlives it; atomic because the callback may run on another thread.
    std::atomic<int> errores{0};
    auto f = FlujoCrudo::construir(*d, 2, 48000, std::move(relleno),
                                   [&](const std::string&) { ++errores; });
    ASSERT_TRUE(f.ok()) << f.error();
    // Recording begins before the stream starts, so the capture can open with silence; the
    // measured stretch skips it.
    auto g = prueba::Grabacion::iniciar(sumidero.nombre(), 48000);
    ASSERT_TRUE(g);
    ASSERT_TRUE(f.valor()->iniciar().ok());
    ASSERT_TRUE(g->esperar_cuadros(48000 * 8 / 10, std::chrono::seconds(10)));
    auto m = g->detener();
    f.valor().reset();
    // Skips 14400 frames (0.3 s) of start-up and takes 19200, ending at frame 33600, inside the
    // 38400 waited for above.
    const auto t = prueba::tramo(m, 2, 48000 * 3 / 10, 48000 * 4 / 10);
    ASSERT_EQ(t.size(), 48000u * 4 / 10 * 2);
    EXPECT_NEAR(prueba::frecuencia_dominante(t, 2, 0, 48000), 1000.0, 2.0);
    // A sine of peak 0.25 has an RMS of 0.25/√2, about -15.05 dB.
    EXPECT_NEAR(prueba::nivel_rms_db(t, 2), 20 * std::log10(0.25 / std::sqrt(2.0)), 0.5);
    EXPECT_EQ(errores.load(), 0);
  }
}

TEST(FlujoCrudo, NoSuenaHastaQueSeInicia) {
  prueba::SumideroPropio sumidero("float32le", 48000, 2);
  ASSERT_TRUE(sumidero.ok());
  auto d = buscar(sumidero.nombre());
  ASSERT_TRUE(d);
  // A constant 0.5, about -6 dB, stands far above both thresholds used below, so a filler heard
  // too early cannot pass for silence.
  auto f = FlujoCrudo::construir(*d, 2, 48000, RellenoF32([](std::span<float> b) {
                                   std::fill(b.begin(), b.end(), 0.5f);
                                 }),
                                 {});
  ASSERT_TRUE(f.ok()) << f.error();
  auto g = prueba::Grabacion::iniciar(sumidero.nombre(), 48000);
  ASSERT_TRUE(g);
  ASSERT_TRUE(g->esperar_cuadros(19200, std::chrono::seconds(10)));
  EXPECT_TRUE(prueba::es_silencio(g->muestras(), -80));
  // Released: the sound stops at once.
  ASSERT_TRUE(f.valor()->iniciar().ok());
  ASSERT_TRUE(prueba::esperar_que([&] { return !prueba::es_silencio(g->muestras(), -20); },
                                  std::chrono::seconds(10)));
  f.valor().reset();
  // Read after the release, so it marks where in the recording the stream was already let go.
  const std::size_t al_soltar = g->cuadros();
  // 19200 more frames leave at least 14400 to examine past the 4800-frame margin.
  ASSERT_TRUE(g->esperar_cuadros(al_soltar + 19200, std::chrono::seconds(10)));
  auto m = g->detener();
  // Guards the last check: a recording that never caught the sound would pass it too.
  EXPECT_FALSE(prueba::es_silencio(m, -20));
  // 100 ms after the release, nothing more.
  EXPECT_TRUE(prueba::es_silencio(prueba::tramo(m, 2, al_soltar + 4800, 48000), -80));
}

}  // namespace
}  // namespace corvalo
