/*
 * Builds the JavaScript that links a page to the shell: one long script that sets up the page's
 * side, and short scripts that call into it. The page's side posts its calls to the `tarvelan`
 * message handler with the token and an id, and keeps the matching promises, listeners and
 * channels in its own closure. Answers, events, visibility changes and channel messages come back
 * as the short scripts, each calling a `__tarvelan...` function that the long script defined on
 * `window`. The C++ functions hold no state and only return text, so running the scripts, and in
 * which order, is up to the caller.
 */
#include "shell/puente.h"

#include "core/json.h"

namespace tarvelan::shell {

namespace {
// A second run in the same page returns at the first test, which keeps the listeners and pending
// calls already there. Call ids start at a multiple of 2^20 below 2^40, so they stay exact as
// JavaScript numbers. `responder` removes the entry before settling it, so a repeated or unknown
// id does nothing. `listen` wraps the handler in a new function: the same handler added twice runs
// twice, and each returned function removes only its own. `despachar` walks a copy of the set, so
// handlers may unsubscribe while it runs, and rethrows an error from a timer so the remaining
// handlers still get the event.
constexpr std::string_view kGuion = R"JS((() => {
  'use strict';
  if (window.__TARVELAN__) return;
  const TOKEN = __TOKEN__;
  const ETIQUETA = __ETIQUETA__;
  const manejador = window.webkit.messageHandlers.tarvelan;
  const oyentes = new Map();
  const canales = new Map();
  const texto = (e) => (e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e));
  const aBuffer = (b64) => {
    const s = atob(b64);
    const u = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) u[i] = s.charCodeAt(i);
    return u.buffer;
  };
  // Each call carries an id and its answer comes back as a script naming it, like events do: no
  // JavaScript value of the shell's own making ever reaches the page. Ids start at random so an answer
  // meant for an earlier load of the page matches nothing here.
  const pendientes = new Map();
  let proxima = Math.floor(Math.random() * 0x100000) * 0x100000;
  // `alResponder` sees the answer inside the evaluation that brings it, before any script after it.
  const enviar = (mensaje, alResponder) =>
    new Promise((ok, mal) => {
      const id = ++proxima;
      pendientes.set(id, { ok: alResponder ? (v) => (alResponder(v), ok(v)) : ok, mal });
      try {
        manejador.postMessage(Object.assign({ t: TOKEN, id }, mensaje));
      } catch (e) {
        pendientes.delete(id);
        mal(texto(e));
      }
    });
  // Answers and events arrive as JSON texts, many to one evaluation: each is parsed on its own, so
  // one that cannot be read fails alone, and a key "__proto__" stays a key.
  const leer = (json) => {
    try {
      return { v: JSON.parse(json) };
    } catch (e) {
      return { error: texto(e) };
    }
  };
  // Bytes wait in the shell and are fetched on the raw road, never carried inside a script.
  const crudos = async (clave) => {
    const r = await fetch('tarvelan://app/__respuesta/' + encodeURIComponent(clave), {
      method: 'POST',
      headers: { 'x-tarvelan-token': TOKEN },
    });
    if (!r.ok) throw await r.text();
    return r.arrayBuffer();
  };
  const responder = (id, ok, json) => {
    const p = pendientes.get(id);
    if (!p) return;
    pendientes.delete(id);
    const r = leer(json);
    if ('error' in r) p.mal(r.error);
    else if (!ok) p.mal(String(r.v));
    else if (r.v && typeof r.v.c === 'string') crudos(r.v.c).then(p.ok, (e) => p.mal(texto(e)));
    else p.ok(r.v && r.v.v);
  };
  // The window's visibility as the shell last told it: it answers the first query and tells every
  // change after it, in the order it sends answers. Each change also reaches the listeners of an
  // event by the query's name, so the page follows the window without asking on a timer.
  const VISIBLE = 'marco:ventana|visible';
  let visible = null;
  async function invoke(cmd, args, opciones) {
    cmd = String(cmd);
    if (cmd === VISIBLE) {
      if (visible !== null) return visible;
      return enviar({ tipo: 'invoke', cmd, args: '{}' }, (v) => {
        if (typeof v === 'boolean') visible = v;
      });
    }
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      const headers = Object.assign({}, (opciones && opciones.headers) || {});
      headers['x-tarvelan-token'] = TOKEN;
      let r;
      try {
        r = await fetch('tarvelan://app/__ipc/' + encodeURIComponent(cmd), { method: 'POST', body: args, headers });
      } catch (e) {
        throw texto(e);
      }
      if (!r.ok) throw await r.text();
      const tipo = r.headers.get('content-type') || '';
      return tipo.startsWith('application/json') ? r.json() : r.arrayBuffer();
    }
    const cuerpo = JSON.stringify(args === undefined ? {} : args);
    return enviar({ tipo: 'invoke', cmd, args: cuerpo === undefined ? 'null' : cuerpo });
  }
  async function listen(evento, handler) {
    evento = String(evento);
    let set = oyentes.get(evento);
    if (!set) oyentes.set(evento, (set = new Set()));
    const propio = (p) => handler(p);
    set.add(propio);
    return () => {
      set.delete(propio);
    };
  }
  async function emit(evento, payload) {
    const carga = JSON.stringify(payload === undefined ? null : payload);
    await enviar({ tipo: 'emitir', evento: String(evento), carga: carga === undefined ? 'null' : carga });
  }
  let siguiente = Math.floor(Math.random() * 0x100000) * 0x1000;
  function canal() {
    const id = ++siguiente;
    const c = { id, onmessage: () => {}, toJSON: () => ({ __canal__: id }) };
    canales.set(id, c);
    return c;
  }
  const despachar = (evento, json) => {
    const set = oyentes.get(evento);
    if (!set) return;
    const r = leer(json);
    if ('error' in r) {
      console.error('evento ' + evento + ' ilegible: ' + r.error);
      return;
    }
    const payload = r.v;
    for (const h of [...set]) {
      try {
        h(payload);
      } catch (e) {
        setTimeout(() => {
          throw e;
        });
      }
    }
  };
  const alCanal = (id, b64) => {
    const c = canales.get(id);
    if (c) c.onmessage(aBuffer(b64));
  };
  Object.defineProperty(window, '__tarvelanDespachar', { value: despachar });
  Object.defineProperty(window, '__tarvelanCanal', { value: alCanal });
  Object.defineProperty(window, '__tarvelanResponder', { value: responder });
  Object.defineProperty(window, '__tarvelanVisible', {
    value: (v) => {
      if (typeof v !== 'boolean') return;
      visible = v;
      despachar(VISIBLE, JSON.stringify(v));
    },
  });
  Object.defineProperty(window, '__TARVELAN__', {
    value: Object.freeze({ invoke, listen, emit, canal, etiqueta: ETIQUETA }),
    enumerable: true,
  });
})();
)JS";

