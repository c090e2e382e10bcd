#pragma once
// What a load and the file test both do before they decode: the file must exist, the device must
// be found by its id text and an output opened on it, and the file opened for reading. Each step
// fails with its own message, and whatever was built goes with the failure.
#include <memory>
#include <string>

#include "platform/audio/salida_audio.h"
#include "platform/medios/archivo.h"
#include "platform/resultado.h"

namespace corvalo {

struct SalidaYArchivo {
  std::shared_ptr<SalidaAudio> salida;
  ArchivoAbierto archivo;
};

// The first listed device whose id text equals `dispositivo_id` byte for byte (a device without
// an id counts as the empty text), or "No se encontró el dispositivo de salida: {}". A failed
// listing answers "No se pudieron enumerar las salidas: {}". Waits for the server until `limite`.
Resultado<DispositivoSalida> buscar_dispositivo(const std::string& dispositivo_id,
                                                LimiteServidor limite = limite_servidor());

// Existence, device list, device match, output format, output and file, in that order. The
// listing and the opening of the output wait for the server kPlazoServidor in all.
Resultado<SalidaYArchivo> preparar_salida_y_archivo(const std::string& ruta,
                                                    const std::string& dispositivo_id);

// The message for a decoder that could not be created over a file.
std::string error_decodificar(const std::string& error_decodificador);

}  // namespace corvalo
