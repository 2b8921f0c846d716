#include "downloads/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>
#include <thread>
#include <vector>

#include "core/archivos.h"
#include "core/errores.h"
#include "core/sha256.h"
#include "host/comandos.h"

namespace tarvelan::downloads {

namespace fs = std::filesystem;
using reloj = std::chrono::steady_clock;

const char* texto(Outcome o) {
  switch (o) {
    case Outcome::Completed: return "completed";
    case Outcome::Paused: return "paused";
    case Outcome::Cancelled: return "cancelled";
  }
  return "";
}

fs::path part_path(const fs::path& dest) { return fs::path(dest.native() + ".part"); }

bool wait_backoff(const Bandera& bandera, std::uint32_t intento, const Ajustes& ajustes) {
  auto espera = ajustes.base_espera * (1u << std::min<std::uint32_t>(intento, 5));
  auto limite = reloj::now() + espera;
  for (;;) {
    auto ahora = reloj::now();
    if (ahora >= limite) return false;
    if (bandera.load() != 0) return true;
    std::this_thread::sleep_for(std::min<reloj::duration>(std::chrono::milliseconds(100), limite - ahora));
  }
}

Outcome finish_interrupted(const Bandera& bandera, const fs::path& parte) {
  if (bandera.load() == 2) {
    ::unlink(parte.c_str());
    return Outcome::Cancelled;
  }
  return Outcome::Paused;
}

std::expected<std::string, std::string> sha256_file(const fs::path& ruta) { return core::sha256_archivo(ruta); }

namespace {

// Hashes what goes into the partial file, so a given digest is checked without a second read.
class Resumen final : public Sumidero {
 public:
  std::expected<void, FalloSumidero> reiniciar(const fs::path&, std::uint64_t) override {
    h_ = std::make_unique<core::Sha256>();
    return {};
  }
  std::expected<void, FalloSumidero> agregar(const char* d, std::size_t n) override {
    h_->actualizar(d, n);
    return {};
  }
  std::string hex() { return h_->hex(); }

