#pragma once
// The registry of installed games ("installed.json" in the per-application data folder) and the
// per-game marker ".tarvelan/instalado.json" that tells a game started elsewhere who it is.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace tarvelan::host {
class Registro;
class App;
}  // namespace tarvelan::host

namespace tarvelan::installed {

struct InstalledGame {
  std::string gameId;
  std::string version;
  std::string installDir;
  std::string exePath;
  std::string installedAt;
  std::vector<std::string> launchArgs;
  std::optional<std::string> savesDir;
  std::optional<std::string> title;
  std::optional<std::string> versionFija;

  static constexpr const char* kNombre = "InstalledGame";
  static constexpr auto campos() {
    using core::campo;
    using core::Modo;
    return std::tuple{campo("gameId", &InstalledGame::gameId),
                      campo("version", &InstalledGame::version),
                      campo("installDir", &InstalledGame::installDir),
                      campo("exePath", &InstalledGame::exePath),
                      campo("installedAt", &InstalledGame::installedAt),
                      campo("launchArgs", &InstalledGame::launchArgs, Modo::PorDefecto),
                      campo("savesDir", &InstalledGame::savesDir, Modo::PorDefecto),
                      campo("title", &InstalledGame::title, Modo::OmitirSiNulo),
                      campo("versionFija", &InstalledGame::versionFija, Modo::OmitirSiNulo)};
  }
  bool operator==(const InstalledGame&) const = default;
};

// Path of "installed.json"; creates the per-application data folder.
std::expected<std::filesystem::path, std::string> file(host::App& app);
// The registry in file order. A missing or unreadable file reads as empty; `estricto` makes an
// existing file that cannot be read an error instead, so a change never overwrites it.
std::expected<std::vector<InstalledGame>, std::string> read(host::App& app, bool estricto = false);
std::expected<void, std::string> write(host::App& app, const std::vector<InstalledGame>& lista);

// Entries whose executable exists, re-creating missing markers. Safe from any thread.
std::expected<std::vector<InstalledGame>, std::string> get_installed(host::App& app);
std::expected<void, std::string> save_installed(host::App& app, const InstalledGame& entrada);
std::expected<void, std::string> remove_installed(host::App& app, const std::string& game_id);
std::expected<std::string, std::string> default_install_dir(host::App& app);

// Writes the marker when the folder exists and the marker is missing; never fails.
void marcar(const InstalledGame& entrada);
// Writes "<carpeta>/.tarvelan/instalado.json" = {"nombre":nombre,"slug":juego}, replacing an
// earlier one; failures are silent.
void marcar_instalado(const std::filesystem::path& carpeta, const std::string& juego, const std::string& nombre);

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::installed
