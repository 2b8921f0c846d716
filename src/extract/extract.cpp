#include "extract/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "core/errores.h"
#include "host/comandos.h"
#include "install/rutas.h"

namespace tarvelan::extract {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

std::optional<std::string> ruta_segura(std::string_view nombre) {
  if (nombre.find('\0') != std::string_view::npos) return std::nullopt;
  if (!nombre.empty() && nombre.front() == '/') return std::nullopt;
  long profundidad = 0;
  std::size_t i = 0;
  while (i <= nombre.size()) {
    std::size_t fin = nombre.find('/', i);
    if (fin == std::string_view::npos) fin = nombre.size();
    std::string_view pieza = nombre.substr(i, fin - i);
    if (pieza == "..") {
      if (--profundidad < 0) return std::nullopt;
    } else if (!pieza.empty() && pieza != ".") {
      ++profundidad;
    }
    i = fin + 1;
  }
  return std::string(nombre);
}

namespace {

// Folders of a relative path once "." and ".." are applied lexically; ruta_segura has already made
// sure ".." never climbs above the start.
std::vector<std::string> normalizar(std::string_view rel) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= rel.size()) {
    std::size_t fin = rel.find('/', i);
    if (fin == std::string_view::npos) fin = rel.size();
    std::string_view pieza = rel.substr(i, fin - i);
    if (pieza == "..") {
      if (!out.empty()) out.pop_back();
    } else if (!pieza.empty() && pieza != ".") {
      out.emplace_back(pieza);
    }
    i = fin + 1;
  }
  return out;
}

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

bool leer_en(int fd, std::uint64_t pos, void* buf, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, static_cast<off_t>(pos));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    pos += static_cast<std::uint64_t>(r);
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The ZIP reader turns a NUL inside an entry name into a blank, which would hide a name that must
// be skipped. This reads the stored names straight from the central directory and tells, per
// entry, whether its name holds a NUL byte; nothing when the directory cannot be read this way.
std::optional<std::vector<bool>> nombres_con_nul(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 22) return std::nullopt;
  const auto tamano = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t cola_n = std::min<std::uint64_t>(tamano, 22 + 65535 + 20);
  std::vector<unsigned char> cola(cola_n);
  if (!leer_en(fd, tamano - cola_n, cola.data(), cola_n)) return std::nullopt;
  std::optional<std::size_t> fin_dir;
  for (std::size_t i = cola_n - 22 + 1; i-- > 0;) {
    if (le32(&cola[i]) == 0x06054b50 && i + 22 + le16(&cola[i + 20]) <= cola_n) {
      fin_dir = i;
      break;
    }
  }
  if (!fin_dir) return std::nullopt;
  const unsigned char* e = &cola[*fin_dir];
  std::uint64_t entradas = le16(e + 10), dir_tamano = le32(e + 12), dir_pos = le32(e + 16);
  const std::uint64_t pos_fin = tamano - cola_n + *fin_dir;
  if (entradas == 0xFFFF || dir_tamano == 0xFFFFFFFF || dir_pos == 0xFFFFFFFF) {
    if (*fin_dir < 20 || le32(&cola[*fin_dir - 20]) != 0x07064b50) return std::nullopt;
    unsigned char z[56];
    if (!leer_en(fd, le64(&cola[*fin_dir - 20 + 8]), z, sizeof z) || le32(z) != 0x06064b50) return std::nullopt;
    entradas = le64(z + 32);
    dir_tamano = le64(z + 40);
    dir_pos = le64(z + 48);
  }
  if (dir_tamano > (std::uint64_t{1} << 30) || dir_tamano > pos_fin || entradas > dir_tamano / 46 + 1)
    return std::nullopt;
  std::vector<unsigned char> dir(dir_tamano);
  auto probar = [&](std::uint64_t pos) {
    return pos + dir_tamano <= tamano && leer_en(fd, pos, dir.data(), dir.size()) &&
           (dir_tamano == 0 || le32(dir.data()) == 0x02014b50);
  };
  // Data put in front of the archive shifts every offset; the directory then ends where the
  // end record begins.
  if (!probar(dir_pos) && !probar(pos_fin - dir_tamano)) return std::nullopt;
  std::vector<bool> out;
  out.reserve(entradas);
  std::size_t p = 0;
  for (std::uint64_t k = 0; k < entradas; ++k) {
    if (p + 46 > dir.size() || le32(&dir[p]) != 0x02014b50) return std::nullopt;
    std::size_t n = le16(&dir[p + 28]), extra = le16(&dir[p + 30]), comentario = le16(&dir[p + 32]);
    if (p + 46 + n > dir.size()) return std::nullopt;
    out.push_back(std::memchr(&dir[p + 46], 0, n) != nullptr);
    p += 46 + n + extra + comentario;
  }
  return out;
}

