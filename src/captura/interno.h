#pragma once
// Pieces of the capture module shared by its own files.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "captura/captura.h"

namespace tarvelan::captura {

// A record whose names leave its folder, or that claims another game or capture.
inline constexpr const char* kRegistroAjeno = "El registro de la captura no es válido";

std::vector<Item> listar();
std::expected<std::string, std::string> ruta(std::string_view juego, std::string_view id);
std::expected<std::string, std::string> miniatura(std::string_view juego, std::string_view id);
std::expected<void, std::string> abrir(host::App& app, std::string_view juego, std::string_view id, bool carpeta);
std::expected<void, std::string> abrir_carpeta(host::App& app);
std::expected<void, std::string> borrar(std::string_view juego, std::string_view id);
std::expected<Item, std::string> marcar_subida(std::string_view juego, std::string_view id,
                                               std::optional<std::string> medio);

// Upload addresses: https anywhere, plain http only to this machine.
std::expected<void, std::string> comprobar_direccion(const std::string& url);
std::expected<void, std::string> subir_captura(host::App& app, std::string_view juego, std::string_view id,
                                               const std::string& url, const std::string& url_miniatura);

// The capture accelerator's registration follows `Capturas.atajo`.
std::expected<void, std::string> registrar_atajo(host::App& app);

// The recording commands' bodies.
core::Json estado(host::App& app);
std::expected<void, std::string> configurar(host::App& app, std::string atajo, bool buffer);
std::expected<void, std::string> guardar_buffer(host::App& app);
std::expected<bool, std::string> alternar_clip(host::App& app);
std::expected<Item, std::string> tomar_captura(host::App& app);

}  // namespace tarvelan::captura
