#pragma once
// What the engine's tests share: the dispatcher with one audio state, audio files encoded for
// the test, a sink of the test's own, standard error caught in a file, and a count of threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/estado_audio.h"
#include "grabacion.h"
#include "lib/ejecutor_lineas.h"
#include "platform/registro_estado.h"
#include "sumidero_propio.h"

namespace corvalo::prueba {

using json = nlohmann::json;

// The dispatcher as the window or the runner drives it, with one shared audio state.
class Motor {
 public:
  Motor() : estado(std::make_shared<EstadoAudio>()) { registro.registrar(estado); }

  // The answer line parsed: {"ok": ...} or {"err": ...}.
  json pedir(const std::string& comando, const json& args = json::object()) const {
    const json pedido = {{"cmd", comando}, {"args", args}};
    return json::parse(responder_linea(pedido.dump(), registro));
  }
  // The answer line as written (keys in their order).
  std::string linea(const std::string& comando, const json& args = json::object()) const {
    const json pedido = {{"cmd", comando}, {"args", args}};
    return responder_linea(pedido.dump(), registro);
  }
  // The result of a command that must succeed (a failed expectation otherwise).
  json ok(const std::string& comando, const json& args = json::object()) const {
    json r = pedir(comando, args);
    EXPECT_TRUE(r.contains("ok")) << comando << " " << args.dump() << " -> " << r.dump();
    return r.contains("ok") ? r["ok"] : json();
  }
  // The message of a command that must fail.
  std::string err(const std::string& comando, const json& args = json::object()) const {
    json r = pedir(comando, args);
    EXPECT_TRUE(r.contains("err")) << comando << " " << args.dump() << " -> " << r.dump();
    return r.contains("err") && r["err"].is_string() ? r["err"].get<std::string>() : "";
  }
  json estado_de(const std::string& reproductor) const {
    return ok("audio_estado", {{"reproductor", reproductor}});
  }
  // Waits until the slot's track has ended (false at the deadline).
  bool esperar_finalizado(const std::string& reproductor, std::chrono::milliseconds plazo) const {
    return esperar_que([&] { return estado_de(reproductor)["finalizado"].get<bool>(); }, plazo);
  }
  json cargar(const std::string& reproductor, const std::string& ruta, const std::string& id,
              float volumen = 1.0f) const {
    return pedir("audio_cargar_reproducir", {{"reproductor", reproductor},
                                             {"ruta", ruta},
                                             {"dispositivoId", id},
                                             {"volumen", volumen}});
  }

  RegistroEstado registro;
  std::shared_ptr<EstadoAudio> estado;
};

// A folder of audio files encoded for this test process, removed at its end.
class Archivos {
 public:
  Archivos() {
    std::string plantilla =
        (std::filesystem::temp_directory_path() / "corvalo_motor_XXXXXX").string();
    if (mkdtemp(plantilla.data())) dir_ = plantilla;
  }
  ~Archivos() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& dir() const { return dir_; }