struct CerrarZip {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct CerrarEntrada {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int soltar() { return std::exchange(fd_, -1); }
  // Closing is where a delayed write error shows.
  int cerrar() {
    int r = ::close(std::exchange(fd_, -1));
    return r;
  }

 private:
  int fd_;
};

std::string texto_zip(int codigo) {
  zip_error_t e;
  zip_error_init_with_code(&e, codigo);
  std::string t = zip_error_strerror(&e);
  zip_error_fini(&e);
  return t;
}

// The archive as a libzip source read through a 1 MiB window: the file source of libzip seeks and
// reads 8 KiB at a time, which costs a third of the unpacking time on archives of many files.
class Fuente {
 public:
  Fuente(int fd, std::uint64_t tamano) : fd_(fd), tamano_(tamano), ventana_(kVentana) { zip_error_init(&error_); }
  ~Fuente() {
    ::close(fd_);
    zip_error_fini(&error_);
  }
  Fuente(const Fuente&) = delete;
  Fuente& operator=(const Fuente&) = delete;

  static zip_int64_t llamada(void* yo, void* datos, zip_uint64_t n, zip_source_cmd_t orden) {
    return static_cast<Fuente*>(yo)->atender(datos, n, orden);
  }

 private:
  static constexpr std::size_t kVentana = 1 << 20;

