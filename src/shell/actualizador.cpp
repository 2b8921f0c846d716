/*
 * Finds, checks and installs a newer AppImage. A search fetches a JSON manifest, compares its
 * version with the running one and keeps the offer in `ultima_` under `m_`; the install without an
 * explicit offer copies it from there. Installing collects the download in memory, verifies its
 * minisign signature with the configured public key, then writes a temporary file and renames it
 * over the running AppImage. Version parsing, Base64, line splitting and the OpenSSL calls are
 * local helpers. Failures come back as Spanish texts in `std::expected`.
 */
#include "shell/actualizador.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <array>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/archivos.h"
#include "core/errores.h"
#include "core/identidad.h"

namespace tarvelan::shell {

namespace fs = std::filesystem;

namespace {

// ---- versions ----

struct Version {
  std::uint64_t mayor = 0, menor = 0, parche = 0;
  // Empty means a final release, which comparar_previa ranks above any pre-release of the same
  // core.
  std::vector<std::string> previa;  // pre-release identifiers
};

// Accepts plain decimals without leading zeros. The 19-digit cap rules out overflow, since
// 9999999999999999999 still fits in 64 bits. `out` may hold a partial value after a failure, so
// read it only when this returns true.
bool numero(std::string_view s, std::uint64_t& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0') || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// Requires exactly three numeric parts, with an optional pre-release. "v1.4.0-rc.2+x" gives 1, 4,
// 0 and the identifiers "rc" and "2".
std::optional<Version> parsear_version(std::string_view s) {
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  // Build metadata goes first, because it may contain a hyphen that would otherwise be taken for
  // the start of a pre-release.
  if (auto mas = s.find('+'); mas != std::string_view::npos) s = s.substr(0, mas);
  Version v;
  std::string_view nucleo = s;
  if (auto guion = s.find('-'); guion != std::string_view::npos) {
    nucleo = s.substr(0, guion);
    std::string_view pre = s.substr(guion + 1);
    if (pre.empty()) return std::nullopt;
    std::size_t i = 0;
    // The `<=` allows one more pass after a trailing dot: "rc." leaves i at 3, the size, so an
    // empty identifier is seen and the version rejected. Without a trailing dot, i ends at size +
    // 1 and the loop stops.
    while (i <= pre.size()) {
      auto fin = pre.find('.', i);
      if (fin == std::string_view::npos) fin = pre.size();
      auto id = pre.substr(i, fin - i);
      if (id.empty()) return std::nullopt;
      v.previa.emplace_back(id);
      i = fin + 1;
    }
  }
  std::array<std::uint64_t*, 3> partes{&v.mayor, &v.menor, &v.parche};
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    auto fin = nucleo.find('.', i);
    if ((k < 2) == (fin == std::string_view::npos)) return std::nullopt;
    if (fin == std::string_view::npos) fin = nucleo.size();
    if (!numero(nucleo.substr(i, fin - i), *partes[k])) return std::nullopt;
    i = fin + 1;
  }
  return v;
}

// Follows semantic version precedence: identifiers are compared left to right, numbers by value
// and other text by bytes. Thus "beta.2" comes before "beta.10", which a plain text comparison
// would reverse.
int comparar_previa(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    std::uint64_t na = 0, nb = 0;
    bool ea = numero(a[i], na), eb = numero(b[i], nb);
    if (ea && eb) {
      if (na != nb) return na < nb ? -1 : 1;
    } else if (ea != eb) {
      // A numeric identifier ranks below a textual one, so "1" comes before "alpha".
      return ea ? -1 : 1;
    } else if (int c = a[i].compare(b[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  // With all shared identifiers equal, the longer list wins: "rc" comes before "rc.1".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---- Base64 and minisign ----

std::optional<std::string> base64(std::string_view s) {
  static constexpr std::string_view kAlfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t acumulado = 0;
  int bits = 0;
  std::size_t relleno = 0, leidos = 0;
  for (char c : s) {
    if (c == '=') {
      ++relleno;
      ++leidos;
      continue;
    }
    if (relleno) return std::nullopt;
    auto p = kAlfabeto.find(c);
    if (p == std::string_view::npos) return std::nullopt;
    ++leidos;
    // Each character adds six bits and a byte is taken out once eight are waiting. For "QUI=", Q
    // (16) and U (20) make 1044; shifting right by 4 gives 65, "A", and the four bits left over
    // start "B". Old high bits may fall off the 32-bit accumulator harmlessly, as at most 12 are
    // pending.
    acumulado = (acumulado << 6) | static_cast<std::uint32_t>(p);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acumulado >> bits) & 0xff);
    }
  }
  if (leidos % 4 != 0 || relleno > 2) return std::nullopt;
  return out;
}

std::string sin_blancos(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') out += c;
  return out;
}

// Blank lines are kept, because verificar_minisign finds signature fields by line index. A final
// newline adds no extra line, and a CR before the newline is dropped.
std::vector<std::string> lineas(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    auto fin = s.find('\n', i);
    if (fin == std::string_view::npos) fin = s.size();
    std::string l(s.substr(i, fin - i));
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(std::move(l));
    i = fin + 1;
  }
  return out;
}

// One-shot verification. Only a result of 1 counts as valid, so a mismatch and an OpenSSL error
// both give false, as does a key that OpenSSL rejects.
bool ed25519(std::string_view clave32, std::string_view firma64, std::string_view mensaje) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> k(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(clave32.data()),
                                  clave32.size()),
      &EVP_PKEY_free);
  if (!k) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest argument stays null because Ed25519 does its own hashing and OpenSSL accepts no
  // separate digest for it.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(firma64.data()), firma64.size(),
                          reinterpret_cast<const unsigned char*>(mensaje.data()), mensaje.size()) == 1;
}

