/*
 * Works out how long an audio file lasts, in seconds. The path is opened, wrapped in a probe with
 * the extension as an optional hint, and measured from the default track. A frame count and rate
 * give the answer directly; otherwise the packets are read through, which consumes the probe, and
 * the last usable end time is scaled by the time base.
 */
#include "commands/duracion.h"

#include <limits>
#include <optional>

#include "platform/medios/archivo.h"
#include "platform/nombres_sistema.h"

namespace corvalo {

std::string error_duracion() { return "No se pudo determinar la duración."; }

namespace {

// timestamp + duration as a signed 64-bit sum; no value when it leaves the signed range.
std::optional<std::int64_t> fin_de_paquete(std::int64_t marca, std::uint64_t duracion) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (duracion > static_cast<std::uint64_t>(kMax)) {
    // Only a negative timestamp can bring such a duration back into range.
    if (marca >= 0) return std::nullopt;
    // Adding 1 before negating keeps the lowest 64-bit value from overflowing. With marca -5 and
    // duracion 2^63 this gives 2^63 - 4 - 1 = 2^63 - 5, which fits.
    const std::uint64_t resto = duracion - static_cast<std::uint64_t>(-(marca + 1)) - 1;
    if (resto > static_cast<std::uint64_t>(kMax)) return std::nullopt;
    return static_cast<std::int64_t>(resto);
  }
  const auto d = static_cast<std::int64_t>(duracion);
  // d is not negative here, so kMax - d cannot overflow and only the upper bound needs a check.
  if (marca > kMax - d) return std::nullopt;
  return marca + d;
}

}  // namespace

Resultado<double> medir_duracion(SondaMedios& sonda) {
  const auto pista = sonda.pista_por_defecto();
  if (!pista) return fallo("No se encontró una pista de audio");
  if (!pista->base_tiempo) return fallo("No se pudo obtener la base de tiempo");
  if (pista->parametros != TipoCodec::audio)
    return fallo("No se pudieron obtener los parámetros de audio");
  if (pista->cuadros && pista->frecuencia && *pista->frecuencia != 0)
    return static_cast<double>(*pista->cuadros) / static_cast<double>(*pista->frecuencia);

  std::optional<std::int64_t> ultimo_fin;
  for (bool seguir = true; seguir;) {
    auto lectura = sonda.siguiente_paquete();
    if (std::holds_alternative<FinFlujo>(lectura)) break;
    if (const auto* e = std::get_if<ErrorLectura>(&lectura)) {
      switch (e->clase) {
        case ClaseErrorLectura::reiniciar:
          continue;
        case ClaseErrorLectura::entrada_salida:
          // Ends the loop through its condition, keeping the end time found so far.
          seguir = false;
          continue;
        case ClaseErrorLectura::otro:
          return fallo("Error leyendo el audio: " + e->texto);
      }
    }
    const auto& p = std::get<PaqueteSonda>(lectura);
    if (p.pista != pista->id) continue;
    // The latest packet wins, even if an earlier one ended later; a sum out of range leaves the
    // previous value.
    if (const auto fin = fin_de_paquete(p.marca, p.duracion)) ultimo_fin = fin;
  }
  if (!ultimo_fin) return fallo(error_duracion());
  // With a time base of 1/1000, an end of 2500 gives 2.5 seconds.
  const double d = static_cast<double>(pista->base_tiempo->numerador) *
                   static_cast<double>(*ultimo_fin) /
                   static_cast<double>(pista->base_tiempo->denominador);
  // Written as a negation so that NaN is rejected too.
  if (!(d > 0)) return fallo("Duración inválida");
  return d;
}

Resultado<double> obtener_duracion_audio(const std::string& ruta) {
  auto archivo = abrir_archivo(ruta_de_texto(ruta));  // the text's own bytes (nombres_sistema.h)
  if (!archivo) return fallo("No se pudo abrir el archivo: " + archivo.error());
  std::optional<std::string> pista_extension;
  if (const auto ext = extension_de_ruta(ruta); ext && es_utf8_valido(*ext))
    pista_extension = std::string(*ext);
  auto sonda = SondaMedios::abrir(std::move(archivo.valor()), std::move(pista_extension));
  if (!sonda) return fallo("No se pudo analizar el audio: " + sonda.error());
  return medir_duracion(*sonda.valor());
}

}  // namespace corvalo