  zip_int64_t atender(void* datos, zip_uint64_t n, zip_source_cmd_t orden) {
    switch (orden) {
      case ZIP_SOURCE_OPEN:
        pos_ = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return leer(static_cast<char*>(datos), n);
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(datos);
        zip_stat_init(st);
        st->size = tamano_;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, datos, n);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      case ZIP_SOURCE_SEEK: {
        zip_int64_t nueva = zip_source_seek_compute_offset(pos_, tamano_, datos, n, &error_);
        if (nueva < 0) return -1;
        pos_ = static_cast<std::uint64_t>(nueva);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(pos_);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t leer(char* destino, zip_uint64_t n) {
    n = std::min<zip_uint64_t>(n, tamano_ > pos_ ? tamano_ - pos_ : 0);
    zip_uint64_t hecho = 0;
    while (hecho < n) {
      const std::uint64_t p = pos_ + hecho;
      if (p >= inicio_ && p < inicio_ + lleno_) {
        std::size_t k = std::min<std::uint64_t>(n - hecho, inicio_ + lleno_ - p);
        std::memcpy(destino + hecho, ventana_.data() + (p - inicio_), k);
        hecho += k;
        continue;
      }
      // Large reads go straight to the caller; small ones refill the window.
      char* a = n - hecho >= kVentana ? destino + hecho : ventana_.data();
      std::size_t pedir = n - hecho >= kVentana ? n - hecho : kVentana;
      ssize_t r = ::pread(fd_, a, pedir, static_cast<off_t>(p));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        zip_error_set(&error_, ZIP_ER_READ, errno);
        return -1;
      }
      if (r == 0) break;
      if (a == ventana_.data()) {
        inicio_ = p;
        lleno_ = static_cast<std::size_t>(r);
      } else {
        hecho += static_cast<zip_uint64_t>(r);
      }
    }
    pos_ += hecho;
    return static_cast<zip_int64_t>(hecho);
  }

  int fd_;
  std::uint64_t tamano_;
  std::uint64_t pos_ = 0;
  std::vector<char> ventana_;
  std::uint64_t inicio_ = 0;
  std::size_t lleno_ = 0;
  zip_error_t error_;
};

// Opens the file `nombre` in the physical folder `carpeta` for writing. A link already standing
// there is followed only when its target stays inside the destination.
int abrir_destino(const fs::path& raiz_real, const fs::path& carpeta, const std::string& nombre) {
  fs::path ruta = carpeta / nombre;
  constexpr int kModo = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
  int fd = ::open(ruta.c_str(), kModo, 0666);
  if (fd >= 0 || errno != ELOOP) return fd;
  auto real = install::carpeta_real(ruta);
  if (!real || !install::dentro_de(raiz_real, *real)) {
    errno = ELOOP;
    return -1;
  }
  return ::open(real->c_str(), kModo, 0666);
}

std::expected<void, std::string> escribir_todo(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::texto_errno(errno));
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

}  // namespace

namespace {

// The archive as libzip sees it, read through a window of its own (`fd` is taken over).
std::expected<std::unique_ptr<zip_t, CerrarZip>, std::string> abrir_zip(int fd, std::uint64_t tamano) {
  auto* fuente = new Fuente(fd, tamano);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* origen = zip_source_function_create(&Fuente::llamada, fuente, &error);
  if (!origen) {
    delete fuente;
    zip_error_fini(&error);
    return std::unexpected("Zip inválido: " + texto_zip(ZIP_ER_MEMORY));
  }
  std::unique_ptr<zip_t, CerrarZip> zip(zip_open_from_source(origen, ZIP_RDONLY, &error));
  if (!zip) {
    std::string texto = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(origen);  // also frees the source's state
    return std::unexpected("Zip inválido: " + texto);
  }
  zip_error_fini(&error);
  return zip;
}

constexpr std::size_t kBloque = 1 << 16;

// Unpacks entry `i`; a file entry adds its declared size to `escrito`. False: the entry was skipped.
std::expected<bool, std::string> extraer_entrada(zip_t* zip, std::uint64_t i, const std::string& dest,
                                                 const fs::path& raiz, bool nombre_con_nul, char* buf,
                                                 std::uint64_t& escrito) {
  std::unique_ptr<zip_file_t, CerrarEntrada> entrada(zip_fopen_index(zip, i, 0));
  if (!entrada) return std::unexpected(std::string(zip_strerror(zip)));
  const char* nombre_c = zip_get_name(zip, i, 0);
  if (!nombre_c) return std::unexpected(std::string(zip_strerror(zip)));
  std::string_view nombre = nombre_c;
  auto rel = ruta_segura(nombre);
  if (!rel || nombre_con_nul) return false;
  const std::string objetivo = (fs::path(dest) / *rel).string();
  auto carpetas = normalizar(*rel);
  const bool es_carpeta = !nombre.empty() && (nombre.back() == '/' || nombre.back() == '\\');
  if (es_carpeta) {
    auto c = install::crear_carpetas_dentro(raiz, carpetas);
    if (!c) return std::unexpected(c.error());
    return true;
  }
  std::string hoja;
  if (!carpetas.empty()) {
    hoja = std::move(carpetas.back());
    carpetas.pop_back();
  }
  auto carpeta = install::crear_carpetas_dentro(raiz, carpetas);
  if (!carpeta) return std::unexpected(carpeta.error());
  // A name that leads back to a folder ("a/..", "") names the folder itself.
  Descriptor salida(hoja.empty() ? (errno = EISDIR, -1) : abrir_destino(raiz, *carpeta, hoja));
  if (salida.get() < 0) return std::unexpected("No se pudo escribir " + objetivo + ": " + core::texto_errno(errno));
  zip_stat_t st;
  zip_stat_init(&st);
  const bool con_tamano = zip_stat_index(zip, i, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE);
  // The declared size bounds what the entry may write: a few bytes that inflate to gigabytes
  // would fill the disk and break the progress totals.
  std::uint64_t escritos = 0;
  for (;;) {
    zip_int64_t leidos = zip_fread(entrada.get(), buf, kBloque);
    if (leidos < 0) return std::unexpected(std::string(zip_file_strerror(entrada.get())));
    if (leidos == 0) break;
    escritos += static_cast<std::uint64_t>(leidos);
    if (con_tamano && escritos > st.size)
      return std::unexpected("La entrada " + core::citar(nombre) + " del zip es más grande de lo que declara");
    auto w = escribir_todo(salida.get(), buf, static_cast<std::size_t>(leidos));
    if (!w) return std::unexpected(w.error());
  }
  if (con_tamano) escrito += st.size;
  if (salida.cerrar() != 0) return std::unexpected(core::texto_errno(errno));
  return true;
}

// Entries can be unpacked in any order only when no two of them touch the same place: no file
// named twice, and no file where another entry needs a folder.
bool independientes(zip_t* zip, std::uint64_t n) {
  std::set<std::string> archivos, carpetas;
  for (std::uint64_t i = 0; i < n; ++i) {
    const char* nombre_c = zip_get_name(zip, i, 0);
    if (!nombre_c) return false;
    std::string_view nombre = nombre_c;
    auto rel = ruta_segura(nombre);
    if (!rel) continue;
    auto c = normalizar(*rel);
    const bool es_carpeta = !nombre.empty() && (nombre.back() == '/' || nombre.back() == '\\');
    std::string clave;
    for (std::size_t k = 0; k < c.size(); ++k) {
      if (k + 1 < c.size() || es_carpeta) {
        clave += c[k] + "/";
        carpetas.insert(clave);
      }
    }
    if (es_carpeta) continue;
    if (c.empty()) return false;
    std::string archivo = clave + c.back();
    if (!archivos.insert(archivo).second) return false;
  }
  for (const auto& a : archivos)
    if (carpetas.contains(a + "/")) return false;
  return true;
}

}  // namespace

std::expected<void, std::string> extract(const std::string& src, const std::string& dest, const Informe& informe,
                                         const std::function<Reloj::time_point()>& ahora) {
  Descriptor archivo(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (archivo.get() < 0) return std::unexpected("No se pudo abrir el zip: " + core::texto_errno(errno));
  auto con_nul = nombres_con_nul(archivo.get());
  struct stat st_archivo {};
  if (::fstat(archivo.get(), &st_archivo) != 0) return std::unexpected("Zip inválido: " + core::texto_errno(errno));
  const auto tamano = static_cast<std::uint64_t>(st_archivo.st_size);
  const int fd = archivo.get();
  auto zip = abrir_zip(::dup(fd), tamano);
  if (!zip) return std::unexpected(zip.error());

  std::error_code ec;
  fs::create_directories(dest, ec);
  if (ec) return std::unexpected(core::texto_error(ec));
  auto raiz = install::carpeta_real(dest);
  if (!raiz) return std::unexpected(raiz.error());

  const auto n = static_cast<std::uint64_t>(zip_get_num_entries(zip->get(), 0));
  if (con_nul && con_nul->size() != n) con_nul.reset();
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // The central directory's sizes: an entry whose data cannot be located fails when it is opened
    // below, before any report could count it.
    if (zip_stat_index(zip->get(), i, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) total += st.size;
  }
  if (total == 0) total = 1;

  // Several threads, each with the archive opened on its own, take the entries in order from one
  // counter. Reports count what is done so far, so they only go up. The failure answered is the
  // one of the first entry in the archive's order, as a single thread would meet it.
  std::mutex m;
  std::uint64_t done = 0, tratados = 0;
  auto ultimo = ahora() - std::chrono::seconds(1);
  std::atomic<std::uint64_t> siguiente{0};
  std::atomic<bool> parar{false};
  std::optional<std::pair<std::uint64_t, std::string>> fallo;
  auto obrero = [&](zip_t* z) {
    auto buf = std::make_unique_for_overwrite<char[]>(kBloque);
    for (std::uint64_t i = siguiente++; i < n && !parar; i = siguiente++) {
      std::uint64_t escrito = 0;
      auto r = extraer_entrada(z, i, dest, *raiz, con_nul && (*con_nul)[i], buf.get(), escrito);
      std::lock_guard l(m);
      if (!r) {
        if (!fallo || i < fallo->first) fallo = {i, r.error()};
        parar = true;
        return;
      }
      done += escrito;
      ++tratados;
      // A skipped entry counts but is not reported: the first entry written always is.
      if (!*r) continue;
      const auto t = ahora();
      if (done == total || t - ultimo >= std::chrono::milliseconds(100)) {
        ultimo = t;
        informe(done, total, tratados, n);
      }
    }
  };
  const unsigned hilos = n >= 64 && independientes(zip->get(), n)
                             ? std::min(8u, std::max(1u, std::thread::hardware_concurrency()))
                             : 1u;
  std::vector<std::thread> otros;
  std::vector<std::unique_ptr<zip_t, CerrarZip>> copias;
  for (unsigned h = 1; h < hilos; ++h) {
    auto z = abrir_zip(::dup(fd), tamano);
    if (!z) break;
    try {
      otros.emplace_back(obrero, z->get());
    } catch (const std::system_error&) {
      break;
    }
    copias.push_back(std::move(*z));
  }
  obrero(zip->get());
  for (auto& t : otros) t.join();
  if (fallo) return std::unexpected(fallo->second);
  informe(total, total, n, n);
  return {};
}

namespace {

host::Resultado extract_zip(host::App& app, const host::Args& a) {
  std::string id = a.texto("id");
  auto origen = a.ruta("src"), destino = a.ruta("dest");
  if (!origen) return std::unexpected(origen.error());
  if (!destino) return std::unexpected(destino.error());
  std::string src = origen->native(), dest = destino->native();
  bool borrar = a.get<std::optional<bool>>("deleteSource").value_or(false);
  auto trabajo = app.tareas().bloqueante([&app, id, src, dest, borrar]() -> std::expected<void, std::string> {
    Informe informe = [&app, &id](std::uint64_t done, std::uint64_t total, std::uint64_t files,
                                  std::uint64_t files_total) {
      app.emitir("extract-progress", core::a_json(ExtractProgress{id, done, total, files, files_total}));
    };
    auto r = extract(src, dest, informe, [&app] { return app.plataforma().ahora(); });
    if (r && borrar) ::unlink(src.c_str());
    return r;
  });
  std::expected<void, std::string> r;
  try {
    r = trabajo.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!r) return std::unexpected(r.error());
  return core::Json(nullptr);
}

}  // namespace

void registrar(host::Registro& r) { r.cuerpo("extract_zip", extract_zip); }

}  // namespace tarvelan::extract
