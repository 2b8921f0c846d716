#pragma once
// The command table: every name the page may call, its payload arguments in decoding order, and
// where its body runs.
#include <optional>
#include <span>
#include <string_view>

namespace tarvelan::lib {

enum class Ejecucion { Principal, PrincipalEnLinea, Tarea };

struct Argumento {
  std::string_view clave;
  // "text", "bool", "u16", "u32", "u64", "bytes", "map<text>", "channel", "list<X>" or a record name.
  std::string_view tipo;
  bool opcional = false;
};

struct Comando {
  std::string_view nombre;
  std::span<const Argumento> argumentos;
  Ejecucion ejecucion;
};

std::span<const Comando> tabla_de_comandos();
// Whole, byte-for-byte name match.
const Comando* buscar_comando(std::string_view nombre);

}  // namespace tarvelan::lib
