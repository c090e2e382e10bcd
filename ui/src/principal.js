// Entry of the page's one script.
import './estilos/base.css';
import './estilos/marco.css';
import './estilos/dialogos.css';
import './estilos/biblioteca.css';
import './estilos/live.css';
import './estilos/transporte.css';
import './estilos/arbol.css';
import './estilos/acciones.css';
import './estilos/ecualizador.css';
import './estilos/procesador.css';
import './estilos/vumetro.css';
import { alPedirCierre } from './puente.js';
import { confirmarCierre, iniciarInterfaz } from './marco.js';

console.log('Corvalo 2 iniciado');

alPedirCierre(confirmarCierre).catch((error) => {
  console.error('No se pudo escuchar el pedido de cierre de la ventana:', error);
});

document.addEventListener('DOMContentLoaded', iniciarInterfaz);
