/*
 * Keeps named strings encrypted on disk, one AES-256-GCM file per name in a private folder, all
 * under a single 32-byte master key held in the desktop's keyring or in a key file. A read or
 * write checks the name, asks clave() for the key, and only then touches the datum's file. clave()
 * resolves the key under the lock of Seguro and caches it there, so the keyring is consulted until
 * one attempt succeeds and not afterwards. registrar() exposes this as commands: key work runs on
 * the blocking pool, and simultaneous reads of one name share a single answer.
 */
#include "seguro/seguro.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "core/archivos.h"
#include "core/azar.h"
#include "core/errores.h"
#include "core/rutas.h"
#include "host/comandos.h"
#include "seguro/llavero.h"

namespace tarvelan::seguro {

namespace fs = std::filesystem;

namespace {

// A datum file is nonce, ciphertext and tag in that order, so a 5-byte text gives 12 + 5 + 16 = 33
// bytes. Changing either size makes the files already written unreadable.
constexpr std::size_t kNonce = 12;
constexpr std::size_t kEtiqueta = 16;
// Limit in milliseconds for one keyring request. resolver() makes up to three in a row (read,
// store, read back), so a whole resolution can wait three times this long.
std::atomic<long long> g_espera_ms{60000};

using Clave = std::array<std::uint8_t, 32>;

std::string hex(const Clave& c) { return core::a_hex(c.data(), c.size()); }

Clave clave_al_azar() {
  Clave c;
  core::bytes_al_azar(c.data(), c.size());
  return c;
}

// Owns the OpenSSL context so that each early return below frees it. The allocation can fail,
// which the users test through c; freeing null does nothing.
struct Contexto {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  ~Contexto() { EVP_CIPHER_CTX_free(c); }
};

// Returns nonce, ciphertext and tag in one string. The nonce is drawn anew on each call because
// GCM breaks down if one repeats under the same key, and it is stored in front because decryption
// needs it.
std::optional<std::string> cifrar(const Clave& clave, std::string_view texto) {
  std::string out(kNonce + texto.size() + kEtiqueta, '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  core::bytes_al_azar(p, kNonce);
  Contexto cx;
  int n = 0, fin = 0;
  if (!cx.c || EVP_EncryptInit_ex(cx.c, EVP_aes_256_gcm(), nullptr, clave.data(), p) != 1) return std::nullopt;
  // An empty text skips this step and leaves n at 0. The result is then 28 bytes, nonce and tag
  // alone, and still authenticates.
  if (!texto.empty() && EVP_EncryptUpdate(cx.c, p + kNonce, &n, reinterpret_cast<const unsigned char*>(texto.data()),
                                          static_cast<int>(texto.size())) != 1)
    return std::nullopt;
  // GCM has no padding, so this adds no bytes, but it completes the tag and must therefore come
  // before the tag is fetched.
  if (EVP_EncryptFinal_ex(cx.c, p + kNonce + n, &fin) != 1) return std::nullopt;
  if (EVP_CIPHER_CTX_ctrl(cx.c, EVP_CTRL_GCM_GET_TAG, kEtiqueta, p + kNonce + texto.size()) != 1) return std::nullopt;
  return out;
}

std::optional<std::string> descifrar(const Clave& clave, std::string_view datos) {
  // Keeps the subtraction below from wrapping around. Exactly 28 bytes is valid and decrypts to an
  // empty text.
  if (datos.size() < kNonce + kEtiqueta) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(datos.data());
  std::size_t largo = datos.size() - kNonce - kEtiqueta;
  std::string out(largo, '\0');
  Contexto cx;
  int n = 0, fin = 0;
  if (!cx.c || EVP_DecryptInit_ex(cx.c, EVP_aes_256_gcm(), nullptr, clave.data(), p) != 1) return std::nullopt;
  if (largo > 0 && EVP_DecryptUpdate(cx.c, reinterpret_cast<unsigned char*>(out.data()), &n, p + kNonce,
                                     static_cast<int>(largo)) != 1)
    return std::nullopt;
  // The expected tag has to be in place before the final call, which does the comparison. The
  // control function takes a non-const pointer but only reads from it here.
  if (EVP_CIPHER_CTX_ctrl(cx.c, EVP_CTRL_GCM_SET_TAG, kEtiqueta, const_cast<unsigned char*>(p + kNonce + largo)) != 1)
    return std::nullopt;
  // Until this succeeds the decrypted bytes are unauthenticated. A wrong key or an altered file
  // fails here, and the output is wiped instead of returned.
  if (EVP_DecryptFinal_ex(cx.c, reinterpret_cast<unsigned char*>(out.data()) + n, &fin) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    return std::nullopt;
  }
  return out;
}

// A new key must not orphan data: any datum file in the folder was written under some earlier key,
// and a fresh one would open none of them.
bool hay_datos(const fs::path& dir) {
  std::error_code ec;
  // Does not descend into subfolders, so data already set aside by apartar_datos() does not count.
  // Neither does a leftover "x.bin.tmp", whose extension is ".tmp".
  for (fs::directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec))
    if (it->path().extension() == ".bin" && it->is_regular_file(ec)) return true;
  return false;
}

const std::string kDatosHuerfanos =
    "No se encontró la clave del almacén seguro y hay datos cifrados que dependen de ella";

// A file that is absent, is not UTF-8 or does not hold 64 hexadecimal digits gives the same empty
// answer, so callers treat a damaged key file like a missing one.
std::optional<Clave> clave_del_archivo(const fs::path& dir) {
  auto t = core::leer_archivo(dir / ".clave");
  if (!t || !core::es_utf8_valido(*t)) return std::nullopt;
  auto c = hex32(*t);
  OPENSSL_cleanse(t->data(), t->size());
  return c;
}

// Stores the key as hexadecimal text, the form clave_del_archivo() reads back. The text copy is
// wiped whether or not the write worked.
std::expected<void, std::string> escribir_clave(const fs::path& dir, const Clave& c) {
  auto texto = hex(c);
  auto r = core::escribir_secreto(dir / ".clave", dir / ".clave.tmp", texto);
  OPENSSL_cleanse(texto.data(), texto.size());
  return r;
}

// The key when the credential store holds none or cannot be reached.
std::expected<ClaveMaestra, std::string> desde_archivo(const fs::path& dir) {
  if (auto c = clave_del_archivo(dir)) return ClaveMaestra{*c, false};
  if (hay_datos(dir)) return std::unexpected(kDatosHuerfanos);
  Clave nueva = clave_al_azar();
  // The key is handed out only once it is on disk; otherwise data encrypted with it could not be
  // opened after a restart.
  if (auto r = escribir_clave(dir, nueva); !r) return std::unexpected(r.error());
  return ClaveMaestra{nueva, false};
}

// The keyring holds no key and no key file opens the data: nothing will ever read it again, and
// refusing for good would keep the user from ever staying signed in. The files move aside, kept.
std::expected<fs::path, std::string> apartar_datos(const fs::path& dir) {
  char sello[32];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  std::strftime(sello, sizeof sello, "%Y%m%d-%H%M%S", &tm);
  fs::path destino = dir / (std::string("sin-clave-") + sello);
  // mkdir both tests and claims the name. The plain name is tried first, then the suffixes -2 to
  // -100, which covers several runs within one second; an error other than EEXIST ends the search
  // at once.
  for (int n = 2; ::mkdir(destino.c_str(), 0700) != 0; ++n) {
    if (errno != EEXIST || n > 100) return std::unexpected(core::texto_errno(errno));
    destino = dir / (std::string("sin-clave-") + sello + "-" + std::to_string(n));
  }
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec)) {
    const auto& p = it->path();
    std::error_code ec2;
    // Also skips the destination, which lies inside the folder being walked. The separate error
    // code keeps a failed check of one entry from ending the loop, which ec controls.
    if (!it->is_regular_file(ec2)) continue;
    if (p.extension() != ".bin" && !p.filename().string().ends_with(".bin.tmp")) continue;
    // The destination is a subfolder of the same folder, so a rename is enough and no contents are
    // copied.
    if (::rename(p.c_str(), (destino / p.filename()).c_str()) != 0) return std::unexpected(core::texto_errno(errno));
  }
  // The loop also stops when the walk itself fails. Without this test, a partial move would be
  // reported as complete.
  if (ec) return std::unexpected(core::texto_error(ec));
  return destino;
}

