#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tarvelan::core {

namespace fs = std::filesystem;

// The same name with "json.tmp" in place of "json" ("x.json" -> "x.json.tmp").
fs::path temporal_json(const fs::path& destino);

// Writes through the ".json.tmp" sibling and a rename; the error is the system's text.
// A temporary left by a failed write is not removed.
std::expected<void, std::string> escribir_atomico(const fs::path& destino, std::string_view contenido);
std::expected<void, std::string> escribir_json_atomico(const fs::path& destino, const Json& v, bool bonito);

// Secret files: created with mode 0600 from the first byte (O_EXCL|O_NOFOLLOW), any leftover at
// `temporal` removed first, then renamed over `destino`.
std::expected<void, std::string> escribir_secreto(const fs::path& destino, const fs::path& temporal,
                                                  std::string_view contenido);

// Writes every byte to the descriptor (retrying short writes); the error is the system's text.
std::expected<void, std::string> escribir_todo(int fd, std::string_view datos);

// Reads a file in pieces of up to `tamano` bytes, handing each to `trozo`; the error is the system's text.
std::expected<void, std::string> leer_por_trozos(const fs::path& ruta, std::size_t tamano,
                                                 const std::function<void(const char*, std::size_t)>& trozo);

// Whole file as bytes; the error is the system's text.
std::expected<std::string, std::string> leer_archivo(const fs::path& ruta);

}  // namespace tarvelan::core
