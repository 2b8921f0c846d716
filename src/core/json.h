#pragma once
// JSON records: one descriptor per record drives decoding (object in any key order, or array of the
// values in key order) and encoding (keys in the descriptor's order).
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvelan::core {

using Json = nlohmann::ordered_json;

// Arrays and objects nested deeper than this are refused by `parse_json`: no record is more than a
// few levels deep, and a value nested thousands deep overflows the stack of whatever walks it.
inline constexpr int kProfundidadMaxima = 64;
// Parses one JSON value; a key repeated within one object, or nesting deeper than
// kProfundidadMaxima, is refused.
enum class Repetidas { Rechazar, UltimaVale };
std::expected<Json, std::string> parse_json(std::string_view texto, Repetidas repetidas = Repetidas::Rechazar);
// Compact form, as sent to the page and written in compact files.
std::string compacto(const Json& v);
// Two-blank indent, no final newline.
std::string bonito(const Json& v);

// The reader's wording for what a value is: `string "3"`, `integer `-1``, `floating point `2.5``...
std::string describir(const Json& v);
std::string tipo_invalido(const Json& v, std::string_view esperado);
std::string valor_invalido(const Json& v, std::string_view esperado);
std::string campo_faltante(std::string_view clave);

enum class Modo {
  Requerido,     // must be present (an optional<> member still accepts null)
  PorDefecto,    // absent keeps the member's default
  OmitirSiNulo,  // optional<> member: absent/null is none, and none is left out when writing
};

template <class T, class M>
struct Campo {
  const char* clave;
  M T::*miembro;
  Modo modo;
};

template <class T, class M>
constexpr Campo<T, M> campo(const char* clave, M T::*miembro, Modo modo = Modo::Requerido) {
  return {clave, miembro, modo};
}

template <class T>
concept Registro = requires {
  { T::kNombre } -> std::convertible_to<const char*>;
  T::campos();
};

template <class T>
struct Lector;

template <class T>
std::expected<T, std::string> leer(const Json& v) {
  return Lector<T>::leer(v);
}

template <>
struct Lector<std::string> {
  static std::expected<std::string, std::string> leer(const Json& v) {
    if (!v.is_string()) return std::unexpected(tipo_invalido(v, "a string"));
    return v.get<std::string>();
  }
};
template <>
struct Lector<bool> {
  static std::expected<bool, std::string> leer(const Json& v) {
    if (!v.is_boolean()) return std::unexpected(tipo_invalido(v, "a boolean"));
    return v.get<bool>();
  }
};

std::string_view nombre_entero(std::size_t bytes, bool con_signo);

// Integers: no fraction, no string, range checked.
template <class I>
  requires std::is_integral_v<I> && (!std::is_same_v<I, bool>)
struct Lector<I> {
  static std::expected<I, std::string> leer(const Json& v) {
    auto nombre = nombre_entero(sizeof(I), std::is_signed_v<I>);
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        return std::unexpected(valor_invalido(v, nombre));
      return static_cast<I>(n);
    }
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if (n < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
          (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<I>::max())))
        return std::unexpected(valor_invalido(v, nombre));
      return static_cast<I>(n);
    }
    return std::unexpected(tipo_invalido(v, nombre));
  }
};
template <>
struct Lector<double> {
  static std::expected<double, std::string> leer(const Json& v) {
    if (!v.is_number()) return std::unexpected(tipo_invalido(v, "f64"));
    return v.get<double>();
  }
};
template <>
struct Lector<Json> {
  static std::expected<Json, std::string> leer(const Json& v) { return v; }
};
template <class X>
struct Lector<std::optional<X>> {
  static std::expected<std::optional<X>, std::string> leer(const Json& v) {
    if (v.is_null()) return std::optional<X>{};
    auto r = Lector<X>::leer(v);
    if (!r) return std::unexpected(r.error());
    return std::optional<X>{std::move(*r)};
  }
};
template <class X>
struct Lector<std::vector<X>> {
  static std::expected<std::vector<X>, std::string> leer(const Json& v) {
    if (!v.is_array()) return std::unexpected(tipo_invalido(v, "a sequence"));
    std::vector<X> out;
    out.reserve(v.size());
    for (const auto& e : v) {
      auto r = Lector<X>::leer(e);
      if (!r) return std::unexpected(r.error());
      out.push_back(std::move(*r));
    }
    return out;
  }
};
template <>
struct Lector<std::map<std::string, std::string>> {
  static std::expected<std::map<std::string, std::string>, std::string> leer(const Json& v) {
    if (!v.is_object()) return std::unexpected(tipo_invalido(v, "a map"));
    std::map<std::string, std::string> out;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!it.value().is_string()) return std::unexpected(tipo_invalido(it.value(), "a string"));
      out[it.key()] = it.value().get<std::string>();
    }
    return out;
  }
};

