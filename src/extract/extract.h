#pragma once
// Unpacking a ZIP archive into a game folder, with "extract-progress" for the page.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace tarvelan::host { class Registro; }

namespace tarvelan::extract {

// Payload of "extract-progress".
struct ExtractProgress {
  static constexpr const char* kNombre = "ExtractProgress";
  std::string id;
  std::uint64_t done = 0;   // uncompressed bytes of the file entries written so far
  std::uint64_t total = 0;  // uncompressed bytes of every entry; never 0
  std::uint64_t files = 0;  // entries dealt with, skipped ones included
  std::uint64_t filesTotal = 0;
  static constexpr auto campos() {
    return std::tuple{core::campo("id", &ExtractProgress::id), core::campo("done", &ExtractProgress::done),
                      core::campo("total", &ExtractProgress::total), core::campo("files", &ExtractProgress::files),
                      core::campo("filesTotal", &ExtractProgress::filesTotal)};
  }
};

// The path an entry is unpacked to, relative to the destination, or nothing when the entry must be
// skipped: a NUL byte, an absolute name, or a name that climbs above its starting folder at any
// point ("a/../b" is fine, "a/../../b" is not). A backslash is an ordinary character.
std::optional<std::string> ruta_segura(std::string_view nombre);

// Receives done, total, files and filesTotal whenever a report is due.
using Informe = std::function<void(std::uint64_t done, std::uint64_t total, std::uint64_t files,
                                   std::uint64_t files_total)>;

// Unpacks `src` into `dest` (created with its ancestors). The first failure ends it; what was
// written stays. Nothing is written through a link in `dest` that leads outside it.
// `ahora` paces the reports (the host's clock).
std::expected<void, std::string> extract(const std::string& src, const std::string& dest, const Informe& informe,
                                         const std::function<std::chrono::steady_clock::time_point()>& ahora =
                                             [] { return std::chrono::steady_clock::now(); });

void registrar(host::Registro& r);

}  // namespace tarvelan::extract
