/*
 * Declares the data that describes an install and the calls that carry it out. The structs are
 * plain values; each one also lists its own fields through campos(), as pairs of a text key and a
 * member pointer. install() takes RemoteFile entries and hands InstallProgress values to a
 * callback, while cambios() and finalizar() work from lists of ArchivoVersion and Enlace. Calls
 * that can fail answer with std::expected and carry the error as text.
 */
#pragma once
// Manifest installs: files fetched at most four at once into ".tarvelan/tmp", decoded (zstd) and
// hashed while they arrive, checked, moved into place and remembered in "progreso.json"; plus
// update differences, finalisation (links, executables) and removal of partial installs.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "downloads/downloads.h"

namespace tarvelan::host {
// Forward declarations are enough here because both classes are used only by reference. A source
// file that calls their members must include their own header.
class Registro;
class App;
}  // namespace tarvelan::host

namespace tarvelan::install {

// The size and sha256 members are what decode_and_verify() checks the target against. The numbers
// start at zero, so a default-built value never holds garbage.
struct RemoteFile {
  std::string path;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
  std::string compression;
  std::uint64_t storedSize = 0;
  static constexpr const char* kNombre = "RemoteFile";
  // Each key is tied to a member by pointer, so a member added to the struct stays out of this
  // list until a line is added here.
  static constexpr auto campos() {
    using core::campo;
    return std::tuple{campo("path", &RemoteFile::path),       campo("url", &RemoteFile::url),
                      campo("size", &RemoteFile::size),       campo("sha256", &RemoteFile::sha256),
                      campo("compression", &RemoteFile::compression),
                      campo("storedSize", &RemoteFile::storedSize)};
  }
};

// Carries the install's id, so one listener can tell several installs apart. Bytes and files are
// counted separately.
struct InstallProgress {
  std::string id;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  double speed = 0.0;
  std::uint64_t filesDone = 0;
  std::uint64_t filesTotal = 0;
  std::string state;
  static constexpr const char* kNombre = "InstallProgress";
  static constexpr auto campos() {
    using core::campo;
    return std::tuple{campo("id", &InstallProgress::id),           campo("downloaded", &InstallProgress::downloaded),
                      campo("total", &InstallProgress::total),     campo("speed", &InstallProgress::speed),
                      campo("filesDone", &InstallProgress::filesDone),
                      campo("filesTotal", &InstallProgress::filesTotal), campo("state", &InstallProgress::state)};
  }
};

struct ArchivoVersion {
  std::string path;
  std::string sha256;
  std::uint64_t size = 0;
  // An empty optional means the size was not given, which stays distinct from a given size of 0.
  std::optional<std::uint64_t> storedSize;
  static constexpr const char* kNombre = "ArchivoVersion";
  static constexpr auto campos() {
    using core::campo;
    // Only storedSize gets a mode of its own, matching the one member that may be empty.
    return std::tuple{campo("path", &ArchivoVersion::path), campo("sha256", &ArchivoVersion::sha256),
                      campo("size", &ArchivoVersion::size),
                      campo("storedSize", &ArchivoVersion::storedSize, core::Modo::PorDefecto)};
  }
};

struct Cambios {
  std::vector<std::string> rutas;
  std::uint64_t bytes = 0;
  static constexpr const char* kNombre = "Cambios";
  static constexpr auto campos() {
    using core::campo;
    return std::tuple{campo("rutas", &Cambios::rutas), campo("bytes", &Cambios::bytes)};
  }
};

struct Enlace {
  std::string path;
  std::string target;
  static constexpr const char* kNombre = "Enlace";
  static constexpr auto campos() {
    using core::campo;
    return std::tuple{campo("path", &Enlace::path), campo("target", &Enlace::target)};
  }
};

using AlProgresoInstalacion = std::function<void(const InstallProgress&)>;

// There are two levels of result to check: the unexpected side holds an error text, and without an
// error there is still an Outcome to inspect. The callback receives a reference, so a listener
// that keeps the progress must copy it.
std::expected<downloads::Outcome, std::string> install(host::App& app, const std::string& id,
                                                       const std::vector<RemoteFile>& files,
                                                       const std::filesystem::path& dest,
                                                       const downloads::Bandera& bandera,
                                                       const AlProgresoInstalacion& al_progreso,
                                                       std::uint64_t limit_bps);

// Decodes (or copies) a whole staged download into the target through its ".tarvelan-tmp"
// sibling, checking size and SHA-256; blocking.
std::expected<void, std::string> decode_and_verify(const std::filesystem::path& staged,
                                                   const std::filesystem::path& target, const RemoteFile& file);
// 0755 for ELF, Mach-O, "#!" scripts and anything under ".app/Contents/MacOS/"; never fails.
void marcar_ejecutable(const std::filesystem::path& ruta);
// "game" -> "game.tarvelan-tmp", "data.pak" -> "data.pak.tarvelan-tmp".
std::filesystem::path ruta_temporal(const std::filesystem::path& target);

std::expected<Cambios, std::string> cambios(const std::filesystem::path& dir, const std::vector<ArchivoVersion>& archivos);
std::expected<void, std::string> finalizar(const std::filesystem::path& dest, const std::vector<Enlace>& enlaces,
                                           const std::vector<std::string>& ejecutables);
std::expected<void, std::string> delete_partial_install(const std::filesystem::path& dir);

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::install