  // A sine of `hz` at `amplitud` on both channels, `segundos` long, 44100 Hz, in the format of
  // the file's extension.
  std::string seno(const std::string& nombre, double hz, double amplitud, double segundos) {
    const std::string ruta = (dir_ / nombre).string();
    std::ostringstream o;
    o << "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"aevalsrc=" << amplitud
      << "*sin(2*PI*" << hz << "*t):s=44100:c=stereo:d=" << segundos << "\" \"" << ruta << "\"";
    EXPECT_EQ(std::system(o.str().c_str()), 0) << o.str();
    return ruta;
  }
  // A stereo file from an FFmpeg expression of t (the same on both channels), 44100 Hz.
  std::string expresion(const std::string& nombre, const std::string& expr, double segundos) {
    const std::string ruta = (dir_ / nombre).string();
    std::ostringstream o;
    o << "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"aevalsrc='" << expr
      << "':s=44100:c=stereo:d=" << segundos << "\" \"" << ruta << "\"";
    EXPECT_EQ(std::system(o.str().c_str()), 0) << o.str();
    return ruta;
  }
  // A sine of its own frequency on every channel (`hz[c]` on channel c, at `amplitud`),
  // `segundos` long at `frecuencia`, in the format of the file's extension; one channel is mono,
  // six are 5.1.
  std::string tono_por_canal(const std::string& nombre, const std::vector<double>& hz,
                             std::uint32_t frecuencia, double amplitud, double segundos) {
    const std::string ruta = (dir_ / nombre).string();
    std::ostringstream o;
    o << "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"aevalsrc='";
    for (std::size_t c = 0; c < hz.size(); ++c)
      o << (c ? "|" : "") << amplitud << "*sin(2*PI*" << hz[c] << "*t)";
    const char* disposicion = hz.size() == 1 ? "mono" : hz.size() == 6 ? "5.1" : "stereo";
    o << "':s=" << frecuencia << ":c=" << disposicion << ":d=" << segundos << "\" \"" << ruta
      << "\"";
    EXPECT_EQ(std::system(o.str().c_str()), 0) << o.str();
    return ruta;
  }
  // A file of `bytes` pseudo-random bytes that no container reader recognises.
  std::string basura(const std::string& nombre, std::size_t bytes = 4096) {
    const std::string ruta = (dir_ / nombre).string();
    std::ofstream f(ruta, std::ios::binary);
    std::uint32_t x = 2463534242u;
    for (std::size_t i = 0; i < bytes; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      f.put(static_cast<char>(x & 0xff));
    }
    return ruta;
  }

 private:
  std::filesystem::path dir_;
};

// The set-up of an engine test: the dispatcher with its audio state, a folder of files encoded
// for the test and a sink of its own on the test server (s16le 44100 Hz stereo), ready before
// the test's body runs. Further sinks come from otro_sumidero.
class PruebaMotor : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.ok()) << "the test's own sink could not be loaded"; }

  SumideroPropio& otro_sumidero(const std::string& formato = "s16le", std::uint32_t frecuencia = 44100,
                                std::uint16_t canales = 2) {
    auto& n = *otros_.emplace_back(std::make_unique<SumideroPropio>(formato, frecuencia, canales));
    EXPECT_TRUE(n.ok()) << formato << " " << frecuencia;
    return n;
  }
  double posicion(const std::string& reproductor) const {
    return m.estado_de(reproductor)["posicion"].get<double>();
  }
  // Waits until the slot's position has passed `segundos` (false at the deadline).
  bool esperar_posicion(const std::string& reproductor, double segundos,
                        std::chrono::milliseconds plazo = std::chrono::seconds(10)) const {
    return esperar_que([&] { return posicion(reproductor) > segundos; }, plazo);
  }

  Motor m;
  Archivos a;
  SumideroPropio s;

 private:
  std::vector<std::unique_ptr<SumideroPropio>> otros_;
};

// Standard error written into a file while the value lives (the engine's background threads
// write there).
class ErrorEstandar {
 public:
  ErrorEstandar() {
    ruta_ = (std::filesystem::temp_directory_path() /
             ("corvalo_stderr_" + std::to_string(getpid()) + "_" + std::to_string(cuenta_++)))
                .string();
    std::fflush(stderr);
    copia_ = dup(2);
    FILE* f = std::fopen(ruta_.c_str(), "w");
    dup2(fileno(f), 2);
    std::fclose(f);
  }
  ~ErrorEstandar() {
    std::fflush(stderr);
    dup2(copia_, 2);
    close(copia_);
    std::remove(ruta_.c_str());
  }
  std::string texto() const {
    std::fflush(stderr);
    std::ifstream f(ruta_);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Waits until the text holds `buscado` (false at the deadline).
  bool esperar(const std::string& buscado, std::chrono::milliseconds plazo) const {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (std::chrono::steady_clock::now() < fin) {
      if (texto().find(buscado) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return texto().find(buscado) != std::string::npos;
  }

 private:
  static inline int cuenta_ = 0;
  std::string ruta_;
  int copia_ = -1;
};

// Threads of this process.
inline int hilos_del_proceso() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace corvalo::prueba
