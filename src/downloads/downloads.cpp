#include "downloads/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::expected<void, std::string> releer(const fs::path& archivo, std::uint64_t hasta, Sumidero& s) {
  if (hasta == 0) return {};
  int fd = ::open(archivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(core::texto_errno(errno));
  std::vector<char> buf(1 << 20);
  std::uint64_t leidos = 0;
  std::expected<void, std::string> r;
  while (leidos < hasta) {
    ssize_t n = ::read(fd, buf.data(), std::min<std::uint64_t>(buf.size(), hasta - leidos));
    if (n < 0) {
      if (errno == EINTR) continue;
      r = std::unexpected(core::texto_errno(errno));
      break;
    }
    if (n == 0) break;
    leidos += static_cast<std::uint64_t>(n);
    r = s.agregar(buf.data(), static_cast<std::size_t>(n));
    if (!r) break;
  }
  ::close(fd);
  return r;
}

std::expected<std::string, std::string> sha256_file(const fs::path& ruta) { return core::sha256_archivo(ruta); }

namespace {

// Hashes what goes into the partial file, so a given digest is checked without a second read.
class Resumen final : public Sumidero {
 public:
  std::expected<void, std::string> reiniciar(const fs::path& parte, std::uint64_t desde) override {
    h_ = std::make_unique<core::Sha256>();
    return releer(parte, desde, *this);
  }
  std::expected<void, std::string> agregar(const char* d, std::size_t n) override {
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

constexpr std::size_t kJuntar = 512 << 10;

// What one request decided once its status was known.
enum class Decision { Nada, Cuerpo, Completo, Reintentar, ReiniciarDesdeCero, Fallar };

}  // namespace

std::expected<Outcome, std::string> download(core::http::Cliente& cliente, const std::string& id,
                                             const std::string& url, const fs::path& dest,
                                             const std::optional<std::string>& sha256, std::uint64_t limite,
                                             const Bandera& bandera, const AlProgreso& al_progreso,
                                             Sumidero* sumidero, const Ajustes& ajustes) {
  if (dest.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return std::unexpected("No se pudo crear la carpeta: " + core::texto_error(ec));
  }
  const fs::path parte = part_path(dest);
  const bool verificar = sha256 && !sha256->empty();
  Resumen resumen;
  std::vector<Sumidero*> sumideros;
  if (sumidero) sumideros.push_back(sumidero);
  if (verificar) sumideros.push_back(&resumen);

  std::uint32_t reintentos = 0;
  std::uint64_t total = 0;
  // libcurl hands a body over in pieces of at most 16 KiB: gathered here, the partial file and the
  // sinks see few large writes instead of many small ones. What is gathered is written before any
  // wait, stop or end of a body, and stays at most 100 ms in memory.
  auto junta = std::make_unique_for_overwrite<char[]>(kJuntar);
  std::size_t juntos = 0;
  reloj::time_point junta_desde{};
  auto informar = [&](const char* estado, std::uint64_t bajado, std::uint64_t tot, double velocidad) {
    if (al_progreso) al_progreso(Progress{id, bajado, tot, velocidad, estado});
  };

  for (;;) {
    std::uint64_t inicio = 0;
    {
      struct stat st{};
      if (::stat(parte.c_str(), &st) == 0) inicio = static_cast<std::uint64_t>(st.st_size);
    }
    std::uint64_t bajado = inicio;
    int fd = -1;
    Decision decision = Decision::Nada;
    long estado = 0;
    std::optional<std::string> fallo;  // ends the download with this text
    bool detenido = false;             // the flag asked to stop
    reloj::time_point limitador{}, ventana{}, ultimo{};
    std::uint64_t base_limitador = 0, bytes_ventana = 0;
    double velocidad = 0;

    auto decidir = [&](const core::http::Respuesta& r) {
      estado = r.estado;
      auto largo = r.cabecera("content-length").and_then([](const std::string& s) { return numero(s); });
      if (estado == 206) {
        if (auto cr = r.cabecera("content-range")) {
          auto rc = rango_contenido(*cr);
          if (!rc.valido || rc.desde.value_or(inicio + 1) != inicio) {
            decision = Decision::ReiniciarDesdeCero;
            return;
          }
        }
        total = inicio + largo.value_or(0);
        bajado = inicio;
        fd = ::open(parte.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
          fallo = core::texto_errno(errno);
          decision = Decision::Fallar;
          return;
        }
        for (auto* s : sumideros)
          if (auto e = s->reiniciar(parte, inicio); !e) {
            fallo = e.error();
            decision = Decision::Fallar;
            return;
          }
        decision = Decision::Cuerpo;
      } else if (estado == 416 && inicio > 0) {
        auto rc = rango_contenido(r.cabecera("content-range").value_or(""));
        if (rc.valido && rc.total && *rc.total == inicio) {
          total = inicio;
          decision = Decision::Completo;
        } else {
          decision = Decision::ReiniciarDesdeCero;
        }
      } else if (estado >= 200 && estado < 300) {
        bajado = 0;
        total = largo.value_or(0);
        fd = ::open(parte.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
          fallo = core::texto_errno(errno);
          decision = Decision::Fallar;
          return;
        }
        for (auto* s : sumideros)
          if (auto e = s->reiniciar(parte, 0); !e) {
            fallo = e.error();
            decision = Decision::Fallar;
            return;
          }
        decision = Decision::Cuerpo;
      } else if (estado == 429 || (estado >= 500 && estado <= 599)) {
        decision = Decision::Reintentar;
      } else {
        fallo = respondio(estado);
        decision = Decision::Fallar;
      }
      if (decision == Decision::Cuerpo) {
        auto ahora = reloj::now();
        limitador = ahora;
        base_limitador = bajado;
        ultimo = ahora - std::chrono::milliseconds(150);
        ventana = ahora;
        bytes_ventana = 0;
        velocidad = 0;
      }
    };

    core::http::Peticion p;
    p.url = url;
    if (inicio > 0) p.cabeceras.push_back("Range: bytes=" + std::to_string(inicio) + "-");
    p.sin_datos_s = ajustes.sin_datos_s;
    p.al_progreso = [&](std::uint64_t, std::uint64_t) {
      if (bandera.load() != 0) detenido = true;
      return !detenido;
    };
    // Into the partial file, then to the sinks.
    auto poner = [&](const char* d, std::size_t n) -> bool {
      if (auto e = core::escribir_todo(fd, {d, n}); !e) {
        fallo = "Error al escribir: " + e.error();
        return false;
      }
      for (auto* s : sumideros)
        if (auto e = s->agregar(d, n); !e) {
          fallo = e.error();
          return false;
        }
      return true;
    };
    auto volcar = [&] { return poner(junta.get(), std::exchange(juntos, 0)); };
    p.al_recibir = [&](const core::http::Respuesta& r, const char* d, std::size_t n) -> bool {
      if (decision == Decision::Nada) decidir(r);
      if (decision != Decision::Cuerpo) return false;
      if (juntos == 0) junta_desde = reloj::now();
      if (n > kJuntar - juntos && juntos > 0 && !volcar()) return false;
      if (n >= kJuntar) {
        if (!poner(d, n)) return false;
      } else {
        std::memcpy(junta.get() + juntos, d, n);
        juntos += n;
      }
      // A limited download is slow anyway: each piece goes out before the limiter waits.
      if ((juntos == kJuntar || limite > 0) && juntos > 0 && !volcar()) return false;
      bajado += n;
      bytes_ventana += n;
      reintentos = 0;
      if (bandera.load() != 0) {
        detenido = true;
        return false;
      }
      auto ahora = reloj::now();
      if (juntos > 0 && ahora - junta_desde >= std::chrono::milliseconds(100) && !volcar()) return false;
      double w = std::chrono::duration<double>(ahora - ventana).count();
      if (w >= 0.5) {
        velocidad = static_cast<double>(bytes_ventana) / w;
        ventana = ahora;
        bytes_ventana = 0;
      }
      if (ahora - ultimo >= std::chrono::milliseconds(150)) {
        ultimo = ahora;
        informar("downloading", bajado, total, velocidad);
      }
      if (limite > 0) {
        double necesario = static_cast<double>(bajado - base_limitador) / static_cast<double>(limite);
        auto fin = limitador + std::chrono::duration_cast<reloj::duration>(std::chrono::duration<double>(necesario));
        // Sliced so a pause or cancel is seen within 100 ms even during a long wait.
        for (auto t = reloj::now(); t < fin; t = reloj::now()) {
          if (bandera.load() != 0) {
            detenido = true;
            return false;
          }
          std::this_thread::sleep_for(std::min<reloj::duration>(fin - t, std::chrono::milliseconds(100)));
        }
      }
      return true;
    };

    auto resultado = cliente.ejecutar(p);
    // Whatever arrived reaches the partial file, however the body ended.
    if (decision == Decision::Cuerpo && juntos > 0 && !fallo) volcar();
    juntos = 0;
    // A sink's failure came from bytes taken before anything else that went wrong afterwards. A
    // stop does not wait for the sinks: what they still hold is dropped.
    if (decision == Decision::Cuerpo && !detenido)
      for (auto* s : sumideros)
        if (auto e = s->vaciar(); !e) {
          fallo = e.error();
          break;
        }
    // An answer without any body (or cut before its first byte) is decided on its status alone.
    if (decision == Decision::Nada && !fallo) {
      if (resultado)
        decidir(*resultado);
      else if (resultado.error().respuesta.estado != 0 && !detenido)
        decidir(resultado.error().respuesta);
    }

    auto cerrar = [&](bool exigir) -> std::optional<std::string> {
      if (fd < 0) return std::nullopt;
      std::optional<std::string> e;
      if (::close(fd) != 0 && exigir) e = core::texto_errno(errno);
      fd = -1;
      return e;
    };

    if (fallo) {
      cerrar(false);
      return std::unexpected(*fallo);
    }
    if (detenido) {
      if (auto e = cerrar(true)) return std::unexpected(*e);
      return finish_interrupted(bandera, parte);
    }
    switch (decision) {
      case Decision::Nada: {
        // No answer: connection, name resolution, TLS, an unusable address.
        if (++reintentos > 5) return std::unexpected("Error de red: " + resultado.error().texto);
        informar("retrying", inicio, total, 0);
        if (wait_backoff(bandera, reintentos, ajustes)) return finish_interrupted(bandera, parte);
        continue;
      }
      case Decision::Reintentar:
        if (++reintentos > 5) return std::unexpected(respondio(estado));
        if (wait_backoff(bandera, reintentos, ajustes)) return finish_interrupted(bandera, parte);
        continue;
      case Decision::ReiniciarDesdeCero:
        // The server's range does not fit the partial file: its bytes cannot be trusted.
        ::truncate(parte.c_str(), 0);
        if (++reintentos > 5) return std::unexpected("La descarga quedó incompleta");
        continue;
      case Decision::Fallar:
        cerrar(false);
        return std::unexpected(fallo.value_or(respondio(estado)));
      case Decision::Completo:
        for (auto* s : sumideros) {
          if (auto e = s->reiniciar(parte, total); !e) return std::unexpected(e.error());
          if (auto e = s->vaciar(); !e) return std::unexpected(e.error());
        }
        break;
      case Decision::Cuerpo:
        if (!resultado) {
          cerrar(false);
          if (++reintentos > 5) return std::unexpected("Se perdió la conexión demasiadas veces");
          informar("retrying", bajado, total, 0);
          if (wait_backoff(bandera, reintentos, ajustes)) return finish_interrupted(bandera, parte);
          continue;
        }
        if (auto e = cerrar(true)) return std::unexpected(*e);
        if (total == 0) {
          total = bajado;
        } else if (bajado < total) {
          if (++reintentos > 5) return std::unexpected("La descarga quedó incompleta");
          continue;
        }
        break;
    }
    break;
  }

  informar("verifying", total, total, 0);
  if (verificar && !core::digest_igual(resumen.hex(), *sha256)) {
    ::unlink(parte.c_str());
    return std::unexpected("El archivo descargado está dañado (SHA-256 no coincide)");
  }
  ::unlink(dest.c_str());
  if (::rename(parte.c_str(), dest.c_str()) != 0) return std::unexpected(core::texto_errno(errno));
  return Outcome::Completed;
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
    auto bandera = registrar_trabajo(d, id);
    auto res = download(d.client, id, a.texto("url"), a.texto("dest"), a.texto_opt("sha256"),
                        a.u64_opt("limitBps").value_or(0), *bandera,
                        [&app](const Progress& p) { app.emitir("download-progress", core::a_json(p)); }, nullptr,
                        d.ajustes);
    quitar_trabajo(d, id);
    if (!res) return std::unexpected(res.error());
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
    std::shared_ptr<Bandera> bandera;
    {
      std::lock_guard l(d.m);
      if (auto it = d.active.find(a.texto("id")); it != d.active.end()) bandera = it->second;
    }
    if (bandera) {
      bandera->store(2);
      return host::Salida{};
    }
    fs::path parte = part_path(a.texto("dest"));
    app.tareas().bloqueante([parte] { ::unlink(parte.c_str()); }).wait();
    return host::Salida{};
  });
}

}  // namespace tarvelan::downloads
