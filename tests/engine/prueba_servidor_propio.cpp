// The engine's commands against a sound server of the test's own: one that stops answering, one
// that a flood of output tests would fill, and one that loses the slots' outputs (a sink removed,
// the server killed). The fixture's shared server is never touched.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ayudas_motor.h"
#include "grabacion.h"
#include "servidor_propio.h"
#include "sumidero_propio.h"

using namespace corvalo;
using namespace corvalo::prueba;
using namespace std::chrono_literals;

namespace {

const std::string kIdS16 = std::string("pulse:") + kSumideroS16;
const std::string kIdF32 = std::string("pulse:") + kSumideroF32;


// A server of the test's own (declared first: the dispatcher's outputs go before it), the
// dispatcher with its audio state, and a folder of files encoded for the test.
class ConServidorPropio : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(servidor.ok()) << "the test's own server did not start"; }

  ServidorPropio servidor;
  Motor m;
  Archivos a;
};
class ServidorSuspendido : public ConServidorPropio {};
class AvalanchaDePruebas : public ConServidorPropio {};

enum class Perdida { sumidero_quitado, servidor_muerto };
class SalidaPerdida : public ConServidorPropio, public ::testing::WithParamInterface<Perdida> {};

}  // namespace

// A server that stops answering holds no command longer than 2 s in all (the window runs
// commands on its main thread: the page is frozen meanwhile), and each answers its own text.
TEST_F(ServidorSuspendido, CadaComandoEsperaDosSegundosEnTotalYContestaSuTexto) {
  const std::string tema = a.seno("tema.wav", 440, 0.3, 20);
  const std::string otro = a.seno("otro.flac", 660, 0.3, 20);
  ASSERT_TRUE(m.cargar("cue", tema, kIdS16).contains("ok"));

  servidor.suspender();
  const std::string sin_respuesta = "el servidor de sonido no respondió";
  struct Caso {
    std::string comando;
    json args;
    std::string error;
  } casos[] = {
      {"obtener_dispositivos_audio", json::object(),
       "No se pudieron enumerar las salidas de audio: " + sin_respuesta},
      {"audio_cargar_reproducir",
       {{"reproductor", "master"}, {"ruta", otro}, {"dispositivoId", kIdF32}, {"volumen", 1}},
       "No se pudieron enumerar las salidas: " + sin_respuesta},
      {"audio_cargar_reproducir",
       {{"reproductor", "cue"}, {"ruta", otro}, {"dispositivoId", kIdS16}, {"volumen", 1}},
       "No se pudieron enumerar las salidas: " + sin_respuesta},
      {"probar_archivo_audio", {{"dispositivoId", kIdS16}, {"ruta", otro}},
       "No se pudieron enumerar las salidas: " + sin_respuesta},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.comando + " " + c.args.dump());
    const auto t = Reloj::now();
    EXPECT_EQ(m.err(c.comando, c.args), c.error);
    const double tardo = segundos_desde(t);
    EXPECT_GE(tardo, 1.9);
    EXPECT_LT(tardo, 3.0);
  }
  // The failed load left CUE as it was.
  EXPECT_EQ(m.estado_de("cue")["ruta"], tema);
  EXPECT_FALSE(m.estado_de("master")["cargado"].get<bool>());

  // Once the server answers again, so do the commands.
  servidor.reanudar();
  const json lista = m.ok("obtener_dispositivos_audio");
  ASSERT_TRUE(lista.is_array());
  EXPECT_EQ(lista.size(), 3u);
  EXPECT_TRUE(m.cargar("master", otro, kIdF32).contains("ok"));
}