// Returns the raw digest bytes, not hex: this is the message that an "ED" signature covers.
std::string blake2b512(std::string_view datos) {
  unsigned char h[64];
  unsigned int n = 0;
  EVP_Digest(datos.data(), datos.size(), h, &n, EVP_blake2b512(), nullptr);
  return std::string(reinterpret_cast<char*>(h), n);
}

// A base64 line of a minisign file that is not a comment.
std::optional<std::string> linea_datos(const std::vector<std::string>& ls, std::size_t i) {
  if (i >= ls.size()) return std::nullopt;
  return base64(sin_blancos(ls[i]));
}

bool es_loopback(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }

// Maps machine names to the spelling used in the endpoint and in the manifest's platform keys, so
// "arm64" looks up "aarch64". Unlisted names pass through unchanged.
std::string arch_de_maquina() {
  utsname u{};
  if (::uname(&u) != 0) return "x86_64";
  std::string m = u.machine;
  if (m == "amd64") return "x86_64";
  if (m == "arm64") return "aarch64";
  if (m == "i686" || m == "i586" || m == "i386") return "i686";
  return m;
}

void reemplazar_todo(std::string& s, std::string_view de, std::string_view a) {
  // The search resumes after the inserted text, so a replacement that contains the pattern cannot
  // loop forever. `de` must not be empty.
  for (std::size_t p = s.find(de); p != std::string::npos; p = s.find(de, p + a.size())) s.replace(p, de.size(), a);
}

constexpr const char* kFirmaInvalida = "la firma de la actualización no es válida";

}  // namespace

std::optional<int> comparar_versiones(std::string_view a, std::string_view b) {
  auto va = parsear_version(a), vb = parsear_version(b);
  if (!va || !vb) return std::nullopt;
  // The first differing component decides; pre-release identifiers matter only when all three are
  // equal.
  for (auto [x, y] : {std::pair{va->mayor, vb->mayor}, {va->menor, vb->menor}, {va->parche, vb->parche}})
    if (x != y) return x < y ? -1 : 1;
  return comparar_previa(va->previa, vb->previa);
}

