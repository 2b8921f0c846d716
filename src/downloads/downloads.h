#pragma once
// Resumable single-file downloads over the shared HTTP client, the table of running jobs with
// their control flags, and the commands download_file, pause_download and cancel_download.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "core/http.h"
#include "core/json.h"

namespace tarvelan::host {
class Registro;
class App;
}  // namespace tarvelan::host

namespace tarvelan::downloads {

// Per-job control flag: 0 running, 1 pause requested, 2 cancel requested.
using Bandera = std::atomic<std::uint8_t>;

// Timing of retries and stall detection; tests shrink them.
struct Ajustes {
  std::chrono::milliseconds base_espera{500};  // first back-off before the shift
  long sin_datos_s = 60;                       // a connection silent this long is a failed body
};

struct Downloads {
  core::http::Cliente client;
  std::mutex m;
  std::condition_variable cv;  // signalled whenever a job leaves `active`
  std::map<std::string, std::shared_ptr<Bandera>> active;  // guarded by m
  Ajustes ajustes;
};

enum class Outcome { Completed, Paused, Cancelled };
const char* texto(Outcome o);

struct Progress {
  std::string id;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  double speed = 0.0;
  std::string state;
  static constexpr const char* kNombre = "Progress";
  static constexpr auto campos() {
    using core::campo;
    return std::tuple{campo("id", &Progress::id), campo("downloaded", &Progress::downloaded),
                      campo("total", &Progress::total), campo("speed", &Progress::speed),
                      campo("state", &Progress::state)};
  }
};
using AlProgreso = std::function<void(const Progress&)>;

// Why a sink refused bytes. Bad content (a stream that cannot be decoded) discards the partial
// file: those bytes can never make a good file. Anything else (a full disk, a folder that refuses
// the file, a read error) keeps it for a later attempt.
struct FalloSumidero {
  std::string texto;
  bool contenido = false;
};

// Sees every byte that goes into the partial file, in order, so work on the content (hashing,
// decoding) happens while it arrives. Before a request goes out, once per call, it is brought to
// the partial file's state: `reiniciar`, then the kept bytes again through `agregar`, in slices
// between which the engine looks at the stop flag and reports progress.
class Sumidero {
 public:
  virtual ~Sumidero() = default;
  // Start over; the partial file's first `desde` bytes come next.
  virtual std::expected<void, FalloSumidero> reiniciar(const std::filesystem::path& parte, std::uint64_t desde) = 0;
  // `datos` is null for a sink that reads its bytes back from the partial file itself.
  virtual std::expected<void, FalloSumidero> agregar(const char* datos, std::size_t n) = 0;
  // For a sink that works on another thread: waits until everything handed over has been taken
  // in, and answers the failure of any of it. Called once a body has ended, however it ended.
  virtual std::expected<void, FalloSumidero> vaciar() { return {}; }
  virtual bool lee_la_parte() const { return false; }
};

// Why a download ended without its file: the text shown, and the server's HTTP status when the
// answer was a refusal (0 when the network, the disk or the content failed).
struct Fallo {
  std::string texto;
  long estado = 0;
};

std::filesystem::path part_path(const std::filesystem::path& dest);
// True when a stop was requested during the wait.
bool wait_backoff(const Bandera& bandera, std::uint32_t intento, const Ajustes& ajustes = {});
Outcome finish_interrupted(const Bandera& bandera, const std::filesystem::path& parte);
std::expected<std::string, std::string> sha256_file(const std::filesystem::path& ruta);

std::expected<Outcome, Fallo> download(core::http::Cliente& cliente, const std::string& id,
                                             const std::string& url, const std::filesystem::path& dest,
                                             const std::optional<std::string>& sha256, std::uint64_t limite,
                                             const Bandera& bandera, const AlProgreso& al_progreso,
                                             Sumidero* sumidero = nullptr, const Ajustes& ajustes = {});

// Job table: registering an id that still runs asks that job to pause and waits for it to leave.
std::shared_ptr<Bandera> registrar_trabajo(Downloads& d, const std::string& id);
void quitar_trabajo(Downloads& d, const std::string& id);
// Takes a registered job out of the table however its body ends, exceptions included: a job left
// there would make every later job with its id wait for good.
struct Inscripcion {
  Downloads& d;
  std::string id;
  ~Inscripcion() { quitar_trabajo(d, id); }
};

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::downloads