// Replaces only the first occurrence and leaves the text alone when the mark is absent. The
// inserted value is not searched again by the same call.
void reemplazar(std::string& s, std::string_view marca, const std::string& valor) {
  if (auto i = s.find(marca); i != std::string::npos) s.replace(i, marca.size(), valor);
}
}  // namespace

// Both marks stand in the script without quotes, because the JSON text brings its own: a label
// `main` turns the line into `const ETIQUETA = "main";`, with any quote or backslash inside it
// escaped.
std::string guion_puente(std::string_view token, std::string_view etiqueta) {
  std::string s(kGuion);
  reemplazar(s, "__TOKEN__", core::compacto(core::Json(std::string(token))));
  reemplazar(s, "__ETIQUETA__", core::compacto(core::Json(std::string(etiqueta))));
  return s;
}

namespace {
// A JSON text as a script's string literal: the script parser never looks inside it.
std::string literal(std::string_view texto) { return core::compacto(core::Json(std::string(texto))); }
}  // namespace

// The payload is encoded twice: `{"a":1}` travels as the literal `"{\"a\":1}"`, and `despachar`
// parses it back. The `&&` test makes the script do nothing in a page where the bridge has not
// run, instead of throwing.
std::string guion_evento(std::string_view evento, std::string_view json_compacto) {
  return "window.__tarvelanDespachar&&window.__tarvelanDespachar(" + literal(evento) + "," + literal(json_compacto) +
         ")";
}

// With `ok`, `json` is expected to be an object: `{"v":5}` resolves the call with 5, while a
// string under `c` is taken as the key of waiting bytes, which the page fetches before resolving.
// Without `ok`, the parsed value itself becomes the rejection text.
std::string guion_respuesta(std::uint64_t id, bool ok, std::string_view json) {
  return "window.__tarvelanResponder&&window.__tarvelanResponder(" + std::to_string(id) + (ok ? ",true," : ",false,") +
         literal(json) + ")";
}

// Written as a bare boolean because the page ignores other types. The page stores the value before
// telling its listeners, so a listener that queries the visibility already gets the new one.
std::string guion_visible(bool visible) {
  return std::string("window.__tarvelanVisible&&window.__tarvelanVisible(") + (visible ? "true" : "false") + ")";
}

// The base64 text goes between the quotes unescaped, which works because its alphabet has neither
// quotes nor backslashes; pass nothing else here. Empty text reaches the channel as a zero-length
// buffer, and an id the page does not know is ignored.
std::string guion_canal(std::uint64_t id, std::string_view base64) {
  return "window.__tarvelanCanal&&window.__tarvelanCanal(" + std::to_string(id) + ",\"" + std::string(base64) + "\")";
}

}  // namespace tarvelan::shell
