// File durations: real files encoded at test time, measured against ffprobe, and the scan's
// rules over a probe that gives chosen tracks and packets.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <vector>

#include "../medios/comun_fixtures.h"
#include "commands/duracion.h"

using namespace corvalo;
namespace fs = std::filesystem;

namespace {

struct ReferenciaFfprobe {
  double duracion = 0;         // the container's (format) duration
  double fin_paquetes = 0;     // end of the last audio packet
  double paquete_mayor = 0;    // the longest audio packet
};

ReferenciaFfprobe ffprobe(const std::string& ruta) {
  ReferenciaFfprobe r;
  r.duracion = std::stod(prueba::salida_de(
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + ruta + "'"));
  std::istringstream paquetes(prueba::salida_de(
      "ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,duration_time -of csv=p=0 '" +
      ruta + "'"));
  std::string linea;
  while (std::getline(paquetes, linea)) {
    const auto coma = linea.find(',');
    if (coma == std::string::npos) continue;
    const double pts = std::stod(linea.substr(0, coma));
    const double dur = std::stod(linea.substr(coma + 1));
    r.fin_paquetes = pts + dur;
    r.paquete_mayor = std::max(r.paquete_mayor, dur);
  }
  return r;
}

TEST(DuracionArchivos, CoincideConFfprobeDentroDeUnPaquete) {
  for (const char* nombre :
       {"tono.wav", "tono.flac", "tono.mp3", "tono_sin_xing.mp3", "tono_con_id3.mp3", "tono_con_tapa.mp3", "tono.m4a",
        "tono.ogg", "mono_48k.flac", "seis_canales.wav", "tono_cortado.mp3", "largo_5min.mp3",
        "largo_5min.flac"}) {
    const std::string ruta = prueba::fixture(nombre);
    const auto d = obtener_duracion_audio(ruta);
    ASSERT_TRUE(d) << nombre << ": " << d.error();
    const auto ref = ffprobe(ruta);
    ASSERT_GT(ref.paquete_mayor, 0) << nombre;
    EXPECT_NEAR(d.valor(), ref.duracion, ref.paquete_mayor) << nombre;
  }
}

// Raw ADTS declares no length: the packets are read, and their last end is the answer (ffprobe's
// own "duration" for such a file is only a bit-rate estimate).
TEST(DuracionArchivos, SinLargoDeclaradoSeLeenLosPaquetes) {
  for (const char* nombre : {"tono.aac", "tono_cortado.aac"}) {
    const std::string ruta = prueba::fixture(nombre);
    const auto d = obtener_duracion_audio(ruta);
    ASSERT_TRUE(d) << nombre << ": " << d.error();
    const auto ref = ffprobe(ruta);
    EXPECT_NEAR(d.valor(), ref.fin_paquetes, ref.paquete_mayor) << nombre;
  }
  // 131 packets of 1024 frames at 44 100 Hz.
  EXPECT_DOUBLE_EQ(obtener_duracion_audio(prueba::fixture("tono.aac")).valor(), 134144.0 / 44100.0);
  // Cut in the middle of a frame: the 65 whole packets read before the cut count.
  EXPECT_EQ(obtener_duracion_audio(prueba::fixture("tono_cortado.aac")).valor(), 65 * 1024.0 / 44100.0);
}

// The end of the last packet of the uncut file that lies wholly within its first `corte` bytes,
// in seconds (time base numerator × end ÷ denominator, as the command computes it), from
// ffprobe's packet list.
double fin_antes_del_corte(const std::string& entero, std::int64_t corte) {
  const std::string base = prueba::salida_de(
      "ffprobe -v error -select_streams a:0 -show_entries stream=time_base -of csv=p=0 '" + entero + "'");
  const double numerador = std::stod(base.substr(0, base.find('/')));
  const double denominador = std::stod(base.substr(base.find('/') + 1));
  std::istringstream paquetes(prueba::salida_de(
      "ffprobe -v error -select_streams a:0 -show_entries packet=pts,duration,pos,size -of csv=p=0 '" +
      entero + "'"));
  std::string linea;
  std::int64_t fin = -1;
  while (std::getline(paquetes, linea)) {
    std::istringstream campos(linea);
    std::int64_t marca, duracion, posicion, tamano;
    char coma;
    if (campos >> marca >> coma >> duracion >> coma >> posicion >> coma >> tamano &&
        posicion + tamano <= corte)
      fin = marca + duracion;
  }
  EXPECT_GT(fin, 0) << entero;
  return numerador * static_cast<double>(fin) / denominador;
}

// Raw streams cut inside a frame: reading stops at the cut as at an input/output error, so the
// frames read whole before it are the answer and the cut one is not counted (FFmpeg itself
// hands the cut piece on as a packet with the whole frame's duration, as ffprobe shows).
TEST(DuracionArchivos, UnCuadroCortadoPorElFinDelArchivoNoCuenta) {
  struct Caso {
    const char* entero;
    const char* cortado;
    std::int64_t corte;
  };
  for (const Caso& c : {Caso{"diez_sin_xing.mp3", "diez_sin_xing_cortado.mp3", 100000},
                        Caso{"tono.aac", "tono_cortado.aac", 30001}}) {
    const std::string cortado = prueba::fixture(c.cortado);
    const double esperada = fin_antes_del_corte(prueba::fixture(c.entero), c.corte);
    const auto d = obtener_duracion_audio(cortado);
    ASSERT_TRUE(d) << c.cortado << ": " << d.error();
    EXPECT_EQ(d.valor(), esperada) << c.cortado;
    EXPECT_GT(ffprobe(cortado).fin_paquetes, esperada + 0.001) << c.cortado << " is not cut inside a frame";
  }
  // 239 whole frames of 1152 samples at 44 100 Hz before the cut at 100 000 bytes.
  EXPECT_EQ(obtener_duracion_audio(prueba::fixture("diez_sin_xing_cortado.mp3")).valor(),
            239 * 1152.0 / 44100.0);
}

TEST(DuracionArchivos, LargoDeclaradoExacto) {
  EXPECT_EQ(obtener_duracion_audio(prueba::fixture("diez_segundos.wav")).valor(), 10.0);
  // A data chunk of 0 bytes declares 0 frames: 0, not a failure to measure.
  const auto cero = obtener_duracion_audio(prueba::fixture("cero_cuadros.wav"));
  ASSERT_TRUE(cero) << cero.error();
  EXPECT_EQ(cero.valor(), 0.0);
}

TEST(DuracionArchivos, LaExtensionSoloOrientaAlLector) {
  const fs::path dir = fs::temp_directory_path() / ("duracion_ext_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(prueba::fixture("tono.mp3"), dir / "TONO.MP3", fs::copy_options::overwrite_existing);
  fs::copy_file(prueba::fixture("tono.flac"), dir / "flac_disfrazado.mp3",
                fs::copy_options::overwrite_existing);
  fs::copy_file(prueba::fixture("tono.ogg"), dir / "sin_extension", fs::copy_options::overwrite_existing);
  EXPECT_EQ(obtener_duracion_audio((dir / "TONO.MP3").string()).valor(),
            obtener_duracion_audio(prueba::fixture("tono.mp3")).valor());
  EXPECT_EQ(obtener_duracion_audio((dir / "flac_disfrazado.mp3").string()).valor(), 3.0);
  EXPECT_EQ(obtener_duracion_audio((dir / "sin_extension").string()).valor(), 3.0);
  fs::remove_all(dir);
}

TEST(DuracionArchivos, Fallas) {
  EXPECT_EQ(obtener_duracion_audio("/no/existe.mp3").error(),
            "No se pudo abrir el archivo: No such file or directory");
  EXPECT_EQ(obtener_duracion_audio(CORVALO_BUILD).error(),
            "No se pudo abrir el archivo: Is a directory");
  for (const char* nombre : {"texto.mp3", "vacio.mp3", "basura.mp3"}) {
    const auto d = obtener_duracion_audio(prueba::fixture(nombre));
    ASSERT_FALSE(d) << nombre;
    EXPECT_EQ(d.error().rfind("No se pudo analizar el audio: ", 0), 0u) << d.error();
    EXPECT_GT(d.error().size(), std::string("No se pudo analizar el audio: ").size());
  }
  EXPECT_EQ(obtener_duracion_audio(prueba::fixture("sin_pistas.txt")).error(),
            "No se encontró una pista de audio");
  EXPECT_EQ(obtener_duracion_audio(prueba::fixture("solo_video.mkv")).error(),
            "No se pudieron obtener los parámetros de audio");
}

// A probe that answers a chosen track and packets: FFmpeg gives every track a time base and
// reports no reset signal, so those rules are shown here.
class SondaFija : public SondaMedios {
 public:
  std::optional<PistaSonda> pista;
  std::vector<LecturaPaquete> lecturas;
  std::size_t leidas = 0;

  std::optional<PistaSonda> pista_por_defecto() const override { return pista; }
  LecturaPaquete siguiente_paquete() override {
    if (leidas < lecturas.size()) return lecturas[leidas++];
    return FinFlujo{};
  }
};

PistaSonda pista_audio(std::uint32_t num = 1, std::uint32_t den = 44100) {
  PistaSonda p;
  p.id = 0;
  p.base_tiempo = BaseTiempo{num, den};
  p.parametros = TipoCodec::audio;
  return p;
}

PaqueteSonda paquete(std::int64_t marca, std::uint64_t duracion, std::uint32_t pista = 0) {
  return PaqueteSonda{pista, marca, duracion};
}

TEST(MedirDuracion, ComprobacionesDeLaPista) {
  SondaFija s;
  EXPECT_EQ(medir_duracion(s).error(), "No se encontró una pista de audio");
  s.pista = pista_audio();
  s.pista->base_tiempo.reset();
  s.pista->cuadros = 441000;
  s.pista->frecuencia = 44100;
  EXPECT_EQ(medir_duracion(s).error(), "No se pudo obtener la base de tiempo");
  s.pista = pista_audio();
  s.pista->parametros.reset();
  EXPECT_EQ(medir_duracion(s).error(), "No se pudieron obtener los parámetros de audio");
  s.pista->parametros = TipoCodec::otro;
  EXPECT_EQ(medir_duracion(s).error(), "No se pudieron obtener los parámetros de audio");
}

TEST(MedirDuracion, LargoDeclarado) {
  SondaFija s;
  s.pista = pista_audio();
  s.pista->cuadros = 441000;
  s.pista->frecuencia = 44100;
  s.lecturas = {ErrorLectura{ClaseErrorLectura::otro, "no debe leerse"}};
  EXPECT_EQ(medir_duracion(s).valor(), 10.0);
  EXPECT_EQ(s.leidas, 0u);
  s.pista->cuadros = 0;
  EXPECT_EQ(medir_duracion(s).valor(), 0.0);
  // Frames without a rate, or with rate 0, are scanned.
  s.pista->frecuencia = 0;
  s.pista->cuadros = 441000;
  s.lecturas = {paquete(10000, 1152)};
  EXPECT_DOUBLE_EQ(medir_duracion(s).valor(), 11152.0 / 44100.0);
  s.leidas = 0;
  s.pista->frecuencia.reset();
  EXPECT_DOUBLE_EQ(medir_duracion(s).valor(), 11152.0 / 44100.0);
}

TEST(MedirDuracion, ReglasDelRecorrido) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Caso {
    const char* que;
    std::vector<LecturaPaquete> lecturas;
    std::optional<double> esperada;
    std::string error;
  };
  const ErrorLectura reinicio{ClaseErrorLectura::reiniciar, "reset"};
  const ErrorLectura es{ClaseErrorLectura::entrada_salida, "Input/output error"};
  const ErrorLectura malo{ClaseErrorLectura::otro, "Invalid data found when processing input"};
  const Caso casos[] = {
      {"the last packet in reading order, not the largest end",
       {paquete(50000, 1000), paquete(10000, 1152)}, 11152.0 / 44100, ""},
      {"other tracks are skipped", {paquete(0, 44100), paquete(0, 88200, 1)}, 1.0, ""},
      {"an end past the signed range keeps the previous end",
       {paquete(44100, 0), paquete(kMax, 1)}, 1.0, ""},
      {"an unsigned duration past the signed range is taken with a negative time",
       {paquete(-10, std::uint64_t{1} << 63)}, static_cast<double>((std::uint64_t{1} << 63) - 10) / 44100, ""},
      {"a reset goes on", {paquete(0, 100), reinicio, paquete(0, 44100)}, 1.0, ""},
      {"an input/output error ends the scan", {paquete(0, 44100), es, paquete(0, 88200)}, 1.0, ""},
      {"any other error fails", {paquete(0, 44100), malo}, std::nullopt,
       "Error leyendo el audio: Invalid data found when processing input"},
      {"no packet of the track", {paquete(0, 100, 3)}, std::nullopt, "No se pudo determinar la duración."},
      {"only unrepresentable ends", {paquete(kMax, 5)}, std::nullopt, "No se pudo determinar la duración."},
      {"packets at 0 lasting 0", {paquete(0, 0), paquete(0, 0)}, std::nullopt, "Duración inválida"},
      {"an end before 0", {paquete(-2000, 1000)}, std::nullopt, "Duración inválida"},
  };
  for (const auto& c : casos) {
    SondaFija s;
    s.pista = pista_audio();
    s.lecturas = c.lecturas;
    const auto r = medir_duracion(s);
    if (c.esperada) {
      ASSERT_TRUE(r) << c.que << ": " << r.error();
      EXPECT_DOUBLE_EQ(r.valor(), *c.esperada) << c.que;
    } else {
      ASSERT_FALSE(r) << c.que;
      EXPECT_EQ(r.error(), c.error) << c.que;
    }
  }
  // The time base's numerator multiplies first: 3 × L ÷ 1000.
  SondaFija s;
  s.pista = pista_audio(3, 1000);
  s.lecturas = {paquete(1000, 1)};
  EXPECT_DOUBLE_EQ(medir_duracion(s).valor(), 3.0 * 1001 / 1000);
}

TEST(MedirDuracion, ElMensajeDeDuracionIndeterminada) {
  EXPECT_EQ(error_duracion(), "No se pudo determinar la duración.");
}

}  // namespace
