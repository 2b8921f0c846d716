/*
 * Reads JSON text into values and words what is wrong with a value that does not fit. parse_json
 * follows the parser through a callback that limits nesting and notes repeated keys, and it turns
 * the failures it catches into plain sentences. The serialisers tolerate broken UTF-8, and the
 * messages about a wrong type or value share describir for naming what was received.
 */
#include "core/json.h"

#include <set>

namespace tarvelan::core {

namespace {
std::string sin_prefijo(std::string_view que) {
  // nlohmann prefixes "[json.exception.parse_error.101] "; the reader's sentence is what follows.
  if (!que.empty() && que.front() == '[') {
    auto p = que.find("] ");
    if (p != std::string_view::npos) que.remove_prefix(p + 2);
  }
  return std::string(que);
}
}  // namespace

namespace {
// Thrown out of the parser's callback: the parser itself keeps no recursion, but everything that
// later walks the value (dump, copies, comparisons) does.
struct DemasiadoProfundo {};
}  // namespace

std::expected<Json, std::string> parse_json(std::string_view texto, Repetidas repetidas) {
  std::vector<std::set<std::string>> claves;
  std::string duplicada;
  // Returns true throughout, so no value is filtered out; claves holds one set for each object now
  // open.
  auto cb = [&](int profundidad, Json::parse_event_t ev, Json& valor) -> bool {
    switch (ev) {
      case Json::parse_event_t::object_start:
        // The outermost container has depth 0: with a limit of 3, depths 0, 1 and 2 would pass and
        // 3 would throw.
        if (profundidad >= kProfundidadMaxima) throw DemasiadoProfundo{};
        claves.emplace_back();
        break;
      case Json::parse_event_t::array_start:
        if (profundidad >= kProfundidadMaxima) throw DemasiadoProfundo{};
        break;
      case Json::parse_event_t::object_end:
        if (!claves.empty()) claves.pop_back();
        break;
      case Json::parse_event_t::key:
        // insert gives false for a key already seen in the same object. {"a":1,"b":{"a":2}}
        // passes, since the inner object has its own set; {"a":1,"a":2} records "a", and later
        // repeats do not replace it.
        if (repetidas == Repetidas::Rechazar && !claves.empty() && !claves.back().insert(valor.get<std::string>()).second && duplicada.empty())
          duplicada = valor.get<std::string>();
        break;
      default:
        break;
    }
    return true;
  };
  try {
    Json v = Json::parse(texto.begin(), texto.end(), cb);
    // Checked only after a full parse, so a syntax error further on is reported instead of the
    // duplicate.
    if (!duplicada.empty()) return std::unexpected("duplicate field `" + duplicada + "`");
    return v;
  } catch (const Json::exception& e) {
    return std::unexpected(sin_prefijo(e.what()));
  } catch (const DemasiadoProfundo&) {
    return std::unexpected("nesting deeper than " + std::to_string(kProfundidadMaxima) + " levels");
  }
}

// The replace handler writes U+FFFD for invalid UTF-8, where dump would otherwise throw.
std::string compacto(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string bonito(const Json& v) { return v.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string describir(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string tipo_invalido(const Json& v, std::string_view esperado) {
  return "invalid type: " + describir(v) + ", expected " + std::string(esperado);
}
std::string valor_invalido(const Json& v, std::string_view esperado) {
  return "invalid value: " + describir(v) + ", expected " + std::string(esperado);
}
std::string campo_faltante(std::string_view clave) { return "missing field `" + std::string(clave) + "`"; }

// Any size other than 1, 2 or 4 is named as 64-bit.
std::string_view nombre_entero(std::size_t bytes, bool con_signo) {
  switch (bytes) {
    case 1:
      return con_signo ? "i8" : "u8";
    case 2:
      return con_signo ? "i16" : "u16";
    case 4:
      return con_signo ? "i32" : "u32";
    default:
      return con_signo ? "i64" : "u64";
  }
}

}  // namespace tarvelan::core
