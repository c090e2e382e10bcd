// The page state shared between the page's modules, one instance for the page's whole life.
// Modules read and write the fields of `estado` directly; a module keeps state that no other
// module reads to itself. Start values are those the page begins with before the session is read.
export const estado = {
  // Saved session
  configLive: { fadeSegundos: 5, pausaSegundos: 0 },
  sesionInicial: null,
  restaurando: false,
  restauracionTerminada: false,

  // Library and cortinas browser
  temasBiblioteca: [],
  temasCortinas: [],
  carpetaBiblioteca: null,
  carpetaCortinas: null,
  vistaListados: 'lista',
  divisionBiblioteca: 62,
  indiceElegidoBiblioteca: -1,
  indiceElegidoCortinas: -1,

  // LIVE list and tandas
  listaLive: [],
  modoMaster: 'tandas',
  bloquesMaster: [],
  bloqueElegido: null,

  // Pointer drag and drop
  bloqueoClicHasta: 0,

  // MASTER and CUE transport
  indiceLiveActual: -1,
  posicionMaster: 0,
  entradaAReanudar: null,
  indiceSonando: -1,
  finMasterAtendido: false,
  esperandoSiguiente: false,
  avancePendiente: null,
  fadeEnCurso: false,
  indiceCue: -1,
  origenCue: 'biblioteca',
  finCueAtendido: false,

  // Processor dialog
  procesadorVisible: 'comp',
  bandaElegida: 0,
};