template <class M>
constexpr bool es_opcional_v = false;
template <class X>
constexpr bool es_opcional_v<std::optional<X>> = true;

template <Registro T>
struct Lector<T> {
  static std::expected<T, std::string> leer(const Json& v) {
    T out{};
    std::string error;
    constexpr auto campos = T::campos();
    constexpr std::size_t n = std::tuple_size_v<decltype(campos)>;
    if (v.is_object()) {
      std::apply(
          [&](const auto&... c) {
            (void)((error.empty() && leer_de_objeto(v, c, out, error)) && ...);
          },
          campos);
    } else if (v.is_array()) {
      std::size_t i = 0;
      std::apply(
          [&](const auto&... c) { (void)((error.empty() && leer_de_arreglo(v, i++, c, out, error, n)) && ...); },
          campos);
      if (error.empty() && v.size() > n)
        error = "invalid length " + std::to_string(v.size()) + ", expected fewer elements in array";
    } else {
      error = tipo_invalido(v, std::string("struct ") + T::kNombre);
    }
    if (!error.empty()) return std::unexpected(error);
    return out;
  }

 private:
  template <class C>
  static bool leer_de_objeto(const Json& v, const C& c, T& out, std::string& error) {
    using M = std::remove_cvref_t<decltype(out.*(c.miembro))>;
    auto it = v.find(c.clave);
    if (it == v.end()) {
      if (c.modo == Modo::Requerido && !es_opcional_v<M>) {
        error = campo_faltante(c.clave);
        return false;
      }
      return true;
    }
    auto r = Lector<M>::leer(*it);
    if (!r) {
      error = r.error();
      return false;
    }
    out.*(c.miembro) = std::move(*r);
    return true;
  }
  template <class C>
  static bool leer_de_arreglo(const Json& v, std::size_t i, const C& c, T& out, std::string& error, std::size_t n) {
    using M = std::remove_cvref_t<decltype(out.*(c.miembro))>;
    if (i >= v.size()) {
      if (c.modo == Modo::Requerido) {
        error = "invalid length " + std::to_string(i) + ", expected struct " + T::kNombre + " with " +
                std::to_string(n) + " elements";
        return false;
      }
      return true;
    }
    auto r = Lector<M>::leer(v[i]);
    if (!r) {
      error = r.error();
      return false;
    }
    out.*(c.miembro) = std::move(*r);
    return true;
  }
};

// Encoding.
template <class T>
Json a_json(const T& v);

namespace detalle {
template <class T>
Json escribir(const T& v) {
  if constexpr (Registro<T>) {
    Json o = Json::object();
    std::apply(
        [&](const auto&... c) {
          (
              [&] {
                const auto& m = v.*(c.miembro);
                using M = std::remove_cvref_t<decltype(m)>;
                if constexpr (es_opcional_v<M>) {
                  if (!m.has_value()) {
                    if (c.modo != Modo::OmitirSiNulo) o[c.clave] = nullptr;
                    return;
                  }
                }
                o[c.clave] = escribir(m);
              }(),
              ...);
        },
        T::campos());
    return o;
  } else if constexpr (es_opcional_v<T>) {
    return v ? escribir(*v) : Json(nullptr);
  } else if constexpr (requires { typename T::value_type; v.begin(); } && !std::is_same_v<T, std::string> &&
                       !std::is_same_v<T, Json> && !std::is_same_v<T, std::map<std::string, std::string>>) {
    Json a = Json::array();
    for (const auto& e : v) a.push_back(escribir(e));
    return a;
  } else {
    return Json(v);
  }
}
}  // namespace detalle

template <class T>
Json a_json(const T& v) {
  return detalle::escribir(v);
}

}  // namespace tarvelan::core
