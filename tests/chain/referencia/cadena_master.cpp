// Frozen copy of the MASTER chain's code as it stood before its speed work, in its own namespace:
// the bit-exactness test compares the chain against it. Not to be changed.
#include "referencia/cadena_master.h"

#include "referencia/fuente_con_dsp.h"
#include "referencia/fuente_con_eq.h"
#include "referencia/fuente_con_medidor.h"

namespace corvalo::referencia {

std::unique_ptr<Fuente> construir_cadena_master(std::unique_ptr<Fuente> decodificador,
                                                const EstadoAudio& estado,
                                                std::shared_ptr<CeldaPico> pico_izq,
                                                std::shared_ptr<CeldaPico> pico_der) {
  pico_izq->store(0);
  pico_der->store(0);
  auto eq = std::make_unique<FuenteConEq>(std::move(decodificador), estado.eq, estado.eq_version);
  auto dsp = std::make_unique<FuenteConDsp>(std::move(eq), estado.dsp, estado.dsp_version,
                                            estado.medidas);
  return std::make_unique<FuenteConMedidor>(std::move(dsp), std::move(pico_izq),
                                            std::move(pico_der));
}

}  // namespace corvalo::referencia
