#pragma once
// Command calls as the shell hands them over, decoded arguments, and how modules register bodies.
// The table of names, arguments and kinds lives in src/lib (the dispatcher).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"
#include "host/app.h"

namespace tarvelan::host {

using Bytes = std::vector<std::uint8_t>;

struct Respuesta {
  enum class Tipo { Json, Bytes, Error };
  Tipo tipo = Tipo::Json;
  std::string texto;  // compact JSON text, or the error text
  Bytes bytes;
  static Respuesta json(const core::Json& v) { return {Tipo::Json, core::compacto(v), {}}; }
  static Respuesta error(std::string e) { return {Tipo::Error, std::move(e), {}}; }
  static Respuesta crudos(Bytes b) { return {Tipo::Bytes, {}, std::move(b)}; }
};

struct Llamada {
  std::string nombre;
  std::variant<core::Json, Bytes> carga = core::Json::object();
  std::vector<std::pair<std::string, std::string>> cabeceras;
  // Called exactly once, from any thread.
  std::function<void(Respuesta)> responder;
};

struct Salida;
using Resultado = std::expected<Salida, std::string>;

// A successful result: a JSON value (null for none) or raw bytes; or the promise of a result that
// comes later, for a body that must not hold a thread while it waits.
struct Salida {
  using Despues = std::function<void(std::function<void(Resultado)>)>;
  core::Json json;
  std::optional<Bytes> bytes;
  Despues despues;  // called once with the function that answers, exactly once, from any thread
  Salida() : json(nullptr) {}
  Salida(core::Json v) : json(std::move(v)) {}  // NOLINT: implicit by design
  static Salida crudos(Bytes b) {
    Salida s;
    s.bytes = std::move(b);
    return s;
  }
  static Salida mas_tarde(Despues d) {
    Salida s;
    s.despues = std::move(d);
    return s;
  }
};

// Arguments already checked against the command's table entry: the getters cannot fail for the
// keys and types the table declares.
class Args {
 public:
  Args(const Llamada& llamada, std::map<std::string, std::shared_ptr<CanalPagina>> canales)
      : llamada_(llamada), canales_(std::move(canales)) {}

  const core::Json& valor(std::string_view clave) const;  // null when absent
  bool presente(std::string_view clave) const { return !valor(clave).is_null(); }
  template <class T>
  T get(std::string_view clave) const {
    auto r = core::leer<T>(valor(clave));
    if (!r) std::terminate();
    return std::move(*r);
  }
  std::string texto(std::string_view k) const { return get<std::string>(k); }
  std::optional<std::string> texto_opt(std::string_view k) const { return get<std::optional<std::string>>(k); }
  // A path-like text argument; a NUL in it is refused with core::ruta_de_texto's error.
  std::expected<std::filesystem::path, std::string> ruta(std::string_view k) const;
  bool booleano(std::string_view k) const { return get<bool>(k); }
  std::uint64_t u64(std::string_view k) const { return get<std::uint64_t>(k); }
  std::optional<std::uint64_t> u64_opt(std::string_view k) const { return get<std::optional<std::uint64_t>>(k); }
  std::shared_ptr<CanalPagina> canal(std::string_view k) const;

  // Raw body and headers (subir_adjunto).
  const Bytes* cuerpo_crudo() const { return std::get_if<Bytes>(&llamada_.carga); }
  std::optional<std::string> cabecera(std::string_view nombre) const;

 private:
  const Llamada& llamada_;
  std::map<std::string, std::shared_ptr<CanalPagina>> canales_;
};

using Cuerpo = std::function<Resultado(App&, const Args&)>;
// Checks one record value; the error is the reader's text.
using Validador = std::function<std::expected<void, std::string>(const core::Json&)>;

class Registro {
 public:
  virtual ~Registro() = default;
  // The name must be in the command table; registering twice is a broken invariant.
  virtual void cuerpo(std::string_view comando, Cuerpo c) = 0;
  virtual void validador(std::string_view registro, Validador v) = 0;
  // Record arguments named T::kNombre are checked with T's decoder.
  template <core::Registro T>
  void registro() {
    validador(T::kNombre, [](const core::Json& v) -> std::expected<void, std::string> {
      auto r = core::leer<T>(v);
      if (!r) return std::unexpected(r.error());
      return {};
    });
  }
};

}  // namespace tarvelan::host
