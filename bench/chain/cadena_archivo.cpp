// Times the MASTER chain with everything on over an audio file, read by the program's own
// decoder and pulled as the player pulls it (runs of 5 ms of audio), or, with --solo-lectura,
// the decoder alone. Prints the seconds of audio, the seconds it took and the real-time factor;
// with --ganancias, the equaliser's 30 gains and exits (for graphs that mirror the settings).
//   cadena_archivo [--solo-lectura] ARCHIVO
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chain/cadena_master.h"
#include "engine/estado_audio.h"
#include "platform/medios/decodificador.h"
#include "todo_encendido.h"

using namespace corvalo;

int main(int argc, char** argv) {
  bool solo_lectura = false;
  const char* ruta = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--solo-lectura") == 0) {
      solo_lectura = true;
    } else if (std::strcmp(argv[i], "--ganancias") == 0) {
      for (int k = 0; k < 30; ++k) std::printf("%g\n", banco::ganancia_todo_encendido(k));
      return 0;
    } else {
      ruta = argv[i];
    }
  }
  if (!ruta) {
    std::fprintf(stderr, "uso: cadena_archivo [--solo-lectura] ARCHIVO\n");
    return 2;
  }
  auto archivo = abrir_archivo(ruta);
  if (!archivo) {
    std::fprintf(stderr, "%s\n", archivo.error().c_str());
    return 1;
  }
  const auto inicio = std::chrono::steady_clock::now();
  auto decodificador = abrir_decodificador(std::move(archivo.valor()), std::nullopt, false);
  if (!decodificador) {
    std::fprintf(stderr, "%s\n", decodificador.error().c_str());
    return 1;
  }
  std::unique_ptr<Fuente> fuente = std::move(decodificador.valor());
  EstadoAudio estado;
  if (!solo_lectura) {
    banco::todo_encendido(estado);
    fuente = construir_cadena_master(std::move(fuente), estado, std::make_shared<CeldaPico>(0),
                                     std::make_shared<CeldaPico>(0));
  }
  const std::uint16_t canales = fuente->canales();
  const std::uint32_t fs = fuente->frecuencia_muestreo();
  // The player reads its controls every 5 ms of output and takes the samples in between at once.
  std::vector<float> tanda(std::max<std::size_t>(1, fs / 200 * canales));
  std::uint64_t muestras = 0;
  float acumulado = 0.0f;
  while (std::size_t n = fuente->llenar(tanda.data(), tanda.size())) {
    muestras += n;
    acumulado += tanda[0];
  }
  const double segundos =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  const double audio = static_cast<double>(muestras) / canales / fs;
  std::printf("audio_s=%.3f tiempo_s=%.4f tiempo_real_x=%.1f control=%g\n", audio, segundos,
              audio / segundos, static_cast<double>(acumulado));
  return 0;
}
