#include "engine/preparacion.h"

#include "platform/nombres_sistema.h"

namespace corvalo {

Resultado<DispositivoSalida> buscar_dispositivo(const std::string& dispositivo_id,
                                                LimiteServidor limite) {
  auto lista = listar_dispositivos_salida(limite);
  if (!lista) return fallo("No se pudieron enumerar las salidas: " + lista.error());
  for (DispositivoSalida& d : lista.valor())
    if (d.id == dispositivo_id) return std::move(d);
  return fallo("No se encontró el dispositivo de salida: " + dispositivo_id);
}

Resultado<SalidaYArchivo> preparar_salida_y_archivo(const std::string& ruta,
                                                    const std::string& dispositivo_id) {
  // A file or a folder passes; a folder is refused when it is opened.
  // The path as the page and the runner give it; its own bytes for the system (nombres_sistema.h).
  const std::string bytes = ruta_de_texto(ruta);
  if (!existe_ruta(bytes)) return fallo("El archivo no existe: " + ruta);

  // One deadline for every wait on the server: a server that stops answering holds the command
  // (and the window's page) kPlazoServidor at the most.
  const LimiteServidor limite = limite_servidor();
  auto dispositivo = buscar_dispositivo(dispositivo_id, limite);
  if (!dispositivo) return fallo(dispositivo.error());

  auto formato = formato_predeterminado(dispositivo.valor());
  if (!formato) return fallo("No se pudo preparar la salida seleccionada: " + formato.error());

  auto salida = SalidaAudio::abrir(dispositivo.valor(), formato.valor(), limite);
  if (!salida) return fallo("No se pudo abrir la salida seleccionada: " + salida.error());

  auto archivo = abrir_archivo(bytes);
  if (!archivo) return fallo("No se pudo abrir el archivo de audio: " + archivo.error());

  return SalidaYArchivo{std::move(salida.valor()), std::move(archivo.valor())};
}

std::string error_decodificar(const std::string& error_decodificador) {
  return "No se pudo decodificar el archivo de audio: " + error_decodificador;
}

}  // namespace corvalo
