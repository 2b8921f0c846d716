#include "install/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "core/errores.h"
#include "core/sha256.h"
#include "host/app.h"
#include "host/comandos.h"
#include "install/etapa.h"
#include "install/progreso.h"
#include "install/rutas.h"

namespace tarvelan::install {

namespace fs = std::filesystem;
using reloj = std::chrono::steady_clock;
using downloads::Outcome;

namespace {

bool es_hex64(const std::string& s) {
  return s.size() == 64 && std::ranges::all_of(s, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::string danado(const std::string& path) {
  return "El archivo " + path + " llegó dañado (SHA-256 no coincide). Reintentá la instalación.";
}

// Size of the blocks handed from stage to stage and how many may wait: enough to keep the threads
// busy, few enough that memory stays small and few hand-overs wake a sleeping thread.
constexpr std::size_t kBloque = 1 << 20;
constexpr std::size_t kEnCola = 3;
// Compressed bytes decode to a few times their size: smaller reads keep the decoding stage as busy
// with a quarter of the memory.
constexpr std::size_t kBloqueEntrada = 256 << 10;

class Decodificador;

// What one worker keeps from file to file: the decoder's context, the blocks and the decoding and
// writing threads, so a game of many small files does not pay for them again with every file.
// A file's bytes go through three threads: the receiving one stores the download, one reads it
// back from the staged download as it grows and decodes it, one hashes and writes. The transfer
// never waits for the decoder (the staged download on disk is the buffer between them), so the
// largest file of a game is held to the slowest of the three, not to their sum.
struct Tuberia {
  Tuberia();
  ~Tuberia();
  Tuberia(const Tuberia&) = delete;
  Tuberia& operator=(const Tuberia&) = delete;
  Decodificador* actual = nullptr;  // the file the stages work for
  ZSTD_DCtx* dctx = nullptr;
  Bloque salida;  // decoded (or copied) bytes, filled by the decoding thread
  std::unique_ptr<char[]> comparacion;  // the writing thread's: what the staging file already holds
  Etapa escritura;
  Seguidor decodificacion;
};

// Turns the bytes of one staged download into its decoded staging file as they come, counting
// and hashing what it writes; `terminar` checks and moves it into place. Decoding, and hashing
// with writing, run on threads of their own (Tuberia). The failure answered is the first in the
// order of the bytes, as if everything ran in one thread.
// The staging file sits beside the staged download, in the bookkeeping folder: no manifest path
// can name it, and it never shows in the game folder. It lives as long as the partial download it
// was made from: a resume decodes the kept bytes again (the decoder's state cannot be kept) but
// compares them with what the staging file holds instead of writing them again, and writes from
// the first byte that differs.
class Decodificador final : public downloads::Sumidero {
 public:
  // `carpeta` is the target's physical folder inside the game; `logica` the target as the
  // manifest names it (for the executable path test).
  Decodificador(Tuberia& t, fs::path carpeta, std::string nombre, fs::path logica, fs::path temporal,
                const RemoteFile& f)
      : t_(t),
        target_(carpeta / nombre),
        temporal_(std::move(temporal)),
        logica_(std::move(logica)),
        f_(f),
        zstd_(f.compression == "zstd") {
    t_.actual = this;
  }
  ~Decodificador() override {
    soltar({});
    t_.actual = nullptr;
    if (fd_ >= 0) ::close(fd_);
    struct stat st{};
    if (!movido_ && (parte_.empty() || ::stat(parte_.c_str(), &st) != 0 || st.st_size == 0))
      ::unlink(temporal_.c_str());
  }

  std::expected<void, downloads::FalloSumidero> reiniciar(const fs::path& parte, std::uint64_t desde) override {
    // Everything starts over: what is on its way, and any failure of the bytes before, is dropped.
    soltar(parte);
    parte_ = parte;
    danado_ = false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (zstd_) {
      if (!t_.dctx) t_.dctx = ZSTD_createDCtx();
      if (!t_.dctx) return std::unexpected(downloads::FalloSumidero{"zstd: no se pudo preparar el decodificador"});
      std::size_t r = ZSTD_DCtx_reset(t_.dctx, ZSTD_reset_session_only);
      if (ZSTD_isError(r)) return std::unexpected(downloads::FalloSumidero{std::string("zstd: ") + ZSTD_getErrorName(r)});
    }
    sha_ = std::make_unique<core::Sha256>();
    escritos_ = 0;
    pendiente_ = 0;
    previo_ = conservados_ = 0;
    int modo = desde == 0 ? O_WRONLY | O_CREAT | O_TRUNC : O_RDWR | O_CREAT;
    fd_ = ::open(temporal_.c_str(), modo | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0)
      return std::unexpected(
          downloads::FalloSumidero{"No se pudo escribir " + temporal_.string() + ": " + core::texto_errno(errno)});
    struct stat st{};
    if (desde > 0 && ::fstat(fd_, &st) == 0) previo_ = conservados_ = static_cast<std::uint64_t>(st.st_size);
    return {};
  }

  // The bytes are already in the staged download: the decoding thread reads them back from there.
  std::expected<void, downloads::FalloSumidero> agregar(const char*, std::size_t n) override {
    if (auto e = t_.decodificacion.crecer(n); !e) return vaciar();
    if (auto e = t_.escritura.estado(); !e) return std::unexpected(downloads::FalloSumidero{e.error()});
    return {};
  }
  bool lee_la_parte() const override { return true; }

  // Bytes decoded before a decoding failure are written first, and their own failure comes first.
  // Only a stream that does not decode is bad content; a write or read that fails (a full disk)
  // says nothing about the bytes.
  std::expected<void, downloads::FalloSumidero> vaciar() override {
    std::expected<void, std::string> d = t_.decodificacion.vaciar();
    if (t_.salida.largo > 0) (void)t_.escritura.entregar(t_.salida);
    if (auto e = t_.escritura.vaciar(); !e) return std::unexpected(downloads::FalloSumidero{e.error()});
    if (!d && danado_.load()) return std::unexpected(downloads::FalloSumidero{d.error(), true});
    if (!d) return std::unexpected(downloads::FalloSumidero{"Error al descomprimir " + f_.path + ": " + d.error()});
    return {};
  }

  // Checks what was written and moves it over the target; the staged download goes on success
  // and on a mismatch, so a damaged file is fetched anew.
  std::expected<void, std::string> terminar(const fs::path& staged) {
    if (auto e = vaciar(); !e) return std::unexpected(e.error().texto);
    if (zstd_ && pendiente_ != 0) {
      ::unlink(staged.c_str());
      return std::unexpected("Error al descomprimir " + f_.path + ": incomplete frame");
    }
    // An earlier attempt's staging file may reach past what was decoded: that tail is not ours.
    if (previo_ > escritos_ && ::ftruncate(fd_, static_cast<off_t>(escritos_)) != 0)
      return std::unexpected(no_se_pudo_escribir());
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return std::unexpected(no_se_pudo_escribir());
    std::string hex = sha_->hex();
    if (escritos_ != f_.size || !core::digest_igual(hex, f_.sha256)) {
      ::unlink(staged.c_str());
      return std::unexpected(danado(f_.path));
    }
    // One rename over the old file: the target is never missing, whenever the process stops.
    if (::rename(temporal_.c_str(), target_.c_str()) != 0) return std::unexpected(no_se_pudo_escribir());
    movido_ = true;
    marcar(target_, logica_);
    ::unlink(staged.c_str());
    return {};
  }

  static void marcar(const fs::path& real, const fs::path& logica) {
    int fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    unsigned char m[4];
    ssize_t n = ::read(fd, m, 4);
    static constexpr unsigned char magias[][4] = {{0x7F, 'E', 'L', 'F'},   {0xFE, 0xED, 0xFA, 0xCE},
                                                  {0xFE, 0xED, 0xFA, 0xCF}, {0xCE, 0xFA, 0xED, 0xFE},
                                                  {0xCF, 0xFA, 0xED, 0xFE}, {0xCA, 0xFE, 0xBA, 0xBE}};
    bool es = false;
    if (n == 4) {
      for (const auto& g : magias) es = es || std::memcmp(m, g, 4) == 0;
      es = es || (m[0] == '#' && m[1] == '!');
    }
    es = es || core::utf8_con_perdida(logica.native()).find(".app/Contents/MacOS/") != std::string::npos;
    if (es) ::fchmod(fd, 0755);
    ::close(fd);
  }

 private:
  // Room left in the block being filled, which is ready to fill.
  std::size_t hueco() {
    if (t_.salida.capacidad == 0) t_.salida.preparar(kBloque);
    return t_.salida.capacidad - t_.salida.largo;
  }

  // Both stages empty, their failures forgotten; the decoding one then follows `parte`.
  void soltar(const fs::path& parte) {
    t_.decodificacion.soltar();
    t_.escritura.soltar();  // a decoder waiting to hand a block over is let go
    t_.decodificacion.seguir(parte);
    t_.escritura.reanudar();
    t_.salida.largo = 0;
  }

  // On the decoding thread: what was decoded before a failure still goes to the writer.
  std::expected<void, std::string> tomar(const char* d, std::size_t n) {
    if (!zstd_) return copiar(d, n);
    auto e = decodificar(d, n);
    if (!e && t_.salida.largo > 0) (void)t_.escritura.entregar(t_.salida);
    return e;
  }

  std::expected<void, std::string> copiar(const char* d, std::size_t n) {
    while (n > 0) {
      std::size_t k = std::min(n, hueco());
      std::memcpy(t_.salida.datos.get() + t_.salida.largo, d, k);
      t_.salida.largo += k;
      d += k;
      n -= k;
      if (t_.salida.lleno())
        if (auto e = t_.escritura.entregar(t_.salida); !e) return e;
    }
    return {};
  }

  // Decoded bytes gather in the block, which goes to the writer whenever it is full. A stream that
  // does not decode marks the content as bad.
  std::expected<void, std::string> decodificar(const char* d, std::size_t n) {
    ZSTD_inBuffer in{d, n, 0};
    for (;;) {
      if (hueco() == 0) {
        if (auto e = t_.escritura.entregar(t_.salida); !e) return e;
        hueco();
      }
      ZSTD_outBuffer out{t_.salida.datos.get(), t_.salida.capacidad, t_.salida.largo};
      std::size_t antes = in.pos + out.pos;
      pendiente_ = ZSTD_decompressStream(t_.dctx, &out, &in);
      if (ZSTD_isError(pendiente_)) {
        danado_ = true;
        return std::unexpected("Error al descomprimir " + f_.path + ": " + ZSTD_getErrorName(pendiente_));
      }
      t_.salida.largo = out.pos;
      if (in.pos < in.size) {
        if (in.pos + out.pos == antes) return {};
        continue;
      }
      // All taken: room left in the output means the decoder holds nothing more; 0 means a frame
      // has just ended (asking again would turn the hint into "a new frame is due").
      if (pendiente_ == 0 || out.pos < out.size) return {};
    }
  }

  // The player is told which file of which folder, not only the system's word for it (a full disk).
  std::string no_se_pudo_escribir() const {
    return "No se pudo escribir " + target_.string() + ": " + core::texto_errno(errno);
  }

  // On the writing thread. Bytes the staging file already holds are compared, not written again;
  // from the first one that differs (or is missing) on, everything is written.
  std::expected<void, std::string> escribir(const char* d, std::size_t n) {
    if (n == 0) return {};
    sha_->actualizar(d, n);
    if (escritos_ < conservados_) {
      std::size_t iguales = comparar(d, static_cast<std::size_t>(std::min<std::uint64_t>(n, conservados_ - escritos_)));
      if (iguales < n) conservados_ = escritos_ + iguales;
      escritos_ += iguales;
      d += iguales;
      n -= iguales;
    }
    while (n > 0) {
      ssize_t w = ::pwrite(fd_, d, n, static_cast<off_t>(escritos_));
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(no_se_pudo_escribir());
      }
      escritos_ += static_cast<std::uint64_t>(w);
      d += w;
      n -= static_cast<std::size_t>(w);
    }
    return {};
  }

  // How many of the `n` bytes at `d` the staging file holds at the write position; a read that
  // fails or comes short only means the rest is written.
  std::size_t comparar(const char* d, std::size_t n) {
    if (!t_.comparacion) t_.comparacion = std::make_unique_for_overwrite<char[]>(kBloque);
    std::size_t iguales = 0;
    while (iguales < n) {
      std::size_t k = std::min(n - iguales, kBloque);
      ssize_t r = ::pread(fd_, t_.comparacion.get(), k, static_cast<off_t>(escritos_ + iguales));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      auto* fin = t_.comparacion.get() + r;
      auto [a, b] = std::mismatch(t_.comparacion.get(), fin, d + iguales);
      iguales += static_cast<std::size_t>(a - t_.comparacion.get());
      if (a != fin) break;
    }
    return iguales;
  }

  Tuberia& t_;
  fs::path target_, temporal_, logica_;
  fs::path parte_;  // the partial download the bytes come from
  const RemoteFile& f_;
  bool zstd_;
  bool movido_ = false;                // the staging file became the target
  std::atomic<bool> danado_{false};    // the stream did not decode
  std::size_t pendiente_ = 0;          // the decoder's last hint: 0 when a frame has just ended
  // The staging file's size when this stream began, and how much of it is still taken to match.
  std::uint64_t previo_ = 0, conservados_ = 0;
  // The writer's state: its thread's while blocks are in flight, the caller's once `vaciar` has
  // answered.
  std::unique_ptr<core::Sha256> sha_ = std::make_unique<core::Sha256>();
  std::uint64_t escritos_ = 0;
  int fd_ = -1;
  friend struct Tuberia;
};

Tuberia::Tuberia()
    : escritura(kEnCola, [this](Bloque& b) { return actual->escribir(b.datos.get(), b.largo); }),
      decodificacion(kBloqueEntrada, [this](const char* d, std::size_t n) { return actual->tomar(d, n); }) {}

Tuberia::~Tuberia() {
  decodificacion.detener();
  escritura.detener();
  if (dctx) ZSTD_freeDCtx(dctx);
}

// The target's physical folder inside the game folder, created as needed.
std::expected<std::pair<fs::path, std::string>, std::string> lugar(const fs::path& raiz_real, const std::string& path) {
  auto c = componentes_manifiesto(path);
  if (!c) return std::unexpected(c.error());
  std::string nombre = c->back();
  c->pop_back();
  auto carpeta = crear_carpetas_dentro(raiz_real, *c);
  if (!carpeta) return std::unexpected(carpeta.error());
  return std::pair{*carpeta, nombre};
}

bool omitir(const MapaHecho& hecho, const fs::path& dest, const std::string& path, const std::string& sha,
            std::uint64_t size) {
  auto it = hecho.find(path);
  if (it == hecho.end() || !core::digest_igual(it->second, sha)) return false;
  struct stat st{};
  return ::stat((dest / path).c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) == size;
}

}  // namespace

fs::path ruta_temporal(const fs::path& target) { return fs::path(target.native() + ".tarvelan-tmp"); }

void marcar_ejecutable(const fs::path& ruta) { Decodificador::marcar(ruta, ruta); }

std::expected<void, std::string> decode_and_verify(const fs::path& staged, const fs::path& target,
                                                   const RemoteFile& file) {
  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(core::texto_error(ec));
  }
  struct stat st{};
  if (::stat(staged.c_str(), &st) != 0) return std::unexpected(core::texto_errno(errno));
  fs::path carpeta = target.has_parent_path() ? target.parent_path() : fs::path(".");
  Tuberia t;
  Decodificador d(t, carpeta, target.filename().string(), target, ruta_temporal(staged), file);
  const auto largo = static_cast<std::uint64_t>(st.st_size);
  auto r = d.reiniciar(staged, largo);
  if (r) r = d.agregar(nullptr, largo);
  if (r) r = d.vaciar();
  if (!r) {
    // A staged download that does not decode is fetched anew.
    if (r.error().contenido) ::unlink(staged.c_str());
    return std::unexpected(r.error().texto);
  }
  return d.terminar(staged);
}

namespace {

// A folder of the game the install keeps its bookkeeping in: made when missing, refused when what
// stands there is a link or anything but a folder, so nothing is written or removed through it.
std::expected<void, std::string> carpeta_propia(const fs::path& p) {
  if (::mkdir(p.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(core::texto_errno(errno));
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return std::unexpected(core::texto_errno(errno));
  if (S_ISLNK(st.st_mode)) return std::unexpected(core::texto_errno(ELOOP));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(core::texto_errno(ENOTDIR));
  return {};
}

std::string nombre_staged(const RemoteFile& f) { return f.sha256 + (f.compression == "zstd" ? ".zst" : ".raw"); }

// Where a deleted game folder waits while its contents go: a kill during the removal leaves it
// there, and the next delete of that folder finishes the job.
fs::path apartado(const fs::path& dir) {
  fs::path limpio = dir.lexically_normal();
  if (!limpio.has_filename()) limpio = limpio.parent_path();
  return limpio.parent_path() / ("." + limpio.filename().native() + ".tarvelan-borrando");
}

bool existe_sin_seguir(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

// A folder that cannot be moved (a mount point, a parent the user may not write) is emptied where it
// is, its marker last; the empty folder itself stays when its parent refuses to let it go.
std::expected<void, std::string> vaciar_en_su_lugar(const fs::path& dir, int error_renombrar) {
  struct stat st{};
  // Through a link the rename moved only the link: the folder it leads to is not the user's to empty.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(core::texto_errno(error_renombrar));
  std::error_code ec;
  std::vector<fs::path> dentro;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().filename() != ".tarvelan") dentro.push_back(it->path());
  if (ec) return std::unexpected(core::texto_error(ec));
  dentro.push_back(dir / ".tarvelan");
  for (const auto& p : dentro) {
    fs::remove_all(p, ec);
    if (ec) return std::unexpected(core::texto_error(ec));
  }
  if (::rmdir(dir.c_str()) != 0 && errno != EBUSY && errno != EACCES && errno != EPERM && errno != EROFS)
    return std::unexpected(core::texto_errno(errno));
  return {};
}

// Removes a game folder so that no moment leaves it without its marker: it is first renamed aside
// in its own parent, in one step, and only then emptied.
std::expected<void, std::string> borrar_carpeta_juego(const fs::path& dir) {
  const fs::path aparte = apartado(dir);
  std::error_code ec;
  if (existe_sin_seguir(aparte)) fs::remove_all(aparte, ec);
  if (::rename(dir.c_str(), aparte.c_str()) != 0) return vaciar_en_su_lugar(dir, errno);
  fs::remove_all(aparte, ec);
  if (ec) return std::unexpected(core::texto_error(ec));
  return {};
}

// One run of `install`: the shared counters, the done map and its pacing, the work list.
class Instalacion {
 public:
  Instalacion(host::App& app, const std::string& id, const std::vector<RemoteFile>& files, const fs::path& dest,
              const downloads::Bandera& bandera, const AlProgresoInstalacion& al_progreso, std::uint64_t limit_bps)
      : app_(app),
        dls_(app.estado<downloads::Downloads>()),
        id_(id),
        files_(files),
        dest_(dest),
        staging_(dest / ".tarvelan" / "tmp"),
        bandera_(bandera),
        al_progreso_(al_progreso),
        limite_(limit_bps == 0 ? 0 : std::max<std::uint64_t>(limit_bps / 4, 1)) {}

  std::expected<Outcome, std::string> correr();

 private:
  std::expected<void, std::string> preparar();
  void separar();
  void informar();
  void repartir();
  std::expected<Outcome, std::string> por_archivo(const RemoteFile& f, Tuberia& t);
  std::expected<Outcome, std::string> desenlace();
  void guardar();  // with m_hecho_ held
  void registrar_hecho(const RemoteFile& f);

  host::App& app_;
  downloads::Downloads& dls_;
  const std::string& id_;
  const std::vector<RemoteFile>& files_;
  const fs::path dest_, staging_;
  const downloads::Bandera& bandera_;
  const AlProgresoInstalacion& al_progreso_;
  const std::uint64_t limite_;  // per file: a quarter of the job's
  fs::path raiz_;               // the game folder, physical

  std::mutex m_hecho_;
  MapaHecho hecho_;
  bool sucio_ = false;
  reloj::time_point escrito_{};

  std::uint64_t total_ = 0;
  std::atomic<std::uint64_t> bajado_{0}, hechos_{0};
  std::atomic<std::uint8_t> fase_{0};
  std::atomic<bool> parar_{false};
  // Wakes the ticker as soon as the last file ends, so the final report and the answer do not wait
  // for the rest of its 150 ms nap.
  std::mutex m_parar_;
  std::condition_variable cv_parar_;
  std::vector<const RemoteFile*> trabajo_;
  std::vector<std::expected<Outcome, std::string>> resultados_;
};

// The staging folder inside the bookkeeping folder, both real folders of the game; then every
// manifest entry checked before anything is fetched.
std::expected<void, std::string> Instalacion::preparar() {
  auto no_se_pudo = [](const std::string& e) { return std::unexpected("No se pudo crear la carpeta del juego: " + e); };
  std::error_code ec;
  fs::create_directories(dest_, ec);
  if (ec) return no_se_pudo(core::texto_error(ec));
  if (auto m = carpeta_propia(dest_ / ".tarvelan"); !m) return no_se_pudo(m.error());
  if (auto m = carpeta_propia(staging_); !m) return no_se_pudo(m.error());
  for (const auto& f : files_) {
    if (auto v = validar_ruta(f.path); !v) return std::unexpected(v.error());
    // The digest names the staged download: anything but hex could lead out of the staging folder.
    if (!es_hex64(f.sha256)) return std::unexpected("SHA-256 inválido en el manifiesto: " + core::citar(f.path));
  }
  auto raiz = carpeta_real(dest_);
  if (!raiz) return no_se_pudo(raiz.error());
  raiz_ = *raiz;
  return {};
}

// The skip pass. A file that is fetched again loses its record first, and that is on disk before
// any file is replaced: a record never vouches for bytes that are not there.
void Instalacion::separar() {
  std::lock_guard l(m_hecho_);
  hecho_ = load_done(dest_);
  bool quitados = false;
  for (const auto& f : files_) {
    total_ += f.storedSize;
    if (omitir(hecho_, dest_, f.path, f.sha256, f.size)) {
      bajado_ += f.storedSize;
      ++hechos_;
    } else {
      trabajo_.push_back(&f);
      quitados = hecho_.erase(f.path) > 0 || quitados;
    }
  }
  if (quitados) guardar();
  // The largest files start first: a file's download, decoding and hashing form one chain that no
  // other core can shorten, so the longest chains must not be the last to begin.
  std::ranges::stable_sort(trabajo_, std::greater{},
                           [](const RemoteFile* f) { return std::max(f->size, f->storedSize); });
}

void Instalacion::guardar() {
  save_done(dest_, hecho_);
  sucio_ = false;
  escrito_ = reloj::now();
}

void Instalacion::registrar_hecho(const RemoteFile& f) {
  std::lock_guard lk(m_hecho_);
  hecho_[f.path] = f.sha256;
  sucio_ = true;
  if (reloj::now() - escrito_ >= std::chrono::milliseconds(500)) guardar();
  ++hechos_;
}

// The progress ticker: a report every 150 ms, the last one after the stop with the final counters.
void Instalacion::informar() {
  const std::uint64_t files_total = files_.size();
  auto inicio = reloj::now();
  std::uint64_t base = bajado_.load();
  double velocidad = 0;
  for (;;) {
    std::uint64_t d = bajado_.load();
    auto ahora = reloj::now();
    double w = std::chrono::duration<double>(ahora - inicio).count();
    if (w >= 1.0) {
      velocidad = static_cast<double>(d >= base ? d - base : 0) / w;
      inicio = ahora;
      base = d;
    }
    bool ultimo = parar_.load();
    std::uint8_t f = fase_.load();
    if (al_progreso_)
      al_progreso_(InstallProgress{id_, d, total_, velocidad, hechos_.load(), files_total,
                                   f == 2 ? "verifying" : f == 1 ? "retrying" : "downloading"});
    if (ultimo) return;
    {
      // Bookkeeping of finished files reaches the disk at most 500 ms late.
      std::lock_guard l(m_hecho_);
      if (sucio_ && reloj::now() - escrito_ >= std::chrono::milliseconds(500)) guardar();
    }
    std::unique_lock l(m_parar_);
    cv_parar_.wait_for(l, std::chrono::milliseconds(150), [&] { return parar_.load(); });
  }
}

std::expected<Outcome, std::string> Instalacion::por_archivo(const RemoteFile& f, Tuberia& t) {
  if (std::uint8_t b = bandera_.load(); b != 0) return b == 2 ? Outcome::Cancelled : Outcome::Paused;
  fs::path staged = staging_ / nombre_staged(f);
  auto l = lugar(raiz_, f.path);
  if (!l) return std::unexpected(l.error());
  Decodificador dec(t, l->first, l->second, dest_ / f.path, ruta_temporal(staged), f);
  std::uint64_t informado = 0;
  auto res = downloads::download(
      dls_.client, id_, f.url, staged, std::nullopt, limite_, bandera_,
      [&](const downloads::Progress& p) {
        if (p.downloaded >= informado)
          bajado_ += p.downloaded - informado;
        else
          bajado_ -= informado - p.downloaded;
        informado = p.downloaded;
        fase_ = p.state == "retrying" ? 1 : 0;
      },
      &dec, dls_.ajustes);
  if (!res) {
    // Only the server's own refusal says the signed address has expired.
    if (res.error().estado == 403) return std::unexpected("URL_VENCIDA: " + res.error().texto);
    return std::unexpected(res.error().texto);
  }
  if (*res != Outcome::Completed) return *res;
  struct stat st{};
  std::uint64_t tam = ::stat(staged.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : f.storedSize;
  if (tam >= informado) bajado_ += tam - informado;
  fase_ = 2;
  if (auto r = dec.terminar(staged); !r) return std::unexpected(r.error());
  fase_ = 0;
  registrar_hecho(f);
  return Outcome::Completed;
}

// At most four files at once; files that share a staged download name wait for each other.
void Instalacion::repartir() {
  std::mutex mc;
  std::condition_variable cv;
  std::size_t siguiente = 0;
  std::set<std::string> en_curso;
  std::vector<bool> tomado(trabajo_.size(), false);
  auto obrero = [&] {
    Tuberia t;
    for (;;) {
      const RemoteFile* f = nullptr;
      {
        std::unique_lock l(mc);
        for (;;) {
          while (siguiente < trabajo_.size() && tomado[siguiente]) ++siguiente;
          if (siguiente >= trabajo_.size()) return;
          for (std::size_t i = siguiente; i < trabajo_.size(); ++i)
            if (!tomado[i] && !en_curso.contains(nombre_staged(*trabajo_[i]))) {
              tomado[i] = true;
              f = trabajo_[i];
              en_curso.insert(nombre_staged(*f));
              break;
            }
          if (f) break;
          cv.wait(l);
        }
      }
      std::expected<Outcome, std::string> r;
      try {
        r = por_archivo(*f, t);
      } catch (const std::exception& e) {
        r = std::unexpected(std::string(e.what()));
      }
      std::lock_guard l(mc);
      en_curso.erase(nombre_staged(*f));
      resultados_.push_back(std::move(r));
      cv.notify_all();
    }
  };
  // A thread that cannot be started leaves the list to the workers that could; with none, this
  // thread works through it. Every worker refers to this frame, so none outlives it.
  std::vector<std::future<void>> obreros;
  try {
    for (std::size_t i = 0; i < std::min<std::size_t>(4, trabajo_.size()); ++i)
      obreros.push_back(app_.tareas().bloqueante(obrero));
  } catch (const std::system_error&) {
    if (obreros.empty()) obrero();
  }
  for (auto& o : obreros) o.wait();
}

// The answer, first match wins: an error, a pause or cancel asked for, a file paused, completed.
std::expected<Outcome, std::string> Instalacion::desenlace() {
  for (const auto& r : resultados_)
    if (!r) return std::unexpected(r.error());
  if (bandera_.load() == 1) return Outcome::Paused;
  std::error_code ec;
  if (bandera_.load() == 2) {
    // An installed game being updated or repaired keeps its files; a fresh install goes whole.
    struct stat st{};
    if (::stat((dest_ / ".tarvelan" / "instalado.json").c_str(), &st) == 0)
      fs::remove_all(staging_, ec);
    else
      (void)borrar_carpeta_juego(dest_);
    return Outcome::Cancelled;
  }
  for (const auto& r : resultados_)
    if (*r == Outcome::Paused) return Outcome::Paused;
  fs::remove_all(staging_, ec);
  return Outcome::Completed;
}

std::expected<Outcome, std::string> Instalacion::correr() {
  if (auto p = preparar(); !p) return std::unexpected(p.error());
  separar();
  // Without a thread for the ticker the install runs without reports until its last one.
  std::optional<std::future<void>> ticker;
  try {
    ticker = app_.tareas().bloqueante([this] { informar(); });
  } catch (const std::system_error&) {
  }
  repartir();
  {
    std::lock_guard l(m_parar_);
    parar_ = true;
  }
  cv_parar_.notify_all();
  if (ticker)
    ticker->wait();
  else
    informar();
  {
    std::lock_guard l(m_hecho_);
    if (sucio_) guardar();
  }
  return desenlace();
}

}  // namespace

std::expected<Outcome, std::string> install(host::App& app, const std::string& id, const std::vector<RemoteFile>& files,
                                            const fs::path& dest, const downloads::Bandera& bandera,
                                            const AlProgresoInstalacion& al_progreso, std::uint64_t limit_bps) {
  return Instalacion(app, id, files, dest, bandera, al_progreso, limit_bps).correr();
}

std::expected<Cambios, std::string> cambios(const fs::path& dir, const std::vector<ArchivoVersion>& archivos) {
  MapaHecho hecho = load_done(dir);
  Cambios c;
  for (const auto& a : archivos) {
    if (auto v = validar_ruta(a.path); !v) return std::unexpected(v.error());
    if (!omitir(hecho, dir, a.path, a.sha256, a.size)) {
      c.rutas.push_back(a.path);
      c.bytes += a.storedSize.value_or(a.size);
    }
  }
  return c;
}

namespace {

// Where a link's target leads once every link on the way is followed; the folder it starts from
// is already physical.
fs::path destino_fisico(fs::path p, const std::string& target) {
  for (const auto& pieza : piezas(target)) {
    if (pieza == "..") {
      p = p.parent_path();
      continue;
    }
    p /= pieza;
    struct stat st{};
    if (::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (auto real = carpeta_real(p)) p = *real;
    }
  }
  return p;
}

bool objetivo_valido(const std::string& path, const std::string& target) {
  if (target.empty() || target.front() == '/' || target.find('\\') != std::string::npos ||
      target.find('\0') != std::string::npos)
    return false;
  std::vector<std::string> lista = piezas(path);
  if (!lista.empty()) lista.pop_back();
  for (const auto& pieza : piezas(target)) {
    if (pieza == "..") {
      if (lista.empty()) return false;
      lista.pop_back();
    } else {
      lista.push_back(pieza);
    }
  }
  return !lista.empty();
}

}  // namespace

std::expected<void, std::string> finalizar(const fs::path& dest, const std::vector<Enlace>& enlaces,
                                           const std::vector<std::string>& ejecutables) {
  auto raiz = carpeta_real(dest);
  for (const auto& e : enlaces) {
    const std::string invalido =
        "Acceso directo inválido en el manifiesto: " + core::citar(e.path) + " → " + core::citar(e.target);
    if (!objetivo_valido(e.path, e.target)) return std::unexpected(invalido);
    auto c = componentes_manifiesto(e.path);
    if (!c) return std::unexpected(c.error());
    if (!raiz) {
      // The game folder itself is the first folder a link needs.
      std::error_code ec;
      fs::create_directories(dest, ec);
      raiz = ec ? std::unexpected(core::texto_error(ec)) : carpeta_real(dest);
      if (!raiz) return std::unexpected("No se pudo crear " + dest.string() + ": " + raiz.error());
    }
    std::string nombre = c->back();
    c->pop_back();
    auto carpeta = crear_carpetas_dentro(*raiz, *c);
    if (!carpeta) return std::unexpected("No se pudo crear " + (dest / e.path).parent_path().string() + ": " + carpeta.error());
    // Links inside the game may lead anywhere inside it, never out of it nor to the folder itself.
    fs::path fisico = destino_fisico(*carpeta, e.target);
    if (!dentro_de(*raiz, fisico) || fisico == *raiz) return std::unexpected(invalido);
    fs::path lugar_enlace = *carpeta / nombre;
    struct stat st{};
    if (::lstat(lugar_enlace.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode))
        ::rmdir(lugar_enlace.c_str());
      else if (S_ISLNK(st.st_mode) || S_ISREG(st.st_mode))
        ::unlink(lugar_enlace.c_str());
    }
    if (::symlink(e.target.c_str(), lugar_enlace.c_str()) != 0)
      return std::unexpected("No se pudo crear el acceso directo " + e.path + ": " + core::texto_errno(errno));
  }
  for (const auto& x : ejecutables) {
    if (auto v = validar_ruta(x); !v) return std::unexpected(v.error());
    if (!raiz) continue;
    auto real = carpeta_real(dest / x);
    if (!real || !dentro_de(*raiz, *real)) continue;
    struct stat st{};
    if (::stat(real->c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(real->c_str(), 0755);
  }
  return {};
}

std::expected<void, std::string> delete_partial_install(const fs::path& dir) {
  const std::string no_es = "La carpeta no es una instalación del launcher; no se borra.";
  if (dir.native().find('\0') != std::string::npos) return std::unexpected(no_es);
  // A delete that was cut short is finished first; it alone is enough when the folder is gone.
  const fs::path aparte = apartado(dir);
  bool quedaba = existe_sin_seguir(aparte);
  if (quedaba) {
    std::error_code ec;
    fs::remove_all(aparte, ec);
    if (ec) return std::unexpected(core::texto_error(ec));
  }
  struct stat st{};
  if (::stat((dir / ".tarvelan").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (quedaba && !existe_sin_seguir(dir)) return {};
    return std::unexpected(no_es);
  }
  return borrar_carpeta_juego(dir);
}

namespace {
template <class F>
host::Resultado en_bloqueo(host::App& app, F f) {
  auto fut = app.tareas().bloqueante(std::move(f));
  try {
    return fut.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string("la tarea falló: ") + e.what());
  }
}
}  // namespace

void registrar(host::Registro& r) {
  r.registro<RemoteFile>();
  r.registro<ArchivoVersion>();
  r.registro<Enlace>();
  r.cuerpo("install_files", [](host::App& app, const host::Args& a) -> host::Resultado {
    auto& d = app.estado<downloads::Downloads>();
    std::string id = a.texto("id");
    auto files = a.get<std::vector<RemoteFile>>("files");
    auto dest = a.ruta("dest");
    if (!dest) return std::unexpected(dest.error());
    auto bandera = downloads::registrar_trabajo(d, id);
    downloads::Inscripcion inscrita{d, id};
    auto res = install(app, id, files, *dest, *bandera,
                       [&app](const InstallProgress& p) { app.emitir("download-progress", core::a_json(p)); },
                       a.u64_opt("limitBps").value_or(0));
    if (!res) return std::unexpected(res.error());
    return core::Json(downloads::texto(*res));
  });
  r.cuerpo("cambios_instalacion", [](host::App& app, const host::Args& a) -> host::Resultado {
    auto dir = a.ruta("dir");
    if (!dir) return std::unexpected(dir.error());
    auto archivos = a.get<std::vector<ArchivoVersion>>("archivos");
    return en_bloqueo(app, [dir = *dir, archivos]() -> host::Resultado {
      auto c = cambios(dir, archivos);
      if (!c) return std::unexpected(c.error());
      return core::a_json(*c);
    });
  });
  r.cuerpo("finalizar_instalacion", [](host::App& app, const host::Args& a) -> host::Resultado {
    auto dest = a.ruta("dest");
    if (!dest) return std::unexpected(dest.error());
    auto enlaces = a.get<std::vector<Enlace>>("enlaces");
    auto ejecutables = a.get<std::vector<std::string>>("ejecutables");
    return en_bloqueo(app, [dest = *dest, enlaces, ejecutables]() -> host::Resultado {
      auto r = finalizar(dest, enlaces, ejecutables);
      if (!r) return std::unexpected(r.error());
      return host::Salida{};
    });
  });
  r.cuerpo("delete_partial_install", [](host::App&, const host::Args& a) -> host::Resultado {
    auto dir = a.ruta("dir");
    if (!dir) return std::unexpected(dir.error());
    auto r = delete_partial_install(*dir);
    if (!r) return std::unexpected(r.error());
    return host::Salida{};
  });
}

}  // namespace tarvelan::install
