// Page-side half of the window test: injected by corvalo2-prueba-ventana after the shell's own
// scripts. It reports one line per check on the "prueba" channel; ventana_real.sh reads them.
// The shell script puts the paths in place of the @...@ marks.
(function () {
  "use strict";
  const canal = window.webkit.messageHandlers.prueba;
  const informar = (clave, valor) => canal.postMessage(clave + " " + (typeof valor === "string" ? valor : JSON.stringify(valor)));
  const C = window.__CORVALO__;
  const resultado = (p) => p.then((v) => ["ok", v], (e) => ["err", e]);
  const FASE = "@FASE@";

  function duracion(ruta) {
    return new Promise((resolver) => {
      const a = new Audio();
      const fin = setTimeout(() => resolver("sin respuesta"), 20000);
      a.addEventListener("loadedmetadata", () => { clearTimeout(fin); resolver(a.duration.toFixed(1)); });
      a.addEventListener("error", () => { clearTimeout(fin); resolver("error " + (a.error && a.error.code)); });
      a.preload = "metadata";
      a.src = C.urlArchivo(ruta);
    });
  }

  async function primera() {
    informar("pagina", location.href);
    informar("puente", [C.so, C.separador, C.esquema].join(" "));
    informar("archivos_pagina", [(await fetch("/index.html")).status, (await fetch("/assets/no-existe.js")).status].join(" "));
    informar("desconocido", await resultado(C.invocar("comando_inexistente", {})));
    informar("audio_estado", await resultado(C.invocar("audio_estado", { reproductor: "master" })));
    informar("remove", await resultado(C.invocar("plugin:fs|remove", { path: "@DATOS@/x" })));
    informar("passwd", await resultado(C.invocar("plugin:fs|read_text_file", { path: "/etc/passwd" })));
    informar("punto", await resultado(C.invocar("plugin:fs|read_text_file", { path: "@DATOS@/../../../../etc/passwd" })));
    informar("webview", await resultado(C.invocar("plugin:fs|read_dir", { path: "@DATOS@/webview" })));
    informar("escribir", await resultado(C.invocar("plugin:fs|write_text_file", { path: "@DATOS@/prueba.txt", contents: "hola ñandú" })));
    informar("leer", await resultado(C.invocar("plugin:fs|read_text_file", { path: "@DATOS@/prueba.txt" })));
    const rid = await C.invocar("plugin:fs|read_text_file_lines", { path: "@DATOS@/prueba.txt" });
    const l1 = await C.invocar("plugin:fs|read_text_file_lines_next", { rid });
    const l2 = await C.invocar("plugin:fs|read_text_file_lines_next", { rid });
    informar("lineas", [l1, l2]);
    // A FIFO in the page's scope: every file operation refuses it at once (a plain open would
    // wait for the other end and freeze the window).
    informar("fifo", [
      await resultado(C.invocar("plugin:fs|read_text_file", { path: "@DATOS@/tuberia.m3u8" })),
      await resultado(C.invocar("plugin:fs|read_file", { path: "@DATOS@/tuberia.m3u8" })),
      await resultado(C.invocar("plugin:fs|read_text_file_lines", { path: "@DATOS@/tuberia.m3u8" })),
      await resultado(C.invocar("plugin:fs|write_text_file", { path: "@DATOS@/tuberia.m3u8", contents: "x" })),
    ]);
    informar("permisos", await resultado(C.invocar("plugin:fs|write_text_file", { path: "@DATOS@/permisos-concedidos.json", contents: "{}" })));
    informar("abrir_file", await resultado(C.invocar("plugin:opener|open_url", { url: "file:///etc/passwd" })));
    informar("mover", await resultado(C.invocar("plugin:window|set_position", { x: 0, y: 0 })));
    // 100 000 nested arrays sent with the key (put into the message text, which JSON.stringify
    // could not write): refused by name, as a command's arguments and as an event's payload.
    {
      const canalH = window.webkit.messageHandlers.corvalo;
      const enviarH = canalH.postMessage.bind(canalH);
      const hondo = "[".repeat(100000) + "]".repeat(100000);
      canalH.postMessage = (m) => enviarH(m.replace('"@HONDO@"', hondo));
      try {
        informar("anidado", await resultado(C.invocar("obtener_duracion_audio", { ruta: "/no/existe.mp3", z: "@HONDO@" })));
        informar("anidado_evento", await resultado(C.invocar("plugin:event|emit", { event: "prueba-honda", payload: "@HONDO@" })));
      } finally {
        canalH.postMessage = enviarH;
      }
    }
    // Without the invoke key nothing runs: were this destroy carried out, no further line would come.
    window.webkit.messageHandlers.corvalo.postMessage(JSON.stringify({ comando: "plugin:window|destroy", args: {}, id: 900000, clave: "x" }));
    window.webkit.messageHandlers.corvalo.postMessage(JSON.stringify({ comando: "plugin:window|destroy", args: {}, id: 900001 }));
    await new Promise((r) => setTimeout(r, 1500));
    informar("clave_falsa", "sigue abierta");
    informar("duracion_wav", await duracion("@MUSICA@/tono uno.wav"));
    informar("duracion_mp3", await duracion("@MUSICA@/sub/tono#dos.mp3"));
    informar("almacen", String(localStorage.getItem("prueba.almacen")));
    localStorage.setItem("prueba.almacen", "@MARCA@");

    // Link clicks: only target "_blank" (or Ctrl/Shift) to http, https, mailto or tel is taken
    // over and handed to the opener; the request is caught here so that no browser starts.
    const canalC = window.webkit.messageHandlers.corvalo;
    const enviar = canalC.postMessage.bind(canalC);
    const abiertas = [];
    canalC.postMessage = (m) => {
      const o = JSON.parse(m);
      if (o.comando === "plugin:opener|open_url") abiertas.push(o.args.url); else enviar(m);
    };
    const clic = (href, target, extra) => {
      const a = document.createElement("a");
      a.href = href;
      if (target) a.target = target;
      const span = document.createElement("span");
      a.appendChild(span);
      document.body.appendChild(a);
      const libre = span.dispatchEvent(new MouseEvent("click", Object.assign({ bubbles: true, cancelable: true, button: 0 }, extra || {})));
      a.remove();
      return libre ? "pagina" : "abridor";
    };
    informar("enlaces", [
      clic("https://example.com/tango", "_blank"),
      clic("https://example.com/plain"),
      clic("mailto:dj@example.com", null, { ctrlKey: true }),
      clic("file:///etc/passwd", "_blank"),
      clic("https://example.com/alt", "_blank", { altKey: true }),
      clic("https://example.com/b2", "_blank", { button: 1 }),
    ].join(",") + " " + abiertas.join(","));
    canalC.postMessage = enviar;
    await new Promise((r) => setTimeout(r, 300));
    informar("sigue_en", location.href);

    const p = window.confirm("¿Seguimos con la prueba?");
    informar("confirm_promesa", String(p instanceof Promise));
    informar("dialogo_mensaje", "abierto");
    informar("confirm", String(await p));

    const carpeta = await resultado(C.invocar("plugin:dialog|open", { directory: true, recursive: true, multiple: false, title: "Carpeta de prueba", defaultPath: "@MUSICA@" }));
    informar("carpeta", carpeta);
    if (carpeta[0] === "ok" && carpeta[1]) {
      const lista = await resultado(C.invocar("plugin:fs|read_dir", { path: carpeta[1] }));
      informar("lista", lista[0] === "ok" ? lista[1].map((e) => e.name + (e.isDirectory ? "/" : "")).sort().join(",") : lista);
      const sub = await resultado(C.invocar("plugin:fs|read_dir", { path: carpeta[1] + "/sub" }));
      informar("lista_sub", sub[0] === "ok" ? sub[1].map((e) => e.name).sort().join(",") : sub);
    }

    // A file dropped from outside reaches nothing of the page.
    for (const tipo of ["dragenter", "dragover", "drop"])
      document.addEventListener(tipo, () => informar("arrastre_en_pagina", tipo), true);

    // Zoom: Ctrl with plus, minus or the wheel must leave the page's scale as it is.
    const medida = () => [window.innerWidth, window.devicePixelRatio, window.visualViewport ? window.visualViewport.scale : 1].join(" ");
    informar("zoom_inicial", medida());
    window.addEventListener("keyup", (e) => {
      if (e.key === "+" || e.key === "-") setTimeout(() => informar("zoom_tecla" + e.key, medida()), 500);
    });
    window.addEventListener("wheel", (e) => {
      if (e.ctrlKey) setTimeout(() => informar("zoom_rueda", medida()), 500);
    }, { passive: true });

    await C.escuchar("cerrar-solicitado", () => {
      informar("cerrar-solicitado", "{}");
      setTimeout(() => {
        localStorage.setItem("prueba.cierre", "guardado al cerrar");
        C.invocar("plugin:window|destroy", {});
      }, 5000);
    });
    informar("escuchando", "cerrar-solicitado");
  }

  async function segunda() {
    informar("almacen", String(localStorage.getItem("prueba.almacen")));
    informar("cierre", String(localStorage.getItem("prueba.cierre")));
    const lista = await resultado(C.invocar("plugin:fs|read_dir", { path: "@MUSICA@/sub" }));
    informar("lista_sub", lista[0] === "ok" ? lista[1].map((e) => e.name).sort().join(",") : lista);
    informar("otra", await resultado(C.invocar("plugin:fs|read_dir", { path: "@OTRA@" })));
    informar("fin", "destroy");
    await C.invocar("plugin:window|destroy", {});
  }

  window.addEventListener("load", () => {
    (FASE === "1" ? primera() : segunda()).catch((e) => informar("excepcion", String(e && e.stack ? e.stack : e)));
  });
})();