// Checks two signatures with the same key: one over the data, the other over that signature plus
// the trusted comment. Both must hold.
std::expected<void, std::string> verificar_minisign(std::string_view datos, std::string_view firma,
                                                    std::string_view clave_publica) {
  // Public key file: a comment line, then Base64 of "Ed" + key id (8) + key (32).
  auto lc = lineas(clave_publica);
  std::optional<std::string> clave;
  for (std::size_t i = 0; i < lc.size() && !clave; ++i)
    if (!lc[i].starts_with("untrusted comment:") && !sin_blancos(lc[i]).empty()) clave = linea_datos(lc, i);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key.
  if (!clave || clave->size() != 42 || clave->substr(0, 2) != "Ed")
    return std::unexpected("la clave pública del actualizador no es válida");

  // Signature file: comment, Base64 of algorithm + key id + signature, trusted comment, Base64 of
  // the global signature over signature + trusted comment.
  auto lf = lineas(firma);
  if (lf.size() < 4 || !lf[0].starts_with("untrusted comment:") || !lf[2].starts_with("trusted comment: "))
    return std::unexpected(kFirmaInvalida);
  auto sig = linea_datos(lf, 1);
  auto global = linea_datos(lf, 3);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the global
  // signature is a bare 64.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return std::unexpected(kFirmaInvalida);
  std::string alg = sig->substr(0, 2);
  if (alg != "Ed" && alg != "ED") return std::unexpected(kFirmaInvalida);
  // The key id only selects the clearer message for a different key. Authenticity rests on the
  // Ed25519 checks below.
  if (sig->substr(2, 8) != clave->substr(2, 8))
    return std::unexpected("la actualización está firmada con otra clave");
  // The views are taken from the named strings, not from std::string::substr, whose temporary
  // result would leave them dangling.
  std::string_view pk = std::string_view(*clave).substr(10, 32);
  std::string_view s64 = std::string_view(*sig).substr(10, 64);
  // "ED" signs the BLAKE2b-512 hash of the data, "Ed" the data itself.
  bool ok = alg == "ED" ? ed25519(pk, s64, blake2b512(datos)) : ed25519(pk, s64, datos);
  if (!ok) return std::unexpected(kFirmaInvalida);
  std::string comentario = lf[2].substr(std::string_view("trusted comment: ").size());
  // The signed message is the 64 raw signature bytes followed by the comment without its prefix,
  // so neither can be swapped for one from another release.
  if (!ed25519(pk, *global, std::string(s64) + comentario)) return std::unexpected(kFirmaInvalida);
  return {};
}

ConfigActualizador ConfigActualizador::de_compilacion() {
  ConfigActualizador c;
  c.endpoint = identidad::kActualizadorEndpoint;
  c.clave_publica = identidad::kActualizadorClave;
  c.version_actual = identidad::kVersion;
  c.arch = arch_de_maquina();
  // The AppImage runtime sets APPIMAGE to the path of the image file. When it is unset or empty,
  // descargar_instalar refuses to run.
  if (const char* ai = std::getenv("APPIMAGE"); ai && *ai) c.appimage = ai;
  return c;
}

Actualizador::Actualizador(ConfigActualizador config) : config_(std::move(config)) {}

std::string Actualizador::endpoint() const {
  std::string e = config_.endpoint;
  reemplazar_todo(e, "{{target}}", config_.target);
  reemplazar_todo(e, "{{arch}}", config_.arch);
  reemplazar_todo(e, "{{current_version}}", config_.version_actual);
  return e;
}

