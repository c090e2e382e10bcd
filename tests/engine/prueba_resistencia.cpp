// A long run of loads, pauses, seeks, volumes, fades, stops and tests across both slots while
// the status and level polls run beside them: nothing crashes, nothing hangs, and at the end
// every thread and every output that the run started is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <random>
#include <set>

#include "ayudas_motor.h"

using namespace corvalo;
using namespace corvalo::prueba;
using namespace std::chrono_literals;

namespace {

// How long the loop runs (wall time); about twice as much audio is played across the slots.
constexpr auto kDuracion = 75s;

// Compares by prefix because the decoding text goes on after its colon, and rfind with position 0
// matches only at the start. A new refusal that a command may rightly give in this loop has to be
// added here, or the run counts it as unexpected.
bool texto_esperado(const std::string& t) {
  static const char* conocidos[] = {
      "No hay un tema cargado",
      "No hay un tema MASTER cargado",
      "El tema MASTER ya terminó",
      "No se pudo decodificar el archivo de audio: ",
      "No se pudo mover la reproducción: la posición está fuera de rango",
  };
  for (const char* c : conocidos)
    if (t.rfind(c, 0) == 0) return true;
  return false;
}

}  // namespace

class Resistencia : public PruebaMotor {};

TEST_F(Resistencia, BucleDeCargasPausasBusquedasYFadesEnAmbosSlotsConLosSondeos) {
  // A second output beside the fixture's own, so that loads can send either slot to either one.
  SumideroPropio& sa = otro_sumidero("float32le", 48000);
  SumideroPropio& sb = s;
  ASSERT_TRUE(sa.ok());
  // The 6 s and 1.5 s files can run out between commands, which brings pauses, seeks and fades
  // onto ended tracks; the last file is there to make decoding fail.
  const std::vector<std::string> archivos = {
      a.seno("largo.flac", 440, 0.3, 60), a.seno("medio.mp3", 660, 0.3, 6),
      a.seno("corto.wav", 880, 0.3, 1.5), a.basura("basura.flac")};
  const std::vector<std::string> sumideros = {sa.id(), sb.id()};
  // Both spellings of each slot must be accepted: no known text speaks of a bad slot name, so
  // refusing one would fail the run.
  const std::vector<std::string> slots = {"master", "cue", "Master", "CUE"};
  // Taken before the poll thread starts, as the level the process has to come back to after the
  // join and the stops.
  const int hilos_inicio = hilos_del_proceso();

  // Shared by both threads, hence atomic. The poll thread holds these by reference, so it must be
  // joined before they go out of scope.
  std::atomic<bool> seguir{true};
  std::atomic<int> sondeos{0}, sondeos_fallidos{0};
  std::thread sondeo([&] {
    while (seguir.load()) {
      for (const char* pedido :
           {R"({"cmd":"audio_estado","args":{"reproductor":"master"}})",
            R"({"cmd":"audio_estado","args":{"reproductor":"cue"}})",
            R"({"cmd":"audio_nivel_master","args":{}})"}) {
        const std::string r = responder_linea(pedido, m.registro);
        // Only an answer whose value is an object passes; an error or a null counts as failed,
        // even while a slot is empty.
        if (r.rfind("{\"ok\":{", 0) != 0) sondeos_fallidos.fetch_add(1);
        sondeos.fetch_add(1);
      }
      std::this_thread::sleep_for(10ms);
    }
  });

  // The fixed seed gives the same sequence of commands and arguments on each run; how far the loop
  // gets along it still depends on timing.
  std::mt19937 azar(20270101);
  auto uno_de = [&](const auto& v) { return v[azar() % v.size()]; };
  auto entre = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(azar); };
  int ordenes = 0, inesperadas = 0;
  std::set<std::string> errores;
  const auto fin = std::chrono::steady_clock::now() + kDuracion;
  while (std::chrono::steady_clock::now() < fin) {
    // The limits below are cumulative, so each branch's share is the gap to the one before: 25 in
    // 100 are loads, 15 pauses, 3 tone tests. A draw of 86 passes the limit of 85 and starts a
    // tone test.
    const int tirada = static_cast<int>(azar() % 100);
    std::string comando;
    json args;
    if (tirada < 25) {
      comando = "audio_cargar_reproducir";
      args = {{"reproductor", uno_de(slots)},
              {"ruta", uno_de(archivos)},
              {"dispositivoId", uno_de(sumideros)},
              {"volumen", entre(-0.5, 1.5)}};
    } else if (tirada < 40) {
      comando = "audio_play_pause";
      args = {{"reproductor", uno_de(slots)}};
    } else if (tirada < 55) {
      comando = "audio_seek";
      // One seek in twenty asks for a position far beyond any file. The others, from -5 to 70,
      // overrun both ends of even the 60 s file. This name hides the fixture's sink inside the
      // branch.
      const double s = (azar() % 20 == 0) ? 1e300 : entre(-5, 70);
      args = {{"reproductor", uno_de(slots)}, {"segundos", s}};
    } else if (tirada < 65) {
      comando = "audio_volumen";
      args = {{"reproductor", uno_de(slots)}, {"volumen", entre(-0.5, 1.5)}};
    } else if (tirada < 75) {
      comando = "audio_fade_out_master";
      args = {{"segundos", entre(0, 3)}};
    } else if (tirada < 85) {
      comando = "audio_detener";
      args = {{"reproductor", uno_de(slots)}};
    } else if (tirada < 88) {
      comando = "probar_salida_audio";
      args = {{"dispositivoId", uno_de(sumideros)}, {"frecuencia", 1000}};
    } else if (tirada < 90) {
      comando = "probar_archivo_audio";
      // The 1.5 s file, so that a test started by the last commands is over well within the 15 s
      // wait for threads.
      args = {{"dispositivoId", uno_de(sumideros)}, {"ruta", archivos[2]}};
    } else {
      comando = "audio_estado";
      args = {{"reproductor", uno_de(slots)}};
    }
    const json r = m.pedir(comando, args);
    ++ordenes;
    if (r.contains("err")) {
      const std::string t = r["err"].is_string() ? r["err"].get<std::string>() : r.dump();
      if (!texto_esperado(t)) {
        ++inesperadas;
        // The set keeps one copy of each distinct text, so a repeated refusal is reported once
        // while the counter holds the total.
        errores.insert(comando + ": " + t);
      }
    }
    // Waits 20 to 249 ms, so that commands land at varying points of the playback, the fades and
    // the polls.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + azar() % 230));
  }
  seguir.store(false);
  sondeo.join();

  EXPECT_EQ(inesperadas, 0);
  for (const auto& e : errores) ADD_FAILURE() << e;
  EXPECT_EQ(sondeos_fallidos.load(), 0);
  // Each round makes three polls and then sleeps 10 ms, so 75 s leaves room for thousands; a count
  // under 1000 means that the polls were held up.
  EXPECT_GT(sondeos.load(), 1000);
  EXPECT_FALSE(m.estado->master->roto());
  EXPECT_FALSE(m.estado->cue->roto());

  // Stopping both slots releases their outputs; the fades and tests end on their own.
  EXPECT_EQ(m.ok("audio_detener", {{"reproductor", "master"}}), nullptr);
  EXPECT_EQ(m.ok("audio_detener", {{"reproductor", "cue"}}), nullptr);
  // Waits instead of checking once, because a fade of up to 3 s or an output test may still be
  // running.
  EXPECT_TRUE(esperar_que([&] { return hilos_del_proceso() <= hilos_inicio; }, 15s))
      << hilos_del_proceso() << " threads, " << hilos_inicio << " at the start";
  EXPECT_TRUE(esperar_que(
      [&] { return flujos_en_sumidero(sa.nombre()) == 0 && flujos_en_sumidero(sb.nombre()) == 0; },
      5s));
  std::cout << "[ medida ] " << ordenes << " commands, " << sondeos.load() << " polls\n";
}