// Chooses the key from what the keyring answers, and falls back to the key file only when that
// cannot create a rival to a stored key. `apartados` is filled as soon as files have been moved,
// before the new key is stored, so the caller learns of the move even if a later step fails.
std::expected<ClaveMaestra, std::string> resolver(const fs::path& dir, std::optional<fs::path>& apartados) {
  auto limite = std::chrono::milliseconds(g_espera_ms.load());
  auto leido = llavero::leer(limite);
  switch (leido.estado) {
    case llavero::Estado::Ok: {
      auto c = hex32(leido.texto);
      OPENSSL_cleanse(leido.texto.data(), leido.texto.size());
      if (c) return ClaveMaestra{*c, true};
      return desde_archivo(dir);  // a malformed item is left as it is
    }
    // With no service the key lives in the file. If a later run finds a service without an item,
    // the code after the switch stores that same key in the keyring.
    case llavero::Estado::SinServicio:
      return desde_archivo(dir);
    case llavero::Estado::Fallo:
      // Falling back here would make a second key beside the one the keyring holds.
      return std::unexpected(leido.texto);
    case llavero::Estado::NoHay:
      break;
  }
  // No item: move a valid key file's key into the keyring rather than orphaning its data.
  std::optional<Clave> candidata = clave_del_archivo(dir);
  if (!candidata) {
    // Reached only when the service said there is no item and the key file gave no key. Without
    // data there is nothing to set aside, and a new key is simply made.
    if (hay_datos(dir)) {
      auto r = apartar_datos(dir);
      if (!r) return std::unexpected(r.error());
      apartados = *r;
    }
    candidata = clave_al_azar();
  }
  auto texto = hex(*candidata);
  auto guardado = llavero::guardar(texto, limite);
  OPENSSL_cleanse(texto.data(), texto.size());
  // The service went away between the read and the store. Nothing has been encrypted with the
  // candidate yet, so dropping it loses nothing, and a candidate that came from the key file is
  // read from there again.
  if (guardado.estado == llavero::Estado::SinServicio) return desde_archivo(dir);
  if (guardado.estado != llavero::Estado::Ok) return std::unexpected(guardado.texto);
  // Reads the item back before anything is encrypted with it. A keyring that accepted the key but
  // does not return it would leave new data unreadable in the next run.
  auto vuelta = llavero::leer(limite);
  std::optional<Clave> releida;
  if (vuelta.estado == llavero::Estado::Ok) releida = hex32(vuelta.texto);
  OPENSSL_cleanse(vuelta.texto.data(), vuelta.texto.size());
  if (!releida || CRYPTO_memcmp(releida->data(), candidata->data(), 32) != 0) {
    // A refusal or timeout carries its own reason. Other outcomes, such as no item or different
    // bytes, get the general message below.
    if (vuelta.estado == llavero::Estado::Fallo) return std::unexpected(vuelta.texto);
    return std::unexpected("El llavero del sistema no devolvió la clave que se guardó");
  }
  return ClaveMaestra{*candidata, true};
}

}  // namespace

