#include "commands/dispositivos.h"

#include "platform/audio/salida_audio.h"

namespace corvalo {

Resultado<std::vector<DispositivoAudio>> obtener_dispositivos_audio() {
  // Both questions to the server share one deadline: a server that stops answering holds the
  // command kPlazoServidor in all.
  const LimiteServidor limite = limite_servidor();
  // A default that cannot be read leaves every record unmarked; it never fails the listing.
  std::optional<std::string> id_predeterminado;
  if (auto p = id_dispositivo_predeterminado(limite); p.ok()) id_predeterminado = p.valor();

  auto lista = listar_dispositivos_salida(limite);
  if (!lista) return fallo("No se pudieron enumerar las salidas de audio: " + lista.error());

  std::vector<DispositivoAudio> registros;
  registros.reserve(lista.valor().size());
  for (DispositivoSalida& d : lista.valor()) {
    DispositivoAudio r;
    const bool sin_id = d.id.empty();
    r.predeterminado = !sin_id && id_predeterminado && *id_predeterminado == d.id;
    r.id = sin_id ? "sin-id-" + std::to_string(registros.size()) : std::move(d.id);
    r.nombre = d.nombre.empty() ? d.sumidero : std::move(d.nombre);
    registros.push_back(std::move(r));
  }
  return registros;
}

}  // namespace corvalo