 private:
  std::unique_ptr<core::Sha256> h_ = std::make_unique<core::Sha256>();
};

std::optional<std::uint64_t> numero(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// "bytes a-b/total" or "bytes */total": first byte (nullopt for "*") and total (nullopt for "*").
struct RangoContenido {
  std::optional<std::uint64_t> desde, total;
  bool valido = false;
};
RangoContenido rango_contenido(const std::string& v) {
  RangoContenido r;
  std::string_view s = v;
  if (!s.starts_with("bytes ")) return r;
  s.remove_prefix(6);
  auto barra = s.find('/');
  if (barra == std::string_view::npos) return r;
  auto izq = s.substr(0, barra), der = s.substr(barra + 1);
  if (izq != "*") {
    auto guion = izq.find('-');
    if (guion == std::string_view::npos) return r;
    r.desde = numero(izq.substr(0, guion));
    if (!r.desde) return r;
  }
  if (der != "*") {
    r.total = numero(der);
    if (!r.total) return r;
  }
  r.valido = true;
  return r;
}

std::string respondio(long estado) {
  auto razon = core::http::razon_estandar(estado);
  return "El servidor respondió " + std::to_string(estado) + " " +
         (razon.empty() ? std::string("<unknown status code>") : std::string(razon));
}

constexpr int kRedirecciones = 10;
constexpr std::size_t kJuntar = 512 << 10;
// Kept bytes go to the sinks again in slices this large: a stop is seen between two of them.
constexpr std::uint64_t kTramo = 8 << 20;

// What one request decided once its status was known.
enum class Decision { Nada, Cuerpo, Completo, Reintentar, ReiniciarDesdeCero, Fallar };

// One call of `download`: the partial file, the sinks that see its bytes, and the attempts.
class Descarga {
 public:
  Descarga(core::http::Cliente& cliente, const std::string& id, const std::string& url, const fs::path& dest,
           const std::optional<std::string>& sha256, std::uint64_t limite, const Bandera& bandera,
           const AlProgreso& al_progreso, Sumidero* sumidero, const Ajustes& ajustes)
      : cliente_(cliente),
        id_(id),
        url_(url),
        dest_(dest),
        parte_(part_path(dest)),
        sha256_(sha256),
        limite_(limite),
        bandera_(bandera),
        al_progreso_(al_progreso),
        ajustes_(ajustes),
        junta_(std::make_unique_for_overwrite<char[]>(kJuntar)) {
    if (sumidero) sumideros_.push_back(sumidero);
    if (verificar()) sumideros_.push_back(&resumen_);
  }

  std::expected<Outcome, Fallo> correr();

 private:
  bool verificar() const { return sha256_ && !sha256_->empty(); }
  void informar(const char* estado, std::uint64_t bajado, std::uint64_t total, double velocidad) {
    if (al_progreso_) al_progreso_(Progress{id_, bajado, total, velocidad, estado});
  }
  // Bytes the content was judged on are gone: the next attempt fetches the file from its start.
  void descartar_parte() {
    ::unlink(parte_.c_str());
    alimentados_.reset();
  }

  std::expected<void, Fallo> alinear(std::uint64_t& inicio);
  std::expected<void, FalloSumidero> reponer(std::uint64_t desde);
  void fallar_sumidero(const FalloSumidero& f) {
    fallo_ = f.texto;
    fallo_de_contenido_ = f.contenido;
  }
  void decidir(const core::http::Respuesta& r);
  bool abrir_parte(bool desde_cero);
  bool recibir(const core::http::Respuesta& r, const char* d, std::size_t n);
  bool poner(const char* d, std::size_t n);
  bool volcar() { return poner(junta_.get(), std::exchange(juntos_, 0)); }
  bool esperar_limite();
  std::optional<std::string> cerrar(bool exigir);
  // A retriable failure: false when it was the sixth in a row without a new byte.
  bool otro_reintento() { return ++reintentos_ <= 5; }

  core::http::Cliente& cliente_;
  const std::string& id_;
  const std::string& url_;
  const fs::path dest_, parte_;
  const std::optional<std::string>& sha256_;
  const std::uint64_t limite_;
  const Bandera& bandera_;
  const AlProgreso& al_progreso_;
  const Ajustes& ajustes_;
  Resumen resumen_;
  std::vector<Sumidero*> sumideros_;

  std::uint32_t reintentos_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t tope_ = 0;         // the most bytes any attempt has reached
  // Bytes of the partial file the sinks have taken in; none while they are not in step with it.
  std::optional<std::uint64_t> alimentados_;
  // libcurl hands a body over in pieces of at most 16 KiB: gathered here, the partial file and the
  // sinks see few large writes instead of many small ones. What is gathered is written before any
  // wait, stop or end of a body, and stays at most 100 ms in memory.
  std::unique_ptr<char[]> junta_;
  std::size_t juntos_ = 0;
  reloj::time_point junta_desde_{};

  // The attempt in progress.
  std::uint64_t inicio_ = 0, bajado_ = 0;
  int fd_ = -1;
  Decision decision_ = Decision::Nada;
  long estado_ = 0;
  std::optional<std::string> fallo_;  // ends the download with this text
  long rechazo_ = 0;                  // the status of an answer that refused the file
  bool fallo_de_contenido_ = false;   // a sink refused the bytes
  bool detenido_ = false;             // the flag asked to stop
  reloj::time_point limitador_{}, ventana_{}, ultimo_{};
  std::uint64_t base_limitador_ = 0, bytes_ventana_ = 0;
  double velocidad_ = 0;
};

// Brings the sinks to the partial file's first `inicio` bytes before the request goes out, so the
// connection never waits on this local pass; it costs nothing when they already hold exactly those
// bytes (a retry within this call). A prefix the sinks judge bad is discarded and fetched again;
// any other failure of theirs ends the call with the partial file kept. A stop seen during the pass
// leaves `detenido_` set and no request is made.
std::expected<void, Fallo> Descarga::alinear(std::uint64_t& inicio) {
  if (alimentados_ == inicio) return {};
  auto r = reponer(inicio);
  if (!r && r.error().contenido) {
    descartar_parte();
    inicio = 0;
    r = reponer(0);
  }
  if (!r) return std::unexpected(Fallo{r.error().texto});
  return {};
}

// The sinks start over and take in the partial file's first `desde` bytes again, a slice at a
// time: between two slices the flag is read and progress reported, so pausing or cancelling a
// resume of many gigabytes is not held up by it.
std::expected<void, FalloSumidero> Descarga::reponer(std::uint64_t desde) {
  alimentados_.reset();
  for (auto* s : sumideros_)
    if (auto e = s->reiniciar(parte_, desde); !e) return e;
  const bool leer = std::ranges::any_of(sumideros_, [](Sumidero* s) { return !s->lee_la_parte(); });
  int fd = -1;
  if (leer && desde > 0 && (fd = ::open(parte_.c_str(), O_RDONLY | O_CLOEXEC)) < 0)
    return std::unexpected(FalloSumidero{core::texto_errno(errno)});
  struct Cerrar {
    int fd;
    ~Cerrar() {
      if (fd >= 0) ::close(fd);
    }
  } cerrar{fd};
  auto ultimo = reloj::now() - std::chrono::milliseconds(150);
  for (std::uint64_t hecho = 0; hecho < desde;) {
    if (bandera_.load() != 0) {
      detenido_ = true;
      return {};
    }
    const std::uint64_t tramo = std::min(kTramo, desde - hecho);
    for (std::uint64_t k = 0; k < tramo;) {
      std::size_t n = static_cast<std::size_t>(leer ? std::min<std::uint64_t>(kJuntar, tramo - k) : tramo - k);
      if (leer) {
        ssize_t r = ::read(fd, junta_.get(), n);
        if (r < 0 && errno == EINTR) continue;
        // Shorter than it was a moment ago: something else cut the partial file.
        if (r <= 0) return std::unexpected(FalloSumidero{core::texto_errno(r < 0 ? errno : EIO)});
        n = static_cast<std::size_t>(r);
      }
      for (auto* s : sumideros_)
        if (auto e = s->agregar(leer ? junta_.get() : nullptr, n); !e) return e;
      k += n;
    }
    for (auto* s : sumideros_)
      if (auto e = s->vaciar(); !e) return e;
    hecho += tramo;
    if (auto ahora = reloj::now(); ahora - ultimo >= std::chrono::milliseconds(150)) {
      ultimo = ahora;
      informar("downloading", hecho, total_, 0);
    }
  }
  alimentados_ = desde;
  // A stop asked for during the last slice is seen before the request goes out.
  if (desde > 0 && bandera_.load() != 0) detenido_ = true;
  return {};
}

bool Descarga::abrir_parte(bool desde_cero) {
  int modo = desde_cero ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY | O_APPEND;
  fd_ = ::open(parte_.c_str(), modo | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    fallo_ = core::texto_errno(errno);
    decision_ = Decision::Fallar;
    return false;
  }
  return true;
}

void Descarga::decidir(const core::http::Respuesta& r) {
  estado_ = r.estado;
  auto largo = r.cabecera("content-length").and_then([](const std::string& s) { return numero(s); });
  if (estado_ == 206) {
    // Without a Content-Range naming the asked offset the body cannot be placed: start over.
    auto rc = rango_contenido(r.cabecera("content-range").value_or(""));
    if (!rc.valido || rc.desde != inicio_) {
      decision_ = Decision::ReiniciarDesdeCero;
      return;
    }
    total_ = inicio_ + largo.value_or(0);
    bajado_ = inicio_;
    if (!abrir_parte(false)) return;
    decision_ = Decision::Cuerpo;
  } else if (estado_ == 416 && inicio_ > 0) {
    auto rc = rango_contenido(r.cabecera("content-range").value_or(""));
    if (rc.valido && rc.total && *rc.total == inicio_) {
      total_ = inicio_;
      decision_ = Decision::Completo;
    } else {
      decision_ = Decision::ReiniciarDesdeCero;
    }
    return;
  } else if (estado_ >= 200 && estado_ < 300) {
    bajado_ = 0;
    total_ = largo.value_or(0);
    if (!abrir_parte(true)) return;
    if (alimentados_ != 0u) {
      if (auto e = reponer(0); !e) {
        fallar_sumidero(e.error());
        decision_ = Decision::Fallar;
        return;
      }
    }
    decision_ = Decision::Cuerpo;
  } else if (estado_ == 429 || (estado_ >= 500 && estado_ <= 599)) {
    decision_ = Decision::Reintentar;
    return;
  } else {
    fallo_ = respondio(estado_);
    rechazo_ = estado_;
    decision_ = Decision::Fallar;
    return;
  }
  auto ahora = reloj::now();
  limitador_ = ahora;
  base_limitador_ = bajado_;
  ultimo_ = ahora - std::chrono::milliseconds(150);
  ventana_ = ahora;
  bytes_ventana_ = 0;
  velocidad_ = 0;
}

// Into the partial file, then to the sinks.
bool Descarga::poner(const char* d, std::size_t n) {
  if (auto e = core::escribir_todo(fd_, {d, n}); !e) {
    fallo_ = "Error al escribir en " + parte_.parent_path().string() + ": " + e.error();
    return false;
  }
  *alimentados_ += n;
  for (auto* s : sumideros_)
    if (auto e = s->agregar(d, n); !e) {
      fallar_sumidero(e.error());
      return false;
    }
  return true;
}

// Each attempt is held to an average of the limit from the moment its body began; sliced so a
// pause or cancel is seen within 100 ms even during a long wait.
bool Descarga::esperar_limite() {
  double necesario = static_cast<double>(bajado_ - base_limitador_) / static_cast<double>(limite_);
  auto fin = limitador_ + std::chrono::duration_cast<reloj::duration>(std::chrono::duration<double>(necesario));
  for (auto t = reloj::now(); t < fin; t = reloj::now()) {
    if (bandera_.load() != 0) {
      detenido_ = true;
      return false;
    }
    std::this_thread::sleep_for(std::min<reloj::duration>(fin - t, std::chrono::milliseconds(100)));
  }
  return true;
}

bool Descarga::recibir(const core::http::Respuesta& r, const char* d, std::size_t n) {
  if (decision_ == Decision::Nada) decidir(r);
  if (decision_ != Decision::Cuerpo) return false;
  if (juntos_ == 0) junta_desde_ = reloj::now();
  if (n > kJuntar - juntos_ && juntos_ > 0 && !volcar()) return false;
  if (n >= kJuntar) {
    if (!poner(d, n)) return false;
  } else {
    std::memcpy(junta_.get() + juntos_, d, n);
    juntos_ += n;
  }
  // A limited download is slow anyway: each piece goes out before the limiter waits.
  if ((juntos_ == kJuntar || limite_ > 0) && juntos_ > 0 && !volcar()) return false;
  bajado_ += n;
  bytes_ventana_ += n;
  // Only bytes no attempt had brought before earn the retries back: a server that sends the same
  // bytes again and again ends with the retry error instead of running for ever.
  if (bajado_ > tope_) {
    tope_ = bajado_;
    reintentos_ = 0;
  }
  if (bandera_.load() != 0) {
    detenido_ = true;
    return false;
  }
  auto ahora = reloj::now();
  if (juntos_ > 0 && ahora - junta_desde_ >= std::chrono::milliseconds(100) && !volcar()) return false;
  double w = std::chrono::duration<double>(ahora - ventana_).count();
  if (w >= 0.5) {
    velocidad_ = static_cast<double>(bytes_ventana_) / w;
    ventana_ = ahora;
    bytes_ventana_ = 0;
  }
  if (ahora - ultimo_ >= std::chrono::milliseconds(150)) {
    ultimo_ = ahora;
    informar("downloading", bajado_, total_, velocidad_);
  }
  return limite_ == 0 || esperar_limite();
}

std::optional<std::string> Descarga::cerrar(bool exigir) {
  if (fd_ < 0) return std::nullopt;
  std::optional<std::string> e;
  if (::close(fd_) != 0 && exigir) e = core::texto_errno(errno);
  fd_ = -1;
  return e;
}

std::expected<Outcome, Fallo> Descarga::correr() {
  for (;;) {
    // A new attempt starts from what the partial file holds.
    inicio_ = 0;
    {
      struct stat st{};
      if (::stat(parte_.c_str(), &st) == 0) inicio_ = static_cast<std::uint64_t>(st.st_size);
    }
    detenido_ = false;
    if (auto e = alinear(inicio_); !e) return std::unexpected(e.error());
    if (detenido_) return finish_interrupted(bandera_, parte_);
    bajado_ = inicio_;
    fd_ = -1;
    decision_ = Decision::Nada;
    estado_ = 0;

    core::http::Peticion p;
    p.url = url_;
    if (inicio_ > 0) p.cabeceras.push_back("Range: bytes=" + std::to_string(inicio_) + "-");
    p.sin_datos_s = ajustes_.sin_datos_s;
    // Storage and mirrors answer with redirects; every attempt starts again from the address given,
    // since a redirect's target (a signed address) may have expired by the next attempt.
    p.redirecciones = kRedirecciones;
    p.al_progreso = [&](std::uint64_t, std::uint64_t) {
      if (bandera_.load() != 0) detenido_ = true;
      return !detenido_;
    };
    p.al_recibir = [&](const core::http::Respuesta& r, const char* d, std::size_t n) { return recibir(r, d, n); };
    auto resultado = cliente_.ejecutar(p);

    // Whatever arrived reaches the partial file, however the body ended.
    if (decision_ == Decision::Cuerpo && juntos_ > 0 && !fallo_) volcar();
    juntos_ = 0;
    // A sink's failure came from bytes taken before anything else that went wrong afterwards. A
    // stop does not wait for the sinks: what they still hold is dropped.
    if (decision_ == Decision::Cuerpo && !detenido_ && !fallo_)
      for (auto* s : sumideros_)
        if (auto e = s->vaciar(); !e) {
          fallar_sumidero(e.error());
          break;
        }
    // An answer without any body (or cut before its first byte) is decided on its status alone.
    if (decision_ == Decision::Nada && !fallo_) {
      if (resultado)
        decidir(*resultado);
      else if (resultado.error().respuesta.estado != 0 && !detenido_)
        decidir(resultado.error().respuesta);
    }

    if (fallo_) {
      cerrar(false);
      if (fallo_de_contenido_) descartar_parte();
      return std::unexpected(Fallo{*fallo_, rechazo_});
    }
    if (detenido_) {
      if (auto e = cerrar(true)) return std::unexpected(Fallo{*e});
      return finish_interrupted(bandera_, parte_);
    }
    switch (decision_) {
      case Decision::Nada:
        // No answer: connection, name resolution, TLS, an unusable address.
        if (!otro_reintento()) return std::unexpected(Fallo{"Error de red: " + resultado.error().texto});
        informar("retrying", inicio_, total_, 0);
        if (wait_backoff(bandera_, reintentos_, ajustes_)) return finish_interrupted(bandera_, parte_);
        continue;
      case Decision::Reintentar:
        if (!otro_reintento()) return std::unexpected(Fallo{respondio(estado_), estado_});
        if (wait_backoff(bandera_, reintentos_, ajustes_)) return finish_interrupted(bandera_, parte_);
        continue;
      case Decision::ReiniciarDesdeCero:
        // The server's range does not fit the partial file: its bytes cannot be trusted.
        descartar_parte();
        if (!otro_reintento()) return std::unexpected(Fallo{"La descarga quedó incompleta"});
        continue;
      case Decision::Fallar:
        cerrar(false);
        return std::unexpected(Fallo{fallo_.value_or(respondio(estado_)), rechazo_});
      case Decision::Completo:
        break;
      case Decision::Cuerpo:
        if (!resultado) {
          cerrar(false);
          if (!otro_reintento()) return std::unexpected(Fallo{"Se perdió la conexión demasiadas veces"});
          informar("retrying", bajado_, total_, 0);
          if (wait_backoff(bandera_, reintentos_, ajustes_)) return finish_interrupted(bandera_, parte_);
          continue;
        }
        if (auto e = cerrar(true)) return std::unexpected(Fallo{*e});
        if (total_ == 0) {
          total_ = bajado_;
        } else if (bajado_ < total_) {
          if (!otro_reintento()) return std::unexpected(Fallo{"La descarga quedó incompleta"});
          continue;
        }
        break;
    }
    break;
  }

  informar("verifying", total_, total_, 0);
  if (verificar() && !core::digest_igual(resumen_.hex(), *sha256_)) {
    ::unlink(parte_.c_str());
    return std::unexpected(Fallo{"El archivo descargado está dañado (SHA-256 no coincide)"});
  }
  ::unlink(dest_.c_str());
  if (::rename(parte_.c_str(), dest_.c_str()) != 0) return std::unexpected(Fallo{core::texto_errno(errno)});
  return Outcome::Completed;
}

}  // namespace

std::expected<Outcome, Fallo> download(core::http::Cliente& cliente, const std::string& id, const std::string& url,
                                       const fs::path& dest, const std::optional<std::string>& sha256,
                                       std::uint64_t limite, const Bandera& bandera, const AlProgreso& al_progreso,
                                       Sumidero* sumidero, const Ajustes& ajustes) {
  if (dest.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return std::unexpected(Fallo{"No se pudo crear la carpeta: " + core::texto_error(ec)});
  }
  return Descarga(cliente, id, url, dest, sha256, limite, bandera, al_progreso, sumidero, ajustes).correr();
}
std::shared_ptr<Bandera> registrar_trabajo(Downloads& d, const std::string& id) {
  auto bandera = std::make_shared<Bandera>(0);
  std::unique_lock l(d.m);
  // A job still running under this id is asked to pause; the new one starts once it has left, so
  // two jobs never share one partial file and every command reaches the job that runs.
  for (auto it = d.active.find(id); it != d.active.end(); it = d.active.find(id)) {
    std::uint8_t cero = 0;
    it->second->compare_exchange_strong(cero, 1);
    d.cv.wait(l);
  }
  d.active.emplace(id, bandera);
  return bandera;
}

void quitar_trabajo(Downloads& d, const std::string& id) {
  {
    std::lock_guard l(d.m);
    d.active.erase(id);
  }
  d.cv.notify_all();
}

void registrar(host::Registro& r) {
  r.cuerpo("download_file", [](host::App& app, const host::Args& a) -> host::Resultado {
    auto& d = app.estado<Downloads>();
    std::string id = a.texto("id");
    auto dest = a.ruta("dest");
    if (!dest) return std::unexpected(dest.error());
    auto bandera = registrar_trabajo(d, id);
    Inscripcion inscrita{d, id};
    auto res = download(d.client, id, a.texto("url"), *dest, a.texto_opt("sha256"),
                        a.u64_opt("limitBps").value_or(0), *bandera,
                        [&app](const Progress& p) { app.emitir("download-progress", core::a_json(p)); }, nullptr,
                        d.ajustes);
    if (!res) return std::unexpected(res.error().texto);
    return core::Json(texto(*res));
  });
  r.cuerpo("pause_download", [](host::App& app, const host::Args& a) -> host::Resultado {
    auto& d = app.estado<Downloads>();
    std::lock_guard l(d.m);
    if (auto it = d.active.find(a.texto("id")); it != d.active.end()) it->second->store(1);
    return host::Salida{};
  });
  r.cuerpo("cancel_download", [](host::App& app, const host::Args& a) -> host::Resultado {
    auto& d = app.estado<Downloads>();
    auto dest = a.ruta("dest");
    if (!dest) return std::unexpected(dest.error());
    std::shared_ptr<Bandera> bandera;
    {
      std::lock_guard l(d.m);
      if (auto it = d.active.find(a.texto("id")); it != d.active.end()) bandera = it->second;
    }
    if (bandera) {
      bandera->store(2);
      return host::Salida{};
    }
    fs::path parte = part_path(*dest);
    app.tareas().bloqueante([parte] { ::unlink(parte.c_str()); }).wait();
    return host::Salida{};
  });
}

}  // namespace tarvelan::downloads
