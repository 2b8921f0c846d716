#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/json.h"
namespace tarvelan::host { class Registro; }

namespace tarvelan::vertical {

struct Vertical {
  std::atomic<bool> cancelar{false};
};

// The `opciones` argument of `vertical_exportar`.
struct Opciones {
  std::uint32_t inicioMs = 0;
  std::uint32_t finMs = 0;
  std::string encuadre;
  std::optional<std::string> textos;  // PNG data address of the captions
  static constexpr const char* kNombre = "Opciones";
  static constexpr auto campos() {
    return std::tuple{core::campo("inicioMs", &Opciones::inicioMs), core::campo("finMs", &Opciones::finMs),
                      core::campo("encuadre", &Opciones::encuadre), core::campo("textos", &Opciones::textos)};
  }
};

// Size of the video tool's archive that a first export downloads.
inline constexpr std::uint64_t kBytesDescarga = 70455559;
// SHA-256 of the video tool's archive as published; ".verificado" must hold exactly this.
inline constexpr std::string_view kDigestoFfmpeg = "4f0e5d7a3c1b9e8d6a2f7c5b3e1d9a8c6f4b2e0d8c6a4f2e0b9d7c5a3e1f8b6d";

// LOCALAPPDATA (as is) or the temporary folder, then "Tarvelan Games"/"Herramientas"/"ffmpeg-8.1.3".
std::filesystem::path carpeta_ffmpeg();
// "ffmpeg.exe" when the tool is installed and verified.
std::optional<std::filesystem::path> ffmpeg();
// The clip's existing "<id>-9x16.mp4".
std::expected<std::filesystem::path, std::string> ruta_vertical(std::string_view juego, std::string_view id);

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::vertical