// Takes effect from the next resolution; one already under way has loaded its limit.
void fijar_espera_llavero(std::chrono::milliseconds limite) { g_espera_ms = limite.count(); }

// The name becomes part of a file name, so slashes and dots are refused: no name can lead out of
// the folder or reach ".clave".
std::expected<void, std::string> nombre_valido(std::string_view nombre) {
  bool ok = !nombre.empty() && nombre.size() <= 40;
  for (char c : nombre) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
  if (!ok) return std::unexpected("Nombre de dato inválido");
  return {};
}

std::expected<fs::path, std::string> carpeta() {
  fs::path base = core::datos_aplicacion();
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return std::unexpected(core::texto_error(ec));
  fs::path dir = base / "seguro";
  if (::mkdir(dir.c_str(), 0700) != 0) {
    // Saved at once because the stat below may overwrite errno. An existing folder is accepted,
    // anything else under that name is reported as ENOTDIR, and other failures keep their own
    // code.
    int e = errno;
    struct stat st {};
    if (e != EEXIST || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return std::unexpected(core::texto_errno(e == EEXIST ? ENOTDIR : e));
    // A folder left by an older version may be readable by others.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::chmod(dir.c_str(), 0700);
  }
  return dir;
}

std::optional<Clave> hex32(std::string_view texto) {
  if (!core::es_utf8_valido(texto)) return std::nullopt;
  // Trimming lets a key file that ends in a newline still count as 64 digits.
  std::string t = core::recortar_unicode(texto);
  auto valor = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::optional<Clave> out;
  if (t.size() == 64) {
    Clave c;
    bool ok = true;
    for (std::size_t i = 0; i < 32 && ok; ++i) {
      // Two digits make one byte: "0f" gives 0 * 16 + 15 = 15. A bad digit gives -1, which clears
      // ok, ends the loop and leaves the result empty.
      int a = valor(t[2 * i]), b = valor(t[2 * i + 1]);
      ok = a >= 0 && b >= 0;
      c[i] = static_cast<std::uint8_t>(a * 16 + b);
    }
    if (ok) out = c;
    OPENSSL_cleanse(c.data(), c.size());
  }
  OPENSSL_cleanse(t.data(), t.size());
  return out;
}

std::expected<ClaveMaestra, std::string> clave(Seguro& s) {
  // Must be read before waiting for the lock. If it reads 4 and the attempt then running fails as
  // number 5, this call shares that failure because 5 > 4; a call arriving later reads 5 and tries
  // again.
  const std::uint64_t llegada = s.intentos.load();
  std::lock_guard l(s.m);
  if (s.clave_en_memoria) return *s.clave_en_memoria;
  // An attempt that ended while this call waited for the lock has failed: one prompt of the
  // desktop's keyring per wave of calls, not one per call.
  if (s.ultimo_fallo && s.ultimo_fallo->first > llegada) return std::unexpected(s.ultimo_fallo->second);
  auto fallar = [&](std::string e) -> std::expected<ClaveMaestra, std::string> {
    s.ultimo_fallo.emplace(++s.intentos, e);
    return std::unexpected(std::move(e));
  };
  auto dir = carpeta();
  if (!dir) return fallar(dir.error());
  std::optional<fs::path> apartados;
  // Runs with the lock held, so there is one resolution at a time and other callers wait for as
  // long as the keyring takes.
  auto c = resolver(*dir, apartados);
  // Comes before the error test so that files moved by an attempt that then failed are still
  // announced.
  if (apartados) s.apartados = std::move(apartados);
  if (!c) return fallar(c.error());
  ++s.intentos;
  s.clave_en_memoria = *c;
  return c;
}

std::optional<fs::path> tomar_apartados(Seguro& s) {
  std::lock_guard l(s.m);
  // The swap empties the stored value under the lock, so one move is reported to one caller only.
  std::optional<fs::path> out;
  out.swap(s.apartados);
  return out;
}

// An empty optional means there is no usable datum: the file is missing, does not decrypt under
// this key or is not UTF-8. Errors are kept for a bad name, key or folder.
std::expected<std::optional<std::string>, std::string> leer(Seguro& s, std::string_view nombre) {
  if (auto r = nombre_valido(nombre); !r) return std::unexpected(r.error());
  auto c = clave(s);
  if (!c) return std::unexpected(c.error());
  auto dir = carpeta();
  if (!dir) return std::unexpected(dir.error());
  auto datos = core::leer_archivo(*dir / (std::string(nombre) + ".bin"));
  if (!datos) return std::optional<std::string>();
  auto texto = descifrar(c->bytes, *datos);
  if (!texto || !core::es_utf8_valido(*texto)) return std::optional<std::string>();
  return texto;
}

std::expected<void, std::string> guardar(Seguro& s, std::string_view nombre, std::string_view valor) {
  if (auto r = nombre_valido(nombre); !r) return std::unexpected(r.error());
  auto c = clave(s);
  if (!c) return std::unexpected(c.error());
  auto dir = carpeta();
  if (!dir) return std::unexpected(dir.error());
  // Encrypted before the name's lock is taken, so writers of one name queue only for the file
  // write, and the last to get the lock determines the stored value.
  auto datos = cifrar(c->bytes, valor);
  if (!datos) return std::unexpected("No se pudo cifrar");
  std::string n(nombre);
  auto cerrojo = s.cerrojo_escritura(n);
  std::lock_guard l(*cerrojo);
  return core::escribir_secreto(*dir / (n + ".bin"), *dir / (n + ".bin.tmp"), *datos);
}

std::expected<void, std::string> borrar(std::string_view nombre) {
  if (auto r = nombre_valido(nombre); !r) return std::unexpected(r.error());
  auto dir = carpeta();
  if (!dir) return std::unexpected(dir.error());
  auto ruta = *dir / (std::string(nombre) + ".bin");
  // Deleting what is not there counts as success. No key is needed, so this works even when the
  // keyring refuses.
  if (::unlink(ruta.c_str()) != 0 && errno != ENOENT) return std::unexpected(core::texto_errno(errno));
  return {};
}

namespace {
// The credential store and the files are touched only on the pool for blocking work. When the call
// made a new key in place of one that is gone, the page hears of it ("seguro-reiniciado", with the
// folder the old data went to) so that it asks the user to sign in again.
host::Resultado fuera_del_hilo_principal(host::App& app, std::function<host::Resultado()> f) {
  auto fut = app.tareas().bloqueante(std::move(f));
  try {
    // Blocks until the pool has finished and rethrows what the task threw. Only after this can a
    // move made by that task be picked up below.
    auto r = fut.get();
    if (auto apartados = tomar_apartados(app.estado<Seguro>()))
      app.emitir("seguro-reiniciado", core::Json{{"apartados", apartados->string()}});
    return r;
  } catch (const std::exception& e) {
    return std::unexpected(std::string("la tarea en segundo plano falló: ") + e.what());
  } catch (...) {
    return std::unexpected("la tarea en segundo plano falló");
  }
}

// Joins the read of `nombre` under way, or starts one on the pool for blocking work.
void leer_compartido(host::App& app, std::string nombre, std::function<void(const Seguro::Lectura&)> al_leer) {
  auto& s = app.estado<Seguro>();
  {
    std::lock_guard l(s.m_lecturas);
    auto& esperan = s.lecturas[nombre];
    esperan.push_back(std::move(al_leer));
    // The first caller finds an empty list, makes it one long and goes on to start the read. A
    // second makes it two and leaves, to be answered by terminar.
    if (esperan.size() > 1) return;
  }
  // Everyone who joined hears the one answer; a later caller starts a new read.
  auto terminar = [&s, nombre](const Seguro::Lectura& v) {
    std::vector<std::function<void(const Seguro::Lectura&)>> esperan;
    {
      std::lock_guard l(s.m_lecturas);
      auto it = s.lecturas.find(nombre);
      esperan = std::move(it->second);
      s.lecturas.erase(it);
    }
    // Called after the lock is released: a callback that asks for the same name again would
    // otherwise deadlock on m_lecturas.
    for (auto& f : esperan) f(v);
  };
  try {
    (void)app.tareas().bloqueante([&app, &s, nombre, terminar] {
      // Starts as an error so that an exception of unknown type, which sets nothing, still gives
      // the waiters an answer.
      Seguro::Lectura v = std::unexpected(std::string("la tarea en segundo plano falló"));
      try {
        v = leer(s, nombre);
      } catch (const std::exception& e) {
        v = std::unexpected(std::string("la tarea en segundo plano falló: ") + e.what());
      } catch (...) {
      }
      if (auto apartados = tomar_apartados(s))
        app.emitir("seguro-reiniciado", core::Json{{"apartados", apartados->string()}});
      terminar(v);
    });
  } catch (const std::exception& e) {
    // The task could not be started, so the waiters are answered here. Otherwise the list would
    // stay, and later callers would join a read that never runs.
    terminar(std::unexpected(std::string("la tarea en segundo plano falló: ") + e.what()));
  }
}
}  // namespace

void registrar(host::Registro& r) {
  r.cuerpo("seguro_estado", [](host::App& app, const host::Args&) -> host::Resultado {
    return fuera_del_hilo_principal(app, [&app]() -> host::Resultado {
      auto c = clave(app.estado<Seguro>());
      if (!c) return std::unexpected(c.error());
      return core::Json{{"protegido", c->en_llavero}};
    });
  });
  // A keyring prompt nobody answers must not cost a thread per page load that asks again.
  r.cuerpo("seguro_leer", [](host::App& app, const host::Args& a) -> host::Resultado {
    return host::Salida::mas_tarde([&app, nombre = a.texto("nombre")](std::function<void(host::Resultado)> responder) {
      leer_compartido(app, nombre, [responder = std::move(responder)](const Seguro::Lectura& v) {
        if (!v) return responder(std::unexpected(v.error()));
        // A missing datum is sent as null, which the page can tell apart from a stored empty
        // string.
        responder(*v ? core::Json(**v) : core::Json(nullptr));
      });
    });
  });
  r.cuerpo("seguro_guardar", [](host::App& app, const host::Args& a) -> host::Resultado {
    return fuera_del_hilo_principal(app, [&app, nombre = a.texto("nombre"), valor = a.texto("valor")]() -> host::Resultado {
      auto v = guardar(app.estado<Seguro>(), nombre, valor);
      if (!v) return std::unexpected(v.error());
      return core::Json(nullptr);
    });
  });
  r.cuerpo("seguro_borrar", [](host::App&, const host::Args& a) -> host::Resultado {
    auto v = borrar(a.texto("nombre"));
    if (!v) return std::unexpected(v.error());
    return core::Json(nullptr);
  });
}

}  // namespace tarvelan::seguro
