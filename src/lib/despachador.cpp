/*
 * Turns a named call into an answer. despachar_comando finds the table entry and the registered
 * body, then runs ejecutar either in place or in a task. ejecutar decodes the arguments against
 * the table, calls the body and converts its result into a response. The two maps are read without
 * a lock, also from tasks, so all bodies and validators must be registered before the first call
 * is dispatched.
 */
#include "lib/despachador.h"

#include <exception>

#include "core/errores.h"

namespace tarvelan::lib {

using core::Json;

std::string no_encontrado(std::string_view nombre) { return "Command " + core::citar(nombre) + " not found"; }

void Despachador::cuerpo(std::string_view comando, host::Cuerpo c) {
  // An unknown or repeated name is a programming error and stops the program at registration.
  if (!buscar_comando(comando) || cuerpos_.contains(comando)) std::terminate();
  cuerpos_.emplace(std::string(comando), std::move(c));
}

void Despachador::validador(std::string_view registro, host::Validador v) {
  // Unlike a body, a validator registered again replaces the earlier one.
  validadores_.insert_or_assign(std::string(registro), std::move(v));
}

std::expected<void, std::string> Despachador::comprobar(std::string_view tipo, const Json& v) const {
  // Reads the value as T and keeps only the error. T cannot be deduced from an argument, hence the
  // explicit operator() calls below.
  auto como = [&]<class T>() -> std::expected<void, std::string> {
    auto r = core::leer<T>(v);
    if (!r) return std::unexpected(r.error());
    return {};
  };
  if (tipo == "text") return como.template operator()<std::string>();
  if (tipo == "bool") return como.template operator()<bool>();
  if (tipo == "u16") return como.template operator()<std::uint16_t>();
  if (tipo == "u32") return como.template operator()<std::uint32_t>();
  if (tipo == "u64") return como.template operator()<std::uint64_t>();
  if (tipo == "bytes") return como.template operator()<std::vector<std::uint8_t>>();
  if (tipo == "map<text>") return como.template operator()<std::map<std::string, std::string>>();
  if (tipo == "channel") {
    // The key must be known to exist before the next line, since operator[] on a const Json does
    // not add a missing one.
    if (!v.is_object() || !v.contains("__canal__")) return std::unexpected(core::tipo_invalido(v, "a channel"));
    auto id = core::leer<std::uint64_t>(v["__canal__"]);
    if (!id) return std::unexpected(id.error());
    return {};
  }
  if (tipo.starts_with("list<")) {
    // Drops "list<" and the closing ">": "list<RemoteFile>" has 16 characters, so 10 are taken
    // from position 5. The element type is checked recursively, the first bad element decides the
    // error, and an empty list passes.
    auto elemento = tipo.substr(5, tipo.size() - 6);
    if (!v.is_array()) return std::unexpected(core::tipo_invalido(v, "a sequence"));
    for (const auto& e : v)
      if (auto r = comprobar(elemento, e); !r) return r;
    return {};
  }
  auto it = validadores_.find(tipo);
  if (it == validadores_.end()) std::terminate();  // a body was registered without its records
  return it->second(v);
}

std::expected<host::Args, std::string> Despachador::decodificar(const Comando& c,
                                                                const host::Llamada& llamada) const {
  auto invalidos = [&](std::string_view clave, std::string_view causa) {
    return std::unexpected("invalid args `" + std::string(clave) + "` for command `" + std::string(c.nombre) +
                           "`: " + std::string(causa));
  };
  std::map<std::string, std::shared_ptr<host::CanalPagina>> canales;
  const Json* objeto = nullptr;
  if (const auto* j = std::get_if<Json>(&llamada.carga); j && j->is_object()) objeto = j;
  for (const auto& a : c.argumentos) {
    // The test sits inside the loop, so a command that lists no arguments can still receive a
    // bytes payload.
    if (std::holds_alternative<host::Bytes>(llamada.carga))
      return invalidos(a.clave, "command " + std::string(c.nombre) + " expected a value for key " +
                                    std::string(a.clave) + " but the IPC call used a bytes payload");
    const Json* v = nullptr;
    if (objeto) {
      auto it = objeto->find(std::string(a.clave));
      if (it != objeto->end()) v = &*it;
    }
    // For an optional argument, null counts as absent. For a required one, a missing key is
    // reported as such, while an explicit null goes on to the type check. Past this block v always
    // points to a value.
    if (!v || v->is_null()) {
      if (a.opcional) continue;
      if (!v)
        return invalidos(a.clave, "command " + std::string(c.nombre) + " missing required key " + std::string(a.clave));
    }
    if (auto r = comprobar(a.tipo, *v); !r) return invalidos(a.clave, r.error());
    if (a.tipo == "channel") {
      // comprobar has already confirmed that the key exists and holds a number of this type.
      auto id = (*v)["__canal__"].get<std::uint64_t>();
      auto canal = app_.plataforma().canal(id);
      if (!canal) return invalidos(a.clave, "unknown channel " + std::to_string(id));
      canales.emplace(std::string(a.clave), std::move(canal));
    }
  }
  return host::Args(llamada, std::move(canales));
}

namespace {
host::Respuesta respuesta_de(host::Resultado r) {
  if (!r) return host::Respuesta::error(std::move(r.error()));
  // Bytes take precedence: when they are set, the JSON part is not looked at.
  if (r->bytes) return host::Respuesta::crudos(std::move(*r->bytes));
  // Bytes that are not UTF-8 (a file name, mostly) have no JSON form: replaced, they would name
  // another file, so the answer fails instead.
  try {
    return {host::Respuesta::Tipo::Json, r->json.dump(-1, ' ', false, Json::error_handler_t::strict), {}};
  } catch (const Json::type_error&) {
    return host::Respuesta::error("La respuesta lleva un nombre que no es texto UTF-8 válido y no se puede enviar");
  }
}
}  // namespace

void Despachador::ejecutar(const Comando& c, const host::Cuerpo& cuerpo, host::Llamada& llamada) const {
  host::Respuesta respuesta;
  try {
    auto args = decodificar(c, llamada);
    if (!args) {
      respuesta = host::Respuesta::error(args.error());
    } else {
      host::Resultado r = cuerpo(app_, *args);
      // The body will finish later. The responder is copied because the call may be gone by then,
      // and the return keeps the answer at the end from being sent as well.
      if (r && r->despues) {
        r->despues([responder = llamada.responder](host::Resultado final) { responder(respuesta_de(std::move(final))); });
        return;
      }
      respuesta = respuesta_de(std::move(r));
    }
  } catch (const std::exception& e) {
    // Exceptions from decoding or from the body become error answers, so the caller still gets a
    // reply.
    respuesta = host::Respuesta::error(e.what());
  } catch (...) {
    respuesta = host::Respuesta::error("error interno");
  }
  llamada.responder(std::move(respuesta));
}

bool Despachador::despachar_comando(host::Llamada llamada) {
  const Comando* c = buscar_comando(llamada.nombre);
  if (!c) return false;
  auto it = cuerpos_.find(c->nombre);
  if (it == cuerpos_.end()) return false;
  // The reference stays valid inside a task because std::map does not move its nodes when others
  // are added. The command pointer refers to the static table, and the call itself is moved into
  // the task.
  const host::Cuerpo& cuerpo = it->second;
  if (c->ejecucion == Ejecucion::Tarea) {
    app_.tareas().tarea([this, c, &cuerpo, l = std::move(llamada)]() mutable { ejecutar(*c, cuerpo, l); });
  } else {
    // Both main-thread modes take this branch; the dispatcher makes no difference between them.
    ejecutar(*c, cuerpo, llamada);
  }
  return true;
}

}  // namespace tarvelan::lib