// Tone and file tests each hold a connection to the server while they play. A flood of them is
// refused beyond a bound, so that the server's connections (64 on PulseAudio) stay free for the
// loads, and no test ever makes a MASTER or CUE load fail.
TEST_F(AvalanchaDePruebas, LasQueSobranSeRechazanYMasterYCueCarganIgual) {
  const std::string largo = a.seno("largo.flac", 440, 0.3, 30);
  const std::string master = a.seno("master.wav", 660, 0.3, 30);
  const std::string cue = a.seno("cue.flac", 1000, 0.3, 30);
  // ThreadSanitizer starts a helper thread of its own with the process's first thread: one is
  // started and ended first, so that the count below already holds it.
  std::thread([] {}).join();
  const int hilos = hilos_del_proceso();
  const std::string iniciada_archivo = "Reproducción nativa iniciada";
  const std::string iniciada_tono = "Prueba de audio iniciada";
  const std::string rechazo_archivo =
      "No se pudo iniciar la prueba del archivo: ya hay 8 pruebas en curso";
  const std::string rechazo_tono = "No se pudo iniciar la prueba de audio: ya hay 8 pruebas en curso";

  // Counts the answers of `n` requests; any answer other than the two expected fails.
  auto avalancha = [&](int n, const std::string& comando, const json& args,
                       const std::string& iniciada, const std::string& rechazo) {
    std::pair<int, int> cuenta{0, 0};  // started, refused
    for (int i = 0; i < n; ++i) {
      const json r = m.pedir(comando, args);
      if (r.value("ok", json()) == iniciada)
        ++cuenta.first;
      else if (r.value("err", json()) == rechazo)
        ++cuenta.second;
      else
        ADD_FAILURE() << comando << " -> " << r.dump();
    }
    return cuenta;
  };

  // File tests last ten seconds: the first ones fill the bound, the rest are refused, and so
  // are tone tests while they play.
  const auto archivos = avalancha(100, "probar_archivo_audio",
                                  {{"dispositivoId", kIdF32}, {"ruta", largo}}, iniciada_archivo,
                                  rechazo_archivo);
  const auto tonos = avalancha(100, "probar_salida_audio",
                               {{"dispositivoId", kIdS16}, {"frecuencia", 880}}, iniciada_tono,
                               rechazo_tono);
  EXPECT_GE(archivos.first, 1);
  EXPECT_LE(archivos.first + tonos.first, 8);
  EXPECT_GE(archivos.second, 92);
  EXPECT_GE(tonos.second, 92);

  // Meanwhile both slots load and play.
  const json rm = m.cargar("master", master, kIdS16);
  const json rc = m.cargar("cue", cue, kIdF32);
  EXPECT_TRUE(rm.contains("ok")) << rm.dump();
  EXPECT_TRUE(rc.contains("ok")) << rc.dump();
  EXPECT_TRUE(m.estado_de("master")["reproduciendo"].get<bool>());
  EXPECT_TRUE(m.estado_de("cue")["reproduciendo"].get<bool>());
  // At most eight tests and the two slots hold streams on the server; each test holds two
  // threads (its own and its stream's) and a file test a third (its file's work-ahead reader),
  // each slot two (its stream's and its file's reader).
  EXPECT_LE(flujos_en_sumidero(kSumideroF32) + flujos_en_sumidero(kSumideroS16), 8 + 2);
  EXPECT_LE(hilos_del_proceso(), hilos + 3 * 8 + 2 * 2);

  // When they have played, the bound is free again: a flood of tone tests alone starts some
  // and refuses the rest, and never holds more than its bound in threads.
  ASSERT_TRUE(esperar_que([&] { return flujos_en_sumidero(kSumideroF32) <= 1; }, 30s));
  ASSERT_TRUE(esperar_que([&] { return hilos_del_proceso() <= hilos + 2 * 2; }, 10s));
  const auto solos = avalancha(200, "probar_salida_audio",
                               {{"dispositivoId", kIdF32}, {"frecuencia", 440}}, iniciada_tono,
                               rechazo_tono);
  EXPECT_GE(solos.first, 1);
  EXPECT_GE(solos.second, 1);
  EXPECT_LE(hilos_del_proceso(), hilos + 2 * 8 + 2 * 2);
  EXPECT_TRUE(esperar_que([&] { return hilos_del_proceso() <= hilos + 2 * 2; }, 10s));
  EXPECT_EQ(m.estado_de("cue")["ruta"], cue);
  EXPECT_TRUE(m.estado_de("cue")["reproduciendo"].get<bool>());
}

