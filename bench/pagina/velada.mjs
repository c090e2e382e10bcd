// The LIVE list of a long evening for the page benchmarks: its session record.

export const TANDAS = 100;
export const POR_TANDA = 4;

// 100 tandas (or `tandas`) of three tracks and their curtain, all measured; `reserva` more tracks
// in a tanda before them, to be removed one by one.
export function sesionDeVelada(modoMaster, reserva = 0, tandas = TANDAS) {
  const bloquesMaster = [];
  const listaLive = [];
  if (reserva > 0) bloquesMaster.push({ id: 'reserva', color: '#3d6570', nombre: 'Reserva' });
  for (let i = 0; i < reserva; i += 1) {
    listaLive.push({
      nombre: `Reserva ${i + 1}`, archivo: 'r.mp3', ruta: `/musica/r${i}.mp3`, extension: 'mp3',
      duracion: 160, valido: true, idTanda: `1-r-${i}`, bloqueMaster: 'reserva',
    });
  }
  for (let t = 0; t < tandas; t += 1) {
    const id = `bloque-${t}`;
    bloquesMaster.push({ id, color: '#285a85', nombre: `Tanda ${t + 1}` });
    for (let i = 0; i < POR_TANDA; i += 1) {
      const cortina = i === POR_TANDA - 1;
      const nombre = cortina ? `Cortina ${t + 1}` : `Orquesta ${t + 1} — Tema ${i + 1}`;
      const entrada = {
        nombre, archivo: `${nombre}.mp3`, ruta: `/musica/${nombre}.mp3`, extension: 'mp3',
        duracion: 150 + i * 7, valido: true, idTanda: `1-${t}-${i}`, bloqueMaster: id,
      };
      if (cortina) entrada.origen = 'cortinas';
      listaLive.push(entrada);
    }
  }
  return { modoMaster, bloquesMaster, bloqueElegido: 'bloque-0', listaLive, indiceLiveActual: reserva + 5 };
}
