// Installed in the page (a browser test's `evaluate`, or a window test's `evaluar`): counts what the
// page writes into its document from now on. A MutationObserver sees every change of text, child
// lists and attributes (a style, a class, a value attribute); wrappers around the writing calls that
// can leave the document as it was (a class list call, a style property, a text, an input's value)
// see the writes that changed nothing, which the observer never reports. Self-contained: its source
// is sent to the page as it stands.
//
//   await pagina.evaluate(instalarContadorEscrituras);
//   ... later: const e = await pagina.evaluate(() => window.__escrituras.leer());
//   e.cambios: the mutations, each {tipo, donde, atributo}; e.vanas: the writes that changed nothing;
//   e.pulso: how many steps the on-air row's pulse and its symbol's beat took meanwhile (their own
//   timer's writes of data-pulso and data-latido, kept apart from the rest).
export function instalarContadorEscrituras() {
  const previo = window.__escrituras;
  if (previo) {
    previo.reiniciar();
    return true;
  }
  const cambios = [];
  const vanas = [];
  let pulso = 0;
  const PULSO = ['data-pulso', 'data-latido'];
  const nombre = (nodo) => {
    const el = nodo?.nodeType === 1 ? nodo : nodo?.parentElement;
    if (!el) return '?';
    return `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}${el.classList.length ? `.${[...el.classList].join('.')}` : ''}`;
  };
  const anotar = (r) => {
    if (r.type === 'attributes' && PULSO.includes(r.attributeName)) pulso += 1;
    else cambios.push({ tipo: r.type, donde: nombre(r.target), atributo: r.attributeName ?? null });
  };
  const observador = new MutationObserver((registros) => registros.forEach(anotar));
  observador.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
  const vana = (que, nodo) => vanas.push({ que, donde: nombre(nodo) });

  // Class list calls: a call that leaves the classes as they were.
  const lista = DOMTokenList.prototype;
  for (const metodo of ['add', 'remove', 'toggle', 'replace']) {
    const original = lista[metodo];
    lista[metodo] = function (...args) {
      const antes = this.value;
      const r = original.apply(this, args);
      if (this.value === antes) vana(`classList.${metodo}(${args.join(', ')})`, null);
      return r;
    };
  }
  // The element a class list belongs to is not reachable from it: name the calls by their token.
  // Style properties, through setProperty and through each property's own setter.
  const estilo = CSSStyleDeclaration.prototype;
  const setProperty = estilo.setProperty;
  estilo.setProperty = function (propiedad, valor, ...resto) {
    const antes = this.getPropertyValue(propiedad);
    const r = setProperty.call(this, propiedad, valor, ...resto);
    if (this.getPropertyValue(propiedad) === antes) vana(`style ${propiedad}`, null);
    return r;
  };
  for (const [clave, d] of Object.entries(Object.getOwnPropertyDescriptors(estilo))) {
    if (!d.set || clave === 'cssText') continue;
    Object.defineProperty(estilo, clave, {
      ...d,
      set(valor) {
        const antes = d.get.call(this);
        d.set.call(this, valor);
        if (d.get.call(this) === antes) vana(`style.${clave}`, null);
      },
    });
  }
  // Texts and input values.
  const texto = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent');
  Object.defineProperty(Node.prototype, 'textContent', {
    ...texto,
    set(valor) {
      if (texto.get.call(this) === String(valor ?? '')) vana('textContent', this);
      texto.set.call(this, valor);
    },
  });
  const valorEntrada = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
  Object.defineProperty(HTMLInputElement.prototype, 'value', {
    ...valorEntrada,
    set(valor) {
      if (valorEntrada.get.call(this) === String(valor ?? '')) vana('value', this);
      valorEntrada.set.call(this, valor);
    },
  });

  window.__escrituras = {
    reiniciar() {
      observador.takeRecords();
      cambios.length = 0;
      vanas.length = 0;
      pulso = 0;
    },
    leer() {
      observador.takeRecords().forEach(anotar);
      return { cambios: cambios.slice(), vanas: vanas.slice(), pulso };
    },
  };
  return true;
}