// When the output dies under the playing slots, both tracks end as at their natural end, a
// running MASTER fade ends with them, standard error names each lost output, and the next load on
// the missing device fails with its ordinary text.
TEST_P(SalidaPerdida, LosSlotsTerminanElFadeTerminaYErrorEstandarNombraLaSalida) {
  SumideroPropio sm, sc;
  ASSERT_TRUE(sm.ok() && sc.ok());
  const std::string tema = a.seno("tema.flac", 440, 0.3, 60);
  ASSERT_TRUE(m.cargar("master", tema, sm.id()).contains("ok"));
  ASSERT_TRUE(m.cargar("cue", tema, sc.id()).contains("ok"));
  const auto posicion = [&](const char* r) { return m.estado_de(r)["posicion"].get<double>(); };
  ASSERT_TRUE(esperar_que([&] { return posicion("master") > 0.2 && posicion("cue") > 0.2; }, 10s));

  ErrorEstandar err;
  // A fade that would run for ten seconds; its thread holds the MASTER slot while it runs.
  ASSERT_EQ(m.estado->master.use_count(), 1);
  EXPECT_EQ(m.ok("audio_fade_out_master", {{"segundos", 10}}), nullptr);
  ASSERT_TRUE(esperar_que([&] { return m.estado->master.use_count() == 2; }, 2s));

  if (GetParam() == Perdida::sumidero_quitado) {
    sm.quitar();
    sc.quitar();
  } else {
    servidor.matar();
  }
  for (const char* r : {"master", "cue"}) {
    EXPECT_TRUE(m.esperar_finalizado(r, 5s)) << r << " " << m.estado_de(r).dump();
    const json e = m.estado_de(r);
    EXPECT_TRUE(e["cargado"].get<bool>()) << r;
    EXPECT_FALSE(e["reproduciendo"].get<bool>()) << r;
    EXPECT_TRUE(e["finalizado"].get<bool>()) << r;
    EXPECT_TRUE(e["salida_perdida"].get<bool>()) << r;
  }
  // The fade ends at its next step (0.2 s apart), long before its ten seconds.
  EXPECT_TRUE(esperar_que([&] { return m.estado->master.use_count() == 1; }, 3s));
  EXPECT_EQ(m.err("audio_fade_out_master", {{"segundos", 2}}), "El tema MASTER ya terminó");
  EXPECT_EQ(m.ok("audio_seek", {{"reproductor", "cue"}, {"segundos", 5}}), nullptr)
      << "an ended track: nothing moves";

  EXPECT_TRUE(err.esperar("Se perdió la salida de audio de MASTER (" + sm.id() + "): ", 2s))
      << err.texto();
  EXPECT_TRUE(err.esperar("Se perdió la salida de audio de CUE (" + sc.id() + "): ", 2s))
      << err.texto();

  // The next load on the missing device fails as for any device that is not there; the slot
  // stays as it was.
  const std::string fallo = m.err("audio_cargar_reproducir", {{"reproductor", "master"},
                                                              {"ruta", tema},
                                                              {"dispositivoId", sm.id()},
                                                              {"volumen", 1.0}});
  if (GetParam() == Perdida::sumidero_quitado)
    EXPECT_EQ(fallo, "No se encontró el dispositivo de salida: " + sm.id());
  else
    EXPECT_EQ(fallo.rfind("No se pudieron enumerar las salidas: ", 0), 0u) << fallo;
  EXPECT_EQ(m.estado_de("master")["dispositivo_id"], sm.id());
  for (const char* r : {"master", "cue"}) EXPECT_EQ(m.ok("audio_detener", {{"reproductor", r}}), nullptr);
}

INSTANTIATE_TEST_SUITE_P(ServidorPropio, SalidaPerdida,
                         ::testing::Values(Perdida::sumidero_quitado, Perdida::servidor_muerto),
                         [](const auto& i) {
                           return i.param == Perdida::sumidero_quitado ? "SumideroQuitado"
                                                                       : "ServidorMuerto";
                         });
