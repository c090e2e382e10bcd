// The engine's commands through the dispatcher, against the test server: what each slot plays is
// recorded from its sink's monitor and measured.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>

#include "ayudas_motor.h"
#include "grabacion.h"
#include "platform/audio/mezclador.h"
#include "platform/audio/reproductor.h"
#include "platform/audio/salida_audio.h"
#include "sumidero_propio.h"

using namespace corvalo;
using namespace corvalo::prueba;
using namespace std::chrono_literals;

namespace {

double nivel_1k(std::span<const float> m) { return nivel_frecuencia_db(m, 2, 0, 48000, 1000.0); }

// One fixture for every engine test (ayudas_motor.h); a suite per area of the engine.
class Carga : public PruebaMotor {};
class Transporte : public PruebaMotor {};
class Fade : public PruebaMotor {};
class PruebaSalida : public PruebaMotor {};
class PruebaArchivo : public PruebaMotor {};
class Latencia : public PruebaMotor {};
class CerrojoRoto : public PruebaMotor {};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Load and play

TEST_F(Carga, CadaFallaEnSuOrdenYElSlotQuedaComoEstaba) {
  const std::string tema = a.seno("tema.flac", 440, 0.3, 30);
  const std::string otro = a.seno("otro.wav", 660, 0.3, 5);
  const std::string basura = a.basura("basura.mp3");
  ASSERT_EQ(m.cargar("cue", tema, s.id(), 0.7f)["ok"], 30.0);
  const json antes = m.estado_de("cue");

  const std::string carpeta = a.dir().string();
  struct Caso {
    std::string reproductor, ruta, id, mensaje;
  } casos[] = {
      {"cue", "/no/existe.mp3", "pulse:no_existe", "El archivo no existe: /no/existe.mp3"},
      {"cue", otro, "pulse:no_existe", "No se encontró el dispositivo de salida: pulse:no_existe"},
      {"cue", otro, "sin-id-0", "No se encontró el dispositivo de salida: sin-id-0"},
      {"cue", otro, s.id() + " ", "No se encontró el dispositivo de salida: " + s.id() + " "},
      {"cue", otro, "PULSE:" + s.nombre(), "No se encontró el dispositivo de salida: PULSE:" + s.nombre()},
      {"cue", carpeta, "pulse:no_existe", "No se encontró el dispositivo de salida: pulse:no_existe"},
      {"cue", carpeta, s.id(), std::string("No se pudo abrir el archivo de audio: ") + std::strerror(EISDIR)},
      {"cue", basura, s.id(), "No se pudo decodificar el archivo de audio: "},
      {"monitor", basura, s.id(), "No se pudo decodificar el archivo de audio: "},
      {"monitor", otro, s.id(), "Reproductor desconocido: monitor"},
      {" cue", otro, s.id(), "Reproductor desconocido:  cue"},
      {"", otro, s.id(), "Reproductor desconocido: "},
  };
  for (const Caso& c : casos) {
    const json r = m.cargar(c.reproductor, c.ruta, c.id);
    ASSERT_TRUE(r.contains("err")) << r.dump();
    const std::string texto = r["err"];
    if (c.mensaje.back() == ' ' && c.mensaje.find("decodificar") != std::string::npos) {
      EXPECT_EQ(texto.rfind(c.mensaje, 0), 0u) << texto;
      EXPECT_GT(texto.size(), c.mensaje.size()) << "the decoder's own text follows";
    } else {
      EXPECT_EQ(texto, c.mensaje);
    }
  }
  // A missing argument is refused by the shell and loads nothing.
  const json sin_volumen = m.pedir("audio_cargar_reproducir",
                                   {{"reproductor", "master"}, {"ruta", otro}, {"dispositivoId", s.id()}});
  EXPECT_TRUE(sin_volumen.contains("err"));

  // Nothing touched either slot: CUE goes on playing its track, MASTER stays empty, and every
  // output that the failed loads opened is closed again.
  const json despues = m.estado_de("cue");
  EXPECT_EQ(despues["ruta"], antes["ruta"]);
  EXPECT_EQ(despues["dispositivo_id"], antes["dispositivo_id"]);
  EXPECT_TRUE(despues["reproduciendo"].get<bool>());
  EXPECT_GE(despues["posicion"].get<double>(), antes["posicion"].get<double>());
  EXPECT_FALSE(m.estado_de("master")["cargado"].get<bool>());
  EXPECT_EQ(m.estado->cue->bloquear()->volumen, 0.7f);
  EXPECT_TRUE(esperar_que([&] { return flujos_en_sumidero(s.nombre()) == 1; }, 3s));
  const auto sonido = grabar(s.nombre(), 400ms);
  EXPECT_NEAR(pico_db(tramo(sonido, 2, 4800, 9600), 2), 20 * std::log10(0.3 * 0.7), 1.0);
}

TEST_F(Carga, VolumenRecortadoEstadoYRecargaDelMismoArchivo) {
  const std::string tema = a.seno("tema.mp3", 440, 0.3, 8);
  const json d = m.cargar("Cue", tema, s.id(), 1.5f);
  ASSERT_TRUE(d.contains("ok")) << d.dump();
  EXPECT_NEAR(d["ok"].get<double>(), 8.0, 0.1);
  EXPECT_EQ(m.estado->cue->bloquear()->volumen, 1.0f);
  const std::string texto = m.linea("audio_estado", {{"reproductor", "cue"}});
  EXPECT_EQ(texto.rfind(R"({"ok":{"cargado":true,"reproduciendo":true,"pausado":false,"finalizado":false,"posicion":)", 0), 0u)
      << texto;
  EXPECT_NE(texto.find(R"(,"ruta":)"), std::string::npos);
  EXPECT_LT(texto.find(R"("duracion":)"), texto.find(R"("ruta":)"));
  EXPECT_LT(texto.find(R"("ruta":)"), texto.find(R"("dispositivo_id":)"));
  json e = m.estado_de("cue");
  EXPECT_EQ(e["ruta"], tema);
  EXPECT_EQ(e["dispositivo_id"], s.id());
  EXPECT_FALSE(e["salida_perdida"].get<bool>());
  EXPECT_EQ(e["duracion"], d["ok"]);
  EXPECT_TRUE(esperar_posicion("cue", 0.4));

  // The same file again restarts it on a new output and player.
  ASSERT_TRUE(m.cargar("CUE", tema, s.id(), -0.2f).contains("ok"));
  EXPECT_EQ(m.estado->cue->bloquear()->volumen, 0.0f);
  EXPECT_LT(m.estado_de("cue")["posicion"].get<double>(), 0.2);
  EXPECT_TRUE(esperar_que([&] { return flujos_en_sumidero(s.nombre()) == 1; }, 3s));
  // At volume 0 nothing is heard; CUE has no meter, so its cells stay 0.
  EXPECT_TRUE(es_silencio(grabar(s.nombre(), 300ms), -70.0));
  EXPECT_EQ(leer_celda(*m.estado->cue->bloquear()->pico_izq), 0.0f);
}

TEST_F(Carga, MasterYCueSuenanALaVezSinTocarseYSoloMasterPasaPorLaCadena) {
  SumideroPropio& sa = otro_sumidero("float32le", 48000);
  SumideroPropio& sb = s;
  ASSERT_TRUE(sa.ok());
  const std::string tema = a.seno("mil.flac", 1000, 0.1, 30);
  ASSERT_TRUE(m.cargar("Master", tema, sa.id()).contains("ok"));
  ASSERT_TRUE(m.cargar("cue", tema, sb.id()).contains("ok"));
  ASSERT_TRUE(esperar_posicion("master", 0.3) && esperar_posicion("cue", 0.3));

  auto ga = Grabacion::iniciar(sa.nombre(), 48000);
  auto gb = Grabacion::iniciar(sb.nombre(), 48000);
  ASSERT_TRUE(ga && gb);
  ASSERT_TRUE(ga->esperar_cuadros(28800, 10s) && gb->esperar_cuadros(28800, 10s));
  const double master_plano = nivel_1k(ga->muestras());
  const double cue_plano = nivel_1k(gb->muestras());
  EXPECT_NEAR(master_plano, -20.0, 1.5);
  EXPECT_NEAR(cue_plano, -20.0, 1.5);
  // Only MASTER is metered ("Master" chose the chain).
  const json nivel = m.ok("audio_nivel_master");
  EXPECT_NEAR(nivel["left"].get<double>(), 0.1, 0.02);
  EXPECT_NEAR(nivel["right"].get<double>(), 0.1, 0.02);

  // The equaliser at +12 dB at 1 kHz is heard on MASTER only.
  ga = Grabacion::iniciar(sa.nombre(), 48000);
  gb = Grabacion::iniciar(sb.nombre(), 48000);
  ASSERT_TRUE(m.ok("audio_configurar_eq", {{"activo", true},
                                           {"modo", 10},
                                           {"preampDb", 0},
                                           {"ganancias", {0, 0, 0, 0, 0, 12, 0, 0, 0, 0}}})
                  .is_null());
  ASSERT_TRUE(ga->esperar_cuadros(57600, 10s) && gb->esperar_cuadros(57600, 10s));
  const auto ma = ga->detener(), mb = gb->detener();
  const auto ultimo = [](const std::vector<float>& v) { return tramo(v, 2, v.size() / 2 - 24000, 24000); };
  // Peaks: a slow build (sanitizers) may let the output run dry for a moment.
  EXPECT_NEAR(pico_db(ultimo(ma), 2), 20 * std::log10(0.1) + 12.0, 1.5);
  EXPECT_NEAR(pico_db(ultimo(mb), 2), 20 * std::log10(0.1), 0.7);

  // Pausing and turning down CUE leave MASTER as it was.
  // Each change is measured on the last half second of 0.7 s of sound recorded after it.
  const auto despues = [](const std::vector<float>& v) { return tramo(v, 2, 9600, 24000); };
  EXPECT_EQ(m.ok("audio_volumen", {{"reproductor", "cue"}, {"volumen", 0.5}}), nullptr);
  EXPECT_NEAR(nivel_1k(despues(grabar(sb.nombre(), 700ms))) - cue_plano, -6.02, 0.7);
  EXPECT_FALSE(m.ok("audio_play_pause", {{"reproductor", "cue"}}).get<bool>());
  ga = Grabacion::iniciar(sa.nombre(), 48000);
  gb = Grabacion::iniciar(sb.nombre(), 48000);
  ASSERT_TRUE(ga && gb);
  ASSERT_TRUE(ga->esperar_cuadros(33600, 10s) && gb->esperar_cuadros(33600, 10s));
  EXPECT_TRUE(es_silencio(despues(gb->detener()), -70.0));
  EXPECT_NEAR(nivel_1k(despues(ga->detener())) - master_plano, 12.0, 1.5);
  EXPECT_TRUE(m.estado_de("master")["reproduciendo"].get<bool>());
  EXPECT_TRUE(m.estado_de("cue")["pausado"].get<bool>());

  // Stopping CUE closes its output and leaves MASTER playing and metered.
  EXPECT_EQ(m.ok("audio_detener", {{"reproductor", "cue"}}), nullptr);
  EXPECT_TRUE(esperar_que([&] { return flujos_en_sumidero(sb.nombre()) == 0; }, 3s));
  EXPECT_EQ(flujos_en_sumidero(sa.nombre()), 1);
  (void)m.ok("audio_nivel_master");
  EXPECT_TRUE(esperar_que([&] { return m.ok("audio_nivel_master")["left"].get<double>() > 0.3; }, 5s));
}

// ---------------------------------------------------------------------------------------------
// Transport and status

TEST_F(Transporte, UnTemaCortoTerminaEnFinalizadoYLuegoNadaSeMueve) {
  const std::string corto = a.seno("corto.ogg", 440, 0.3, 1.5);
  ASSERT_TRUE(m.cargar("master", corto, s.id()).contains("ok"));
  ASSERT_TRUE(m.esperar_finalizado("master", 6s));
  json e = m.estado_de("master");
  EXPECT_TRUE(e["cargado"].get<bool>());
  EXPECT_FALSE(e["reproduciendo"].get<bool>());
  EXPECT_EQ(m.err("audio_fade_out_master", {{"segundos", 3}}), "El tema MASTER ya terminó");
  EXPECT_EQ(m.ok("audio_seek", {{"reproductor", "master"}, {"segundos", 0.5}}), nullptr);
  EXPECT_TRUE(m.estado_de("master")["finalizado"].get<bool>());
  // The flag flips on an ended track, but nothing sounds.
  EXPECT_FALSE(m.ok("audio_play_pause", {{"reproductor", "master"}}).get<bool>());
  e = m.estado_de("master");
  EXPECT_TRUE(e["pausado"].get<bool>());
  EXPECT_TRUE(e["finalizado"].get<bool>());
  EXPECT_TRUE(m.ok("audio_play_pause", {{"reproductor", "master"}}).get<bool>());

  EXPECT_EQ(m.ok("audio_detener", {{"reproductor", "MASTER"}}), nullptr);
  EXPECT_EQ(m.linea("audio_estado", {{"reproductor", "master"}}),
            R"({"ok":{"cargado":false,"reproduciendo":false,"pausado":false,"finalizado":false,"posicion":0.0,"duracion":0.0,"ruta":null,"dispositivo_id":null,"salida_perdida":false}})");
  EXPECT_EQ(m.err("audio_play_pause", {{"reproductor", "master"}}), "No hay un tema cargado");
  EXPECT_EQ(m.err("audio_seek", {{"reproductor", "master"}, {"segundos", 1}}), "No hay un tema cargado");
  EXPECT_EQ(m.err("audio_fade_out_master", {{"segundos", 3}}), "No hay un tema MASTER cargado");
  EXPECT_EQ(m.ok("audio_detener", {{"reproductor", "master"}}), nullptr);
  EXPECT_EQ(m.ok("audio_volumen", {{"reproductor", "master"}, {"volumen", 2}}), nullptr);
  EXPECT_EQ(m.estado->master->bloquear()->volumen, 1.0f);
  EXPECT_FALSE(m.estado_de("master")["cargado"].get<bool>());
  EXPECT_EQ(m.err("audio_estado", {{"reproductor", "monitor"}}), "Reproductor desconocido: monitor");
}

TEST_F(Transporte, SeekMueveLaPosicionYElSonidoEnMasterYCue) {
  // 440 Hz for the first 30 s, 1000 Hz after.
  const std::string tema =
      a.expresion("dos_tonos.flac", "0.3*if(lt(t,30),sin(2*PI*440*t),sin(2*PI*1000*t))", 60);
  for (const char* nombre : {"master", "cue"}) {
    SCOPED_TRACE(nombre);
    ASSERT_TRUE(m.cargar(nombre, tema, s.id()).contains("ok"));
    const json r = {{"reproductor", nombre}};
    EXPECT_FALSE(m.ok("audio_play_pause", r).get<bool>());
    json pedido = r;
    pedido["segundos"] = 40;  // an integer is a number too
    EXPECT_EQ(m.ok("audio_seek", pedido), nullptr);
    json e = m.estado_de(nombre);
    EXPECT_EQ(e["posicion"].get<double>(), 40.0);
    EXPECT_TRUE(e["pausado"].get<bool>());  // a seek while paused stays paused
    (void)grabar(s.nombre(), 200ms);       // the sink goes on; the paused slot does not
    EXPECT_EQ(posicion(nombre), 40.0);

    EXPECT_TRUE(m.ok("audio_play_pause", r).get<bool>());
    ASSERT_TRUE(esperar_posicion(nombre, 40.3));
    const auto g = grabar(s.nombre(), 500ms);
    EXPECT_NEAR(frecuencia_dominante(g, 2, 0, 48000), 1000.0, 5.0);
    ASSERT_TRUE(esperar_posicion(nombre, 40.5));
    EXPECT_LT(posicion(nombre), 42.0);

    // Back before the change of tone; negative and not-a-number positions mean the start.
    pedido["segundos"] = 10.25;
    EXPECT_EQ(m.ok("audio_seek", pedido), nullptr);
    EXPECT_GE(m.estado_de(nombre)["posicion"].get<double>(), 10.25);
    ASSERT_TRUE(esperar_posicion(nombre, 10.4));
    EXPECT_NEAR(frecuencia_dominante(grabar(s.nombre(), 400ms), 2, 0, 48000), 440.0, 5.0);
    pedido["segundos"] = -5;
    EXPECT_EQ(m.ok("audio_seek", pedido), nullptr);
    EXPECT_LT(m.estado_de(nombre)["posicion"].get<double>(), 0.1);

    // Positions that no duration holds are refused; the slot is not left locked.
    for (double enorme : {18446744073709551616.0, 1e300, 9223372037.0}) {
      pedido["segundos"] = enorme;
      EXPECT_EQ(m.err("audio_seek", pedido),
                "No se pudo mover la reproducción: la posición está fuera de rango");
      EXPECT_TRUE(m.estado_de(nombre)["reproduciendo"].get<bool>());
    }
    const json inf = json::parse(responder_linea(
        R"({"cmd":"audio_seek","args":{"reproductor":")" + std::string(nombre) + R"(","segundos":1e400}})",
        m.registro));
    EXPECT_TRUE(inf.contains("err")) << inf.dump();
    pedido["segundos"] = "12";
    EXPECT_TRUE(m.pedir("audio_seek", pedido).contains("err"));
    EXPECT_TRUE(m.estado_de(nombre)["cargado"].get<bool>());
    EXPECT_EQ(m.ok("audio_detener", r), nullptr);
  }
}

// A track with a tone of its own on every channel, in the sink's own format, keeps each tone on
// its channel through many seeks, on both slots: in every sounding 50 ms window of what the sink
// played, each channel's own tone stands at least 12 dB above every other channel's.
struct CasoCanales {
  const char* reproductor;
  std::uint16_t canales;
  std::uint32_t frecuencia;
};

class OrdenDeCanales : public PruebaMotor, public ::testing::WithParamInterface<CasoCanales> {};

// The level of `hz` on one channel as the power of 5 ms blocks averaged: a seek inside the span
// (a jump of phase) lowers one block rather than cancelling the tone over the whole span.
double nivel_por_bloques_db(std::span<const float> m, std::uint16_t ch, std::uint16_t canal,
                            std::uint32_t fs, double hz) {
  const std::size_t bloque = fs / 200;
  double potencia = 0;
  std::size_t n = 0;
  for (std::size_t desde = 0; (desde + bloque) * ch <= m.size(); desde += bloque, ++n)
    potencia += std::pow(10.0, nivel_frecuencia_db(tramo(m, ch, desde, bloque), ch, canal, fs, hz) / 10);
  return n ? 10 * std::log10(potencia / static_cast<double>(n)) : -400.0;
}

TEST_P(OrdenDeCanales, CadaCanalSigueEnElSuyoTrasMuchasBusquedas) {
  const auto [nombre, ch, fs] = GetParam();
  SumideroPropio& sumidero = otro_sumidero("float32le", fs, ch);
  ASSERT_TRUE(sumidero.ok());
  std::vector<double> hz;  // 500 Hz apart at least 1500 Hz, below 11025 Hz
  for (std::uint16_t c = 0; c < ch; ++c) hz.push_back(500.0 + 1500.0 * c);
  const std::string tema = a.tono_por_canal("canales.flac", hz, fs, 0.25, 30);
  auto g = Grabacion::iniciar(sumidero.nombre(), fs, ch);
  ASSERT_TRUE(g);
  ASSERT_TRUE(m.cargar(nombre, tema, sumidero.id()).contains("ok"));
  ASSERT_TRUE(esperar_posicion(nombre, 0.2));
  constexpr int kBusquedas = 30;
  for (int i = 0; i < kBusquedas; ++i) {
    const double destino = 1.0 + 0.61 * i;
    ASSERT_EQ(m.ok("audio_seek", {{"reproductor", nombre}, {"segundos", destino}}), nullptr);
    ASSERT_TRUE(esperar_posicion(nombre, destino + 0.06));
  }
  // What the sink still held when the last seek was heard.
  ASSERT_TRUE(g->esperar_cuadros(g->cuadros() + fs / 5, 10s));
  const std::vector<float> sonido = g->detener();
  EXPECT_EQ(m.ok("audio_detener", {{"reproductor", nombre}}), nullptr);

  const auto inicio = primer_cuadro_sonoro(sonido, ch, -30.0);
  ASSERT_TRUE(inicio);
  const std::size_t ventana = fs / 20;
  const std::size_t cuadros = sonido.size() / ch;
  ASSERT_GT(cuadros, *inicio + 40 * ventana) << "the recording holds the seeks";
  // A window that a loaded machine left mostly silent (the output ran short) says nothing of the
  // order; most windows must sound.
  std::size_t ventanas = 0, sonoras = 0;
  for (std::size_t desde = *inicio + ventana; desde + ventana <= cuadros; desde += ventana) {
    const auto t = tramo(sonido, ch, desde, ventana);
    ++ventanas;
    bool suena = true;
    for (std::uint16_t c = 0; c < ch; ++c) suena = suena && nivel_rms_db(t, ch, c) > -30.0;
    if (!suena) continue;
    ++sonoras;
    for (std::uint16_t c = 0; c < ch; ++c) {
      const double propio = nivel_por_bloques_db(t, ch, c, fs, hz[c]);
      for (std::uint16_t k = 0; k < ch; ++k) {
        if (k == c) continue;
        ASSERT_GT(propio, nivel_por_bloques_db(t, ch, c, fs, hz[k]) + 12.0)
            << "channel " << c << " carries channel " << k << "'s tone in the window from frame "
            << desde << " of " << cuadros;
      }
    }
  }
  EXPECT_GE(sonoras * 2, ventanas) << sonoras << " of " << ventanas << " windows sound";
}

INSTANTIATE_TEST_SUITE_P(Transporte, OrdenDeCanales,
                         ::testing::Values(CasoCanales{"master", 1, 48000},
                                           CasoCanales{"master", 2, 44100},
                                           CasoCanales{"master", 6, 22050},
                                           CasoCanales{"master", 6, 44100},
                                           CasoCanales{"cue", 1, 48000},
                                           CasoCanales{"cue", 2, 44100},
                                           CasoCanales{"cue", 6, 22050},
                                           CasoCanales{"cue", 6, 44100}),
                         [](const auto& i) {
                           return std::string(i.param.reproductor) + "_" +
                                  std::to_string(i.param.canales) + "c_" +
                                  std::to_string(i.param.frecuencia);
                         });

TEST_F(Transporte, SeekSobreUnaSalidaQueYaNoTomaMuestrasTerminaAcotado) {
  const std::string tema = a.seno("tema.flac", 440, 0.3, 30);
  ASSERT_TRUE(m.cargar("cue", tema, s.id()).contains("ok"));
  ASSERT_TRUE(esperar_posicion("cue", 0.1));
  s.quitar();  // the device goes away while it plays
  ASSERT_TRUE(esperar_que([&] { return !m.estado->cue->bloquear()->salida->activa(); }, 5s));
  // The lost output ended the track: the seek answers at once and nothing moves.
  const double antes = posicion("cue");
  const auto t0 = std::chrono::steady_clock::now();
  const json r = m.pedir("audio_seek", {{"reproductor", "cue"}, {"segundos", 5}});
  const auto espera = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(espera, 3s);
  EXPECT_EQ(r, json({{"ok", nullptr}})) << r.dump();
  EXPECT_EQ(posicion("cue"), antes);
  EXPECT_TRUE(m.estado_de("cue")["cargado"].get<bool>());
  EXPECT_TRUE(m.estado_de("cue")["finalizado"].get<bool>());
  EXPECT_EQ(m.ok("audio_detener", {{"reproductor", "cue"}}), nullptr);
}

TEST_F(Transporte, NivelMasterSeLeeYSeVaciaYNoSigueAlVolumen) {
  const std::string tema = a.seno("tema.wav", 440, 0.5, 20);
  ASSERT_TRUE(m.cargar("master", tema, s.id(), 0.0f).contains("ok"));
  ASSERT_TRUE(esperar_posicion("master", 0.2));
  const std::string texto = m.linea("audio_nivel_master");
  EXPECT_EQ(texto.rfind(R"({"ok":{"left":)", 0), 0u) << texto;
  const json n = json::parse(texto)["ok"];
  EXPECT_NEAR(n["left"].get<double>(), 0.5, 0.03);  // at volume 0 the meter still reads the track
  EXPECT_FALSE(m.ok("audio_play_pause", {{"reproductor", "master"}}).get<bool>());
  // Paused once the position stands still over a tenth of a second of the sink's sound.
  ASSERT_TRUE(esperar_que(
      [&] {
        const double antes = posicion("master");
        (void)grabar(s.nombre(), 100ms);
        return posicion("master") == antes;
      },
      10s));
  (void)m.ok("audio_nivel_master");
  (void)grabar(s.nombre(), 100ms);
  EXPECT_EQ(m.linea("audio_nivel_master"), R"({"ok":{"left":0.0,"right":0.0}})");
  const double pausada = posicion("master");
  EXPECT_TRUE(m.ok("audio_play_pause", {{"reproductor", "master"}}).get<bool>());
  ASSERT_TRUE(esperar_posicion("master", pausada + 0.1));
  EXPECT_EQ(m.ok("audio_detener", {{"reproductor", "master"}}), nullptr);
  EXPECT_GT(m.ok("audio_nivel_master")["left"].get<double>(), 0.4);  // measured before the stop
  EXPECT_EQ(m.linea("audio_nivel_master"), R"({"ok":{"left":0.0,"right":0.0}})");
}

// ---------------------------------------------------------------------------------------------
// MASTER fade-out

TEST_F(Fade, BajaElNivelEnElTiempoElegidoYTerminaEnFinalizadoConElVolumenGuardado) {
  SumideroPropio& sc = otro_sumidero();
  ASSERT_TRUE(sc.ok());
  const std::string tema = a.seno("mil.flac", 1000, 0.3, 30);
  ASSERT_TRUE(m.cargar("master", tema, s.id(), 0.8f).contains("ok"));
  ASSERT_TRUE(m.cargar("cue", tema, sc.id(), 0.5f).contains("ok"));
  auto g = Grabacion::iniciar(s.nombre(), 48000);
  ASSERT_TRUE(g);
  ASSERT_TRUE(g->esperar_cuadros(19200, 10s));
  ASSERT_TRUE(esperar_posicion("master", 0.3));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(m.ok("audio_fade_out_master", {{"segundos", 0.5}}), nullptr);  // 2 s at least
  ASSERT_TRUE(m.esperar_finalizado("master", 4s));
  const double tardo = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GT(tardo, 1.9);
  EXPECT_LT(tardo, 2.6);
  const double inicio = g->cuadro_en(t0);
  ASSERT_TRUE(g->esperar_cuadros(static_cast<std::size_t>(std::max(0.0, inicio) + 2.3 * 48000), 10s));
  const auto muestras = g->detener();
  ASSERT_GT(inicio, 9600);

  // Level of 50 ms around a time after the launch, against the level before it.
  const auto nivel_en = [&](double t) {
    const auto c = static_cast<std::size_t>(inicio + t * 48000 - 1200);
    return nivel_rms_db(tramo(muestras, 2, c, 2400), 2);
  };
  const double antes = nivel_en(-0.2);
  EXPECT_NEAR(antes, 20 * std::log10(0.3 * 0.8 / std::sqrt(2.0)), 1.0);
  // The fade as heard: from the launch to the first silence that lasts. The sleeps between its
  // steps may come late on a busy machine (they only add to its length), so the ramp is checked
  // against that length: the level passes each quarter's value of a straight fall in volume at
  // that quarter of it.
  const auto fin = primer_cuadro_silencioso(muestras, 2, 4800, -60.0, static_cast<std::size_t>(inicio));
  ASSERT_TRUE(fin.has_value());
  const double largo = (static_cast<double>(*fin) - inicio) / 48000;
  EXPECT_GT(largo, 1.9);
  EXPECT_LT(largo, 2.6);
  for (double x : {0.25, 0.5, 0.75}) {
    const double umbral = 20 * std::log10(1.0 - x);
    double t = 0;
    while (t < largo && nivel_en(t) - antes > umbral) t += 0.01;
    EXPECT_NEAR(t / largo, x, 0.08) << "level " << umbral << " dB reached at " << t << " s of " << largo;
  }

  const json e = m.estado_de("master");
  EXPECT_TRUE(e["cargado"].get<bool>());
  EXPECT_FALSE(e["reproduciendo"].get<bool>());
  EXPECT_EQ(e["posicion"].get<double>(), 0.0);
  EXPECT_EQ(m.estado->master->bloquear()->volumen, 0.8f);
  // CUE went on untouched.
  EXPECT_TRUE(m.estado_de("cue")["reproduciendo"].get<bool>());
  EXPECT_NEAR(nivel_1k(grabar(sc.nombre(), 400ms)), 20 * std::log10(0.3 * 0.5), 1.0);
}

TEST_F(Fade, UnaRecargaDeOtroArchivoLoTerminaYLaDelMismoSigueDesvaneciendo) {
  const std::string uno = a.seno("uno.flac", 1000, 0.3, 30);
  const std::string dos = a.seno("dos.flac", 1000, 0.3, 30);

  const auto volumen = [&] { return m.estado->master->bloquear()->cola_reproduccion->volumen(); };
  // Another file loaded during the fade keeps the volume its load gave it, and the fade ends.
  ASSERT_TRUE(m.cargar("master", uno, s.id()).contains("ok"));
  const int hilos = hilos_del_proceso();
  EXPECT_EQ(m.ok("audio_fade_out_master", {{"segundos", 2}}), nullptr);
  ASSERT_TRUE(esperar_que([&] { return volumen() < 0.6f; }, 10s));
  ASSERT_TRUE(m.cargar("master", dos, s.id(), 0.9f).contains("ok"));
  ASSERT_TRUE(esperar_que([&] { return hilos_del_proceso() <= hilos; }, 5s));
  EXPECT_EQ(volumen(), 0.9f);
  EXPECT_TRUE(m.estado_de("master")["reproduciendo"].get<bool>());
  EXPECT_NEAR(nivel_1k(grabar(s.nombre(), 300ms)), 20 * std::log10(0.3 * 0.9), 1.0);

  // The same file loaded again during the fade is faded and stopped at its end too.
  ASSERT_TRUE(m.cargar("master", uno, s.id()).contains("ok"));
  EXPECT_EQ(m.ok("audio_fade_out_master", {{"segundos", 2}}), nullptr);
  ASSERT_TRUE(esperar_que([&] { return volumen() < 0.6f; }, 10s));
  ASSERT_TRUE(m.cargar("master", uno, s.id()).contains("ok"));
  EXPECT_TRUE(m.esperar_finalizado("master", 5s));

  // A paused track is faded too: it stays paused and is stopped at the end.
  ASSERT_TRUE(m.cargar("master", dos, s.id()).contains("ok"));
  EXPECT_FALSE(m.ok("audio_play_pause", {{"reproductor", "master"}}).get<bool>());
  EXPECT_EQ(m.ok("audio_fade_out_master", {{"segundos", 2}}), nullptr);
  EXPECT_TRUE(m.esperar_finalizado("master", 3s));
  EXPECT_TRUE(m.estado_de("master")["pausado"].get<bool>());
  // A stop ends the fade at its next step.
  ASSERT_TRUE(m.cargar("master", dos, s.id()).contains("ok"));
  // The replaced track's reader and the last fade's thread end on their own time: count from
  // when they are gone, so that the one thread counted next is the new fade's.
  ASSERT_TRUE(esperar_que([&] { return hilos_del_proceso() <= hilos; }, 5s));
  const int antes_del_fade = hilos_del_proceso();
  EXPECT_EQ(m.ok("audio_fade_out_master", {{"segundos", 10}}), nullptr);
  EXPECT_EQ(hilos_del_proceso(), antes_del_fade + 1);
  // Its first step has run; it sleeps until the next one.
  ASSERT_TRUE(esperar_que([&] { return volumen() < 1.0f; }, 5s));
  EXPECT_EQ(m.ok("audio_detener", {{"reproductor", "master"}}), nullptr);
  // The fade thread ends at its next step (0.2 s later), well before its 10 s.
  EXPECT_TRUE(esperar_que([&] { return hilos_del_proceso() < antes_del_fade; }, 3s));
}

// ---------------------------------------------------------------------------------------------
// Output tone test

TEST_F(PruebaSalida, TonoEnFloatS32YS16YUnFormatoNoSoportadoVaAErrorEstandar) {
  ErrorEstandar err;
  SumideroPropio& f32 = otro_sumidero("float32le", 48000);
  SumideroPropio& s32 = otro_sumidero("s32le", 48000, 1);
  SumideroPropio& s16 = s;
  SumideroPropio& s24 = otro_sumidero("s24le", 48000);
  ASSERT_TRUE(f32.ok() && s32.ok() && s24.ok());
  const int hilos = hilos_del_proceso();
  struct Caso {
    const SumideroPropio& s;
    json frecuencia;
    double hz;
  } casos[] = {{f32, json(), 440}, {s32, 1000, 1000}, {s16, nullptr, 440}};
  std::vector<std::unique_ptr<Grabacion>> grabaciones;
  for (const Caso& c : casos) {
    grabaciones.push_back(Grabacion::iniciar(c.s.nombre(), 48000));
    ASSERT_TRUE(grabaciones.back()) << err.texto();
  }
  // A tenth of a second of silence before the tones.
  for (auto& g : grabaciones) ASSERT_TRUE(g->esperar_cuadros(4800, 10s));
  for (const Caso& c : casos) {
    json args = {{"dispositivoId", c.s.id()}};
    if (!c.frecuencia.is_null() || &c.s == &s16) args["frecuencia"] = c.frecuencia;
    EXPECT_EQ(m.ok("probar_salida_audio", args), "Prueba de audio iniciada");
  }
  EXPECT_EQ(m.ok("probar_salida_audio", {{"dispositivoId", s24.id()}}), "Prueba de audio iniciada");
  EXPECT_EQ(m.ok("probar_salida_audio", {{"dispositivoId", "pulse:no_existe"}}),
            "Prueba de audio iniciada");
  EXPECT_TRUE(m.pedir("probar_salida_audio", {{"dispositivoId", f32.id()}, {"frecuencia", "440"}})
                  .contains("err"));
  auto g24 = Grabacion::iniciar(s24.nombre(), 48000);
  ASSERT_TRUE(g24) << err.texto();  // standard error is caught here: what the recording said
  // Each recording holds its tone and a tenth of a second of silence after it.
  for (auto& g : grabaciones)
    ASSERT_TRUE(esperar_que(
        [&] {
          const auto mu = g->muestras();
          const auto d = primer_cuadro_sonoro(mu, 2, -40.0);
          return d && primer_cuadro_silencioso(mu, 2, 4800, -60.0, *d).has_value();
        },
        10s));

  for (std::size_t i = 0; i < std::size(casos); ++i) {
    SCOPED_TRACE(casos[i].s.nombre());
    const auto mu = grabaciones[i]->detener();
    const auto desde = primer_cuadro_sonoro(mu, 2, -40.0);
    ASSERT_TRUE(desde.has_value());
    // From the first to the last sounding frame (a slow build may drop a buffer in between).
    std::size_t hasta = *desde;
    for (std::size_t c = *desde; c < mu.size() / 2; ++c)
      if (std::abs(mu[2 * c]) > 0.01f) hasta = c;
    EXPECT_NEAR(static_cast<double>(hasta - *desde) / 48000, 1.2, 0.1);
    const auto tono = tramo(mu, 2, *desde + 4800, 24000);
    EXPECT_NEAR(frecuencia_dominante(tono, 2, 0, 48000), casos[i].hz, 2.0);
    EXPECT_NEAR(pico_db(tono, 2), 20 * std::log10(0.18), 0.3);
    EXPECT_NEAR(nivel_rms_db(tono, 2, 0), nivel_rms_db(tono, 2, 1), 0.1);
  }
  EXPECT_TRUE(es_silencio(g24->detener()));
  EXPECT_TRUE(err.esperar("Error probando salida " + s24.id() +
                              ": Formato de muestra todavía no soportado para la prueba: s24le\n",
                          2s))
      << err.texto();
  EXPECT_TRUE(err.esperar("Error probando salida pulse:no_existe: No se encontró el dispositivo "
                          "de salida: pulse:no_existe\n",
                          2s))
      << err.texto();
  EXPECT_TRUE(esperar_que([&] { return hilos_del_proceso() <= hilos; }, 3s));
  for (const Caso& c : casos) EXPECT_EQ(flujos_en_sumidero(c.s.nombre()), 0);
  EXPECT_FALSE(m.estado_de("master")["cargado"].get<bool>());
}

// A frequency beyond the 32-bit float range (1e308 becomes infinity) on a float device: the
// server receives no sample that is not a finite number.
TEST_F(PruebaSalida, UnaFrecuenciaInfinitaNoMandaMuestrasNoFinitasAUnaSalidaFloat) {
  SumideroPropio& f32 = otro_sumidero("float32le", 48000);
  ASSERT_TRUE(f32.ok());
  auto g = Grabacion::iniciar(f32.nombre(), 48000);
  ASSERT_TRUE(g);
  ASSERT_TRUE(g->esperar_cuadros(4800, 10s));
  EXPECT_EQ(m.ok("probar_salida_audio", {{"dispositivoId", f32.id()}, {"frecuencia", 1e308}}),
            "Prueba de audio iniciada");
  // The test's stream comes and goes; a tenth of a second is recorded after it.
  ASSERT_TRUE(esperar_que([&] { return flujos_en_sumidero(f32.nombre()) == 1; }, 10s));
  ASSERT_TRUE(esperar_que([&] { return flujos_en_sumidero(f32.nombre()) == 0; }, 10s));
  ASSERT_TRUE(g->esperar_cuadros(g->cuadros() + 4800, 10s));
  const auto mu = g->detener();
  std::size_t no_finitas = 0;
  for (float x : mu)
    if (!std::isfinite(x)) ++no_finitas;
  EXPECT_EQ(no_finitas, 0u) << "of " << mu.size() << " samples";
}

// ---------------------------------------------------------------------------------------------
// File test

namespace {

// One past the last frame from `desde` with a sample above -40 dB: where a sound ends. A short
// silent stretch inside it (a sound server that stalled for a moment on a busy machine) does not
// end it; the recording must end in silence.
std::size_t fin_del_sonido(const std::vector<float>& m, std::size_t desde) {
  std::size_t fin = m.size() / 2;
  while (fin > desde && std::fabs(m[2 * (fin - 1)]) <= 0.01f && std::fabs(m[2 * fin - 1]) <= 0.01f) --fin;
  return fin;
}

}  // namespace

TEST_F(PruebaArchivo, DiezSegundosDeUnArchivoLargoYTodoUnCortoSinTocarLosSlots) {
  SumideroPropio& corto_s = otro_sumidero();
  SumideroPropio& cue_s = otro_sumidero();
  ASSERT_TRUE(corto_s.ok() && cue_s.ok());
  const std::string largo = a.seno("largo.flac", 440, 0.3, 14);
  const std::string corto = a.seno("corto.wav", 660, 0.3, 3);
  const std::string cue = a.seno("cue.flac", 1000, 0.3, 30);
  const std::string basura = a.basura("basura.ogg");
  ASSERT_TRUE(m.cargar("cue", cue, cue_s.id(), 0.25f).contains("ok"));
  const int hilos = hilos_del_proceso();

  EXPECT_EQ(m.err("probar_archivo_audio", {{"dispositivoId", "pulse:no_existe"}, {"ruta", "/no/existe.flac"}}),
            "El archivo no existe: /no/existe.flac");
  EXPECT_EQ(m.err("probar_archivo_audio", {{"dispositivoId", "sin-id-1"}, {"ruta", largo}}),
            "No se encontró el dispositivo de salida: sin-id-1");
  EXPECT_EQ(m.err("probar_archivo_audio", {{"dispositivoId", s.id()}, {"ruta", a.dir().string()}}),
            std::string("No se pudo abrir el archivo de audio: ") + std::strerror(EISDIR));
  EXPECT_EQ(m.err("probar_archivo_audio", {{"dispositivoId", s.id()}, {"ruta", basura}})
                .rfind("No se pudo decodificar el archivo de audio: ", 0),
            0u);

  auto g = Grabacion::iniciar(s.nombre(), 48000);
  auto gc = Grabacion::iniciar(corto_s.nombre(), 48000);
  ASSERT_TRUE(g && gc);
  ASSERT_TRUE(g->esperar_cuadros(4800, 10s) && gc->esperar_cuadros(4800, 10s));
  EXPECT_EQ(m.ok("probar_archivo_audio", {{"dispositivoId", s.id()}, {"ruta", largo}}),
            "Reproducción nativa iniciada");
  EXPECT_EQ(m.ok("probar_archivo_audio", {{"dispositivoId", corto_s.id()}, {"ruta", corto}}),
            "Reproducción nativa iniciada");
  // The slots' commands do not reach the tests.
  EXPECT_EQ(m.ok("audio_detener", {{"reproductor", "master"}}), nullptr);
  EXPECT_TRUE(esperar_que([&] { return flujos_en_sumidero(corto_s.nombre()) == 0; }, 5s));
  EXPECT_EQ(flujos_en_sumidero(s.nombre()), 1);
  // The long one ends after its ten seconds; then a little silence is recorded after it.
  ASSERT_TRUE(esperar_que([&] { return flujos_en_sumidero(s.nombre()) == 0; }, 30s));
  ASSERT_TRUE(g->esperar_cuadros(g->cuadros() + 4800, 10s));
  ASSERT_TRUE(gc->esperar_cuadros(gc->cuadros() + 4800, 10s));

  const auto mc = gc->detener();
  const auto dc = primer_cuadro_sonoro(mc, 2, -40.0);
  ASSERT_TRUE(dc.has_value());
  ASSERT_TRUE(primer_cuadro_silencioso(mc, 2, 480, -60.0, *dc).has_value());
  EXPECT_NEAR(static_cast<double>(fin_del_sonido(mc, *dc) - *dc) / 48000, 3.0, 0.1);

  const auto ml = g->detener();
  const auto d = primer_cuadro_sonoro(ml, 2, -40.0);
  ASSERT_TRUE(d.has_value());
  ASSERT_TRUE(primer_cuadro_silencioso(ml, 2, 480, -60.0, *d).has_value());
  EXPECT_NEAR(static_cast<double>(fin_del_sonido(ml, *d) - *d) / 48000, 10.0, 0.1);
  EXPECT_NEAR(pico_db(tramo(ml, 2, *d + 48000, 48000), 2), 20 * std::log10(0.3), 0.5);  // full volume
  EXPECT_TRUE(esperar_que([&] { return flujos_en_sumidero(s.nombre()) == 0; }, 3s));
  EXPECT_TRUE(esperar_que([&] { return hilos_del_proceso() <= hilos; }, 3s));

  const json e = m.estado_de("cue");
  EXPECT_TRUE(e["reproduciendo"].get<bool>());
  EXPECT_EQ(e["ruta"], cue);
  EXPECT_EQ(m.estado->cue->bloquear()->volumen, 0.25f);
  EXPECT_FALSE(m.estado_de("master")["cargado"].get<bool>());
}

TEST_F(PruebaArchivo, UnaSalidaQueDesapareceTambienTerminaLaPrueba) {
  const std::string largo = a.seno("largo.flac", 440, 0.3, 14);
  const int hilos = hilos_del_proceso();
  EXPECT_EQ(m.ok("probar_archivo_audio", {{"dispositivoId", s.id()}, {"ruta", largo}}),
            "Reproducción nativa iniciada");
  ASSERT_TRUE(esperar_que([&] { return flujos_en_sumidero(s.nombre()) == 1; }, 5s));
  s.quitar();  // the device goes away during the test
  // The test thread notices, releases the player and the output, and ends long before 10 s.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(esperar_que([&] { return hilos_del_proceso() <= hilos; }, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

// ---------------------------------------------------------------------------------------------
// How quickly the sound follows the commands

namespace {

double latencia_salida_s(const SlotReproductor& slot) {
  auto& s = const_cast<SlotReproductor&>(slot);
  auto g = s.bloquear();
  return g->salida ? static_cast<double>(g->salida->mezclador()->latencia_ns.load()) / 1e9 : 0.0;
}

// Seconds from `t` until the recording falls silent (silence held for 5 ms).
std::optional<double> hasta_el_silencio(Grabacion& g, Reloj::time_point t) {
  const double c = g.cuadro_en(t);
  if (c < 0) return std::nullopt;
  if (!g.esperar_cuadros(static_cast<std::size_t>(c) + 19200, std::chrono::seconds(10))) return std::nullopt;
  const auto mu = g.detener();
  const std::size_t desde = static_cast<std::size_t>(std::max(0.0, c - 0.02 * 48000));
  const auto s = primer_cuadro_silencioso(mu, 2, 240, -60.0, desde);
  if (!s) return std::nullopt;
  return (static_cast<double>(*s) - c) / 48000;
}

}  // namespace

// How soon each is heard depends on how busy the machine and the sound server are at that moment
// (the figures: bench/engine/bench_motor, "responder"). The bounds here are what only a fault
// breaks: a pause or stop that waits for more than the output's buffer, a load that leaves the
// sink silent while the new track is opened. A loaded server alone stalls a few tens of ms.
constexpr double kPlazoRespuesta_s = 0.25;

TEST_F(Latencia, PausaDetenerYCambioDeTemaSeOyenEnSeguida) {
  const std::string tema = a.seno("mil.wav", 1000, 0.3, 30);

  ASSERT_TRUE(m.cargar("master", tema, s.id()).contains("ok"));
  const double buffer = latencia_salida_s(*m.estado->master);
  EXPECT_GE(buffer, 0.019);
  EXPECT_LE(buffer, 0.051);
  auto g = Grabacion::iniciar(s.nombre(), 48000);
  ASSERT_TRUE(g && g->esperar_cuadros(24000, 10s));
  auto t = Reloj::now();
  EXPECT_FALSE(m.ok("audio_play_pause", {{"reproductor", "master"}}).get<bool>());
  const auto pausa = hasta_el_silencio(*g, t);
  ASSERT_TRUE(pausa.has_value());
  EXPECT_LE(*pausa, kPlazoRespuesta_s);
  EXPECT_GE(*pausa, -0.005);

  EXPECT_TRUE(m.ok("audio_play_pause", {{"reproductor", "master"}}).get<bool>());
  g = Grabacion::iniciar(s.nombre(), 48000);
  ASSERT_TRUE(g && g->esperar_cuadros(24000, 10s));
  t = Reloj::now();
  EXPECT_EQ(m.ok("audio_detener", {{"reproductor", "master"}}), nullptr);
  const auto parada = hasta_el_silencio(*g, t);
  ASSERT_TRUE(parada.has_value());
  EXPECT_LE(*parada, kPlazoRespuesta_s);

  // Loading the next track: the longest break in the sound stays within the bound (on a quiet
  // machine it is shorter than the new output's buffer plus one request period, 10 ms).
  ASSERT_TRUE(m.cargar("master", tema, s.id()).contains("ok"));
  g = Grabacion::iniciar(s.nombre(), 48000);
  ASSERT_TRUE(g && g->esperar_cuadros(24000, 10s));
  ASSERT_TRUE(m.cargar("master", tema, s.id()).contains("ok"));
  const double buffer_nuevo = latencia_salida_s(*m.estado->master);
  ASSERT_TRUE(g->esperar_cuadros(g->cuadros() + 24000, 10s));
  const auto mu = g->detener();
  const auto sonido = primer_cuadro_sonoro(mu, 2, -30.0);
  ASSERT_TRUE(sonido.has_value());
  std::size_t hueco = 0, racha = 0;
  for (std::size_t c = *sonido; c < mu.size() / 2; ++c) {
    racha = (std::abs(mu[2 * c]) < 0.01f) ? racha + 1 : 0;
    hueco = std::max(hueco, racha);
  }
  const double hueco_s = static_cast<double>(hueco) / 48000;
  EXPECT_LE(hueco_s, kPlazoRespuesta_s) << "the new output's buffer: " << buffer_nuevo * 1000 << " ms";
  std::cout << "[ medida ] buffer " << buffer * 1000 << " ms, pausa " << *pausa * 1000
            << " ms, detener " << *parada * 1000 << " ms, hueco al cargar " << hueco_s * 1000
            << " ms\n";
}

// ---------------------------------------------------------------------------------------------
// A broken MASTER lock

namespace {

// A thread that fails while it holds the slot's lock leaves it broken for good.
void romper(SlotReproductor& slot) {
  std::thread([&] {
    try {
      auto g = slot.bloquear();
      throw std::runtime_error("falla con el cerrojo tomado");
    } catch (const std::exception&) {
    }
  }).join();
}

}  // namespace

TEST_F(CerrojoRoto, MasterRespondeSuTextoElFadeSeQuedaEnSuUltimoPasoYCueSigue) {
  SumideroPropio& sc = otro_sumidero();
  ASSERT_TRUE(sc.ok());
  const std::string tema = a.seno("tema.flac", 1000, 0.3, 30);
  ASSERT_TRUE(m.cargar("master", tema, s.id(), 0.8f).contains("ok"));
  ASSERT_TRUE(m.cargar("cue", tema, sc.id()).contains("ok"));
  const int hilos = hilos_del_proceso();
  EXPECT_EQ(m.ok("audio_fade_out_master", {{"segundos", 2}}), nullptr);
  // A few steps down, then the lock breaks; the fade thread ends at its next step.
  ASSERT_TRUE(esperar_que(
      [&] { return m.estado->master->bloquear()->cola_reproduccion->volumen() < 0.8f * 0.85f; }, 10s));
  romper(*m.estado->master);
  ASSERT_TRUE(esperar_que([&] { return hilos_del_proceso() <= hilos; }, 5s));

  // The fade ended at its next step: the player keeps that step's volume and was not stopped.
  {
    auto g = m.estado->master->bloquear();
    ASSERT_TRUE(g.roto());
    ASSERT_TRUE(g->cola_reproduccion);
    const float v = g->cola_reproduccion->volumen();
    EXPECT_GT(v, 0.8f * 0.6f);
    EXPECT_LT(v, 0.8f * 0.9f);
  }
  EXPECT_GT(nivel_1k(grabar(s.nombre(), 300ms)), -25.0);

  const json r = {{"reproductor", "MASTER"}};
  for (const char* c : {"audio_play_pause", "audio_detener", "audio_estado"})
    EXPECT_EQ(m.err(c, r), "No se pudo bloquear el reproductor") << c;
  EXPECT_EQ(m.err("audio_seek", {{"reproductor", "master"}, {"segundos", 3}}),
            "No se pudo bloquear el reproductor");
  EXPECT_EQ(m.err("audio_volumen", {{"reproductor", "master"}, {"volumen", 1}}),
            "No se pudo bloquear el reproductor");
  EXPECT_EQ(m.err("audio_nivel_master"), "No se pudo bloquear MASTER");
  EXPECT_EQ(m.err("audio_fade_out_master", {{"segundos", 3}}), "No se pudo bloquear MASTER");
  EXPECT_EQ(m.err("audio_estado", {{"reproductor", "monitor"}}), "Reproductor desconocido: monitor");
  // A load prepares everything, finds the lock broken and closes what it opened.
  EXPECT_EQ(m.err("audio_cargar_reproducir",
                  {{"reproductor", "master"}, {"ruta", tema}, {"dispositivoId", sc.id()}, {"volumen", 1}}),
            "No se pudo bloquear el reproductor");
  EXPECT_TRUE(esperar_que([&] { return flujos_en_sumidero(sc.nombre()) == 1; }, 3s));

  EXPECT_TRUE(m.estado_de("cue")["reproduciendo"].get<bool>());
  EXPECT_FALSE(m.ok("audio_play_pause", {{"reproductor", "cue"}}).get<bool>());
  EXPECT_EQ(m.ok("audio_detener", {{"reproductor", "cue"}}), nullptr);
}