std::expected<std::optional<Actualizacion>, std::string> Actualizador::buscar(std::chrono::milliseconds limite) {
  core::http::Peticion p;
  p.url = endpoint();
  p.cabeceras = {"Accept: application/json"};
  std::string cuerpo;
  core::http::Respuesta resp;
  p.al_recibir = [&](const core::http::Respuesta& r, const char* d, std::size_t n) {
    resp = r;
    cuerpo.append(d, n);
    // Returning false aborts the transfer, which limits how much memory an oversized reply can
    // take.
    return cuerpo.size() <= 8u * 1024 * 1024;  // a manifest is a few kilobytes
  };
  auto inicio = std::chrono::steady_clock::now();
  if (limite.count() > 0) {
    p.conexion_ms = static_cast<long>(limite.count());
    // The connection timeout covers only connecting, so the progress callback also measures the
    // elapsed time over the whole request.
    p.al_progreso = [&](std::uint64_t, std::uint64_t) { return std::chrono::steady_clock::now() - inicio < limite; };
  }
  auto r = cliente_.ejecutar(p);
  if (!r) {
    // The deadline and the size cap both end as an abort; the clock tells them apart.
    if (r.error().abortado && limite.count() > 0 && std::chrono::steady_clock::now() - inicio >= limite)
      return std::unexpected("se agotó el tiempo de espera al buscar actualizaciones");
    if (r.error().abortado) return std::unexpected("el manifiesto de actualización es demasiado grande");
    return std::unexpected(r.error().texto);
  }
  if (r->estado == 204) return std::optional<Actualizacion>{};
  if (r->estado < 200 || r->estado > 299)
    return std::unexpected("el servidor de actualizaciones respondió " + std::to_string(r->estado));

  auto json = core::parse_json(cuerpo);
  if (!json) return std::unexpected("manifiesto de actualización inválido: " + json.error());
  if (!json->is_object()) return std::unexpected("manifiesto de actualización inválido: no es un objeto");
  const core::Json& m = *json;
  // A missing key and a value that is not a string look the same to the caller: nullopt.
  auto texto = [&](const core::Json& o, const char* k) -> std::optional<std::string> {
    auto it = o.find(k);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto version = texto(m, "version");
  if (!version) return std::unexpected("manifiesto de actualización inválido: falta `version`");
  auto cmp = comparar_versiones(*version, config_.version_actual);
  if (!cmp) return std::unexpected("manifiesto de actualización inválido: versión «" + *version + "»");
  // An equal or older version is a normal "nothing new", not an error, so the manifest cannot
  // cause a downgrade here.
  if (*cmp <= 0) return std::optional<Actualizacion>{};

  Actualizacion a;
  a.version = version->starts_with('v') || version->starts_with('V') ? version->substr(1) : *version;
  a.actual = config_.version_actual;
  if (auto it = m.find("notes"); it != m.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected("manifiesto de actualización inválido: `notes` no es texto");
    a.notas = it->get<std::string>();
  }
  a.fecha = texto(m, "pub_date");
  // `url` and `signature` are read from the top level unless `platforms` exists; then only the
  // matching entry counts.
  const core::Json* destino = &m;
  if (auto pl = m.find("platforms"); pl != m.end()) {
    if (!pl->is_object()) return std::unexpected("manifiesto de actualización inválido: `platforms` no es un objeto");
    std::string nombre = config_.target + "-" + config_.arch;
    // The AppImage-specific entry wins: "linux-x86_64-appimage" is tried before "linux-x86_64".
    auto it = pl->find(nombre + "-appimage");
    if (it == pl->end()) it = pl->find(nombre);
    if (it == pl->end() || !it->is_object())
      return std::unexpected("target " + nombre + " no encontrado en `platforms` del manifiesto de actualización");
    destino = &*it;
  }
  auto url = texto(*destino, "url");
  auto firma = texto(*destino, "signature");
  if (!url || !firma) return std::unexpected("manifiesto de actualización inválido: faltan `url` o `signature`");
  a.url = *url;
  a.firma = *firma;
  a.crudo = m;
  {
    std::lock_guard l(m_);
    ultima_ = a;
  }
  return std::optional<Actualizacion>(std::move(a));
}

std::expected<void, std::string> Actualizador::descargar_instalar(
    const std::function<void(const ProgresoDescarga&)>& progreso) {
  std::optional<Actualizacion> a;
  {
    std::lock_guard l(m_);
    // Copied under the lock, so the mutex is not held during the download and a concurrent search
    // can replace `ultima_`.
    a = ultima_;
  }
  if (!a) return std::unexpected("no hay ninguna actualización para instalar");
  return descargar_instalar(*a, progreso);
}

std::expected<void, std::string> Actualizador::descargar_instalar(
    const Actualizacion& a, const std::function<void(const ProgresoDescarga&)>& progreso) {
  if (!config_.appimage) return std::unexpected("esta instalación no se actualiza sola (no es un AppImage)");
  // The manifest wraps the whole signature file in Base64. This removes that outer layer;
  // verificar_minisign decodes the lines inside. The public key is wrapped the same way.
  auto firma_texto = base64(sin_blancos(a.firma));
  if (!firma_texto) return std::unexpected(kFirmaInvalida);
  auto clave_texto = base64(sin_blancos(config_.clave_publica));
  if (config_.clave_publica.empty() || !clave_texto)
    return std::unexpected("la clave pública del actualizador no es válida");
  auto dir = core::http::analizar_url(a.url);
  // Plain http is accepted only for a loopback host; other downloads need https.
  if (!dir || !(dir->esquema == "https" || (dir->esquema == "http" && es_loopback(dir->host))))
    return std::unexpected("dirección de descarga de la actualización no permitida: " + a.url);

  std::error_code ec;
  // Resolves symbolic links, so the rename replaces the real file rather than a link to it, and
  // the temporary file lands in the real file's directory.
  fs::path destino = fs::canonical(*config_.appimage, ec);
  if (ec) return std::unexpected(core::texto_error(ec));
  struct stat st{};
  if (::stat(destino.c_str(), &st) != 0) return std::unexpected(core::texto_errno(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected("el AppImage no es un archivo: " + destino.string());

  // The new file is written next to the old one so that the final rename is atomic.
  std::string plantilla = (destino.parent_path() / ("." + destino.filename().string() + ".nuevo-XXXXXX")).string();
  // Fills in the X's of `plantilla` in place and creates the file readable and writable by its
  // owner only. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  int fd = ::mkostemp(plantilla.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(core::texto_errno(errno));
  fs::path temporal = plantilla;
  // Closes and deletes the temporary file on every early return below. The success path disarms
  // the two actions one at a time.
  struct Limpieza {
    fs::path ruta;
    int fd;
    bool quitar = true;
    ~Limpieza() {
      if (fd >= 0) ::close(fd);
      if (quitar) ::unlink(ruta.c_str());
    }
  } limpieza{temporal, fd};

  // Held whole in memory, so the bytes that get verified are the very bytes written afterwards.
  std::string datos;
  std::optional<std::string> error_escritura;
  bool empezado = false;
  long estado = 0;
  // Runs its body once: at the first data received, or after the transfer when the body was empty,
  // so that Inicio still precedes Fin.
  auto empezar = [&](const core::http::Respuesta& r) {
    if (empezado) return;
    empezado = true;
    estado = r.estado;
    if (estado < 200 || estado > 299) return;
    std::optional<std::uint64_t> total;
    if (auto cl = r.cabecera("content-length")) {
      char* fin = nullptr;
      auto n = std::strtoull(cl->c_str(), &fin, 10);
      // The total is reported only if the entire header parses as a number; otherwise it stays
      // unknown.
      if (fin && *fin == '\0' && !cl->empty()) total = n;
    }
    if (progreso) progreso({ProgresoDescarga::Tipo::Inicio, total, 0});
  };
  core::http::Peticion p;
  p.url = a.url;
  p.cabeceras = {"Accept: application/octet-stream"};
  p.sin_datos_s = 60;
  p.al_recibir = [&](const core::http::Respuesta& r, const char* d, std::size_t n) {
    empezar(r);
    // Stops at an error status, so an error page never enters `datos`; `estado` keeps the code for
    // the message below.
    if (estado < 200 || estado > 299) return false;
    datos.append(d, n);
    if (progreso) progreso({ProgresoDescarga::Tipo::Avance, std::nullopt, n});
    return true;
  };
  auto r = cliente_.ejecutar(p);
  if (!r) {
    if (estado && (estado < 200 || estado > 299))
      return std::unexpected("la descarga de la actualización respondió " + std::to_string(estado));
    return std::unexpected(r.error().texto);
  }
  // Catches an error status that came without a body, in which case the receiving callback never
  // ran.
  if (r->estado < 200 || r->estado > 299)
    return std::unexpected("la descarga de la actualización respondió " + std::to_string(r->estado));
  empezar(*r);
  // Marks the end of the transfer only. Verification and installation can still fail after it.
  if (progreso) progreso({ProgresoDescarga::Tipo::Fin, std::nullopt, 0});

  // Nothing is replaced before the signature holds.
  if (auto v = verificar_minisign(datos, *firma_texto, *clave_texto); !v) return std::unexpected(v.error());

  std::size_t hecho = 0;
  while (hecho < datos.size()) {
    // A write may take fewer bytes than asked, so the loop continues from `hecho`; an interrupted
    // call is simply retried.
    ssize_t n = ::write(fd, datos.data() + hecho, datos.size() - hecho);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_escritura = core::texto_errno(errno);
      break;
    }
    hecho += static_cast<std::size_t>(n);
  }
  if (error_escritura) return std::unexpected(*error_escritura);
  // Carries over the old file's mode and adds owner execute, so 0644 becomes 0744; the temporary
  // file's own mode would not let it start. The fsync comes before the rename so that a crash does
  // not leave the final name on unwritten data.
  if (::fchmod(fd, (st.st_mode & 07777) | S_IXUSR) != 0 || ::fsync(fd) != 0)
    return std::unexpected(core::texto_errno(errno));
  ::close(fd);
  // Stops the destructor from closing the number again, when another thread may already have been
  // given it.
  limpieza.fd = -1;
  if (::rename(temporal.c_str(), destino.c_str()) != 0) return std::unexpected(core::texto_errno(errno));
  // After the rename the temporary name is gone, so there is nothing left to delete.
  limpieza.quitar = false;
  return {};
}

}  // namespace tarvelan::shell
