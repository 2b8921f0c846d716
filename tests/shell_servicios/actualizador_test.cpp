/*
 * Runs the updater against a loopback HTTP server that hands out a manifest and a package signed
 * with a key generated for the test. The fixture puts an old script in place as the AppImage,
 * publishes a newer one and builds a configuration that points at the server; tests then vary the
 * manifest, signature, status or configuration. A search with buscar comes first, because
 * descargar_instalar without an explicit update installs what that search found. Results are
 * judged by the returned error text and by the file on disk.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/archivos.h"
#include "host_prueba.h"
#include "shell/actualizador.h"

extern char** environ;

using namespace tarvelan;
namespace fs = std::filesystem;

namespace {

std::string b64(std::string_view s) {
  // EVP_EncodeBlock writes four characters per started group of three bytes plus a closing NUL,
  // which the extra byte holds and the resize drops. A 74-byte signature blob (2 + 8 + 64) takes 4
  // * 25 + 1 = 101 bytes here and ends as 100 characters.
  std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(s.data()),
                          static_cast<int>(s.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A minisign key pair made for the test, signing the way the release tooling does.
struct Clave {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> k{nullptr, &EVP_PKEY_free};
  // Eight raw bytes, not derived from the key, so two pairs can carry the same id. The default
  // comes from a literal and is read up to its first NUL, so an id given that way cannot hold a
  // zero byte.
  std::string id;

  explicit Clave(std::string id_ = "\x01\x02\x03\x04\x05\x06\x07\x08") : id(std::move(id_)) {
    EVP_PKEY* p = nullptr;
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(c);
    EVP_PKEY_keygen(c, &p);
    EVP_PKEY_CTX_free(c);
    k.reset(p);
  }
  std::string firmar_crudo(std::string_view m) const {
    std::string sig(64, '\0');
    std::size_t n = 64;
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, hence the null one, and OpenSSL signs with it only through
    // the one-shot EVP_DigestSign.
    EVP_DigestSignInit(c, nullptr, nullptr, nullptr, k.get());
    EVP_DigestSign(c, reinterpret_cast<unsigned char*>(sig.data()), &n, reinterpret_cast<const unsigned char*>(m.data()),
                   m.size());
    EVP_MD_CTX_free(c);
    return sig;
  }
  std::string publica() const {
    std::string raw(32, '\0');
    std::size_t n = 32;
    EVP_PKEY_get_raw_public_key(k.get(), reinterpret_cast<unsigned char*>(raw.data()), &n);
    return "untrusted comment: minisign public key\n" + b64("Ed" + id + raw) + "\n";
  }
  // The signature file; `prehash` picks the "ED" (BLAKE2b-512) form, else the legacy "Ed".
  std::string firma(std::string_view datos, bool prehash = true) const {
    std::string mensaje(datos);
    if (prehash) {
      unsigned char h[64];
      unsigned int n = 0;
      EVP_Digest(datos.data(), datos.size(), h, &n, EVP_blake2b512(), nullptr);
      mensaje.assign(reinterpret_cast<char*>(h), n);
    }
    std::string sig = firmar_crudo(mensaje);
    std::string comentario = "timestamp:1764614154\tfile:Tarvelan.AppImage";
    // The second signature covers the 64 raw signature bytes followed by the comment text without
    // its "trusted comment: " label, so editing the comment breaks this one while the package
    // signature still verifies.
    return "untrusted comment: signature from minisign secret key\n" + b64((prehash ? "ED" : "Ed") + id + sig) +
           "\ntrusted comment: " + comentario + "\n" + b64(firmar_crudo(sig + comentario)) + "\n";
  }
};

struct Servidor {
  httplib::Server s;
  std::thread hilo;
  int puerto = 0;
  std::mutex m;
  std::string manifiesto;
  int estado_manifiesto = 200;
  std::string paquete;
  int estado_paquete = 200;
  std::string ultima_consulta;

  Servidor() {
    s.set_tcp_nodelay(true);
    s.set_keep_alive_timeout(1);
    s.Get("/launcher/latest.json", [this](const httplib::Request& q, httplib::Response& r) {
      std::lock_guard l(m);
      ultima_consulta = "target=" + q.get_param_value("target") + "&arch=" + q.get_param_value("arch");
      r.status = estado_manifiesto;
      if (estado_manifiesto != 204) r.set_content(manifiesto, "application/json");
    });
    s.Get("/Tarvelan.AppImage", [this](const httplib::Request&, httplib::Response& r) {
      std::lock_guard l(m);
      r.status = estado_paquete;
      r.set_content(paquete, "application/octet-stream");
    });
    // Binding here fixes the port before the thread starts, so base() is usable as soon as the
    // constructor ends. The wait below lasts until the accept loop runs, so neither a request nor
    // stop() can come before it.
    puerto = s.bind_to_any_port("127.0.0.1");
    hilo = std::thread([this] { s.listen_after_bind(); });
    while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Servidor() {
    s.stop();
    hilo.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(puerto); }
};

// Writes its arguments one per line, then the sorted PROPIA_ variables, to the file named by
// SALIDA_REINICIO, so a test can compare exactly what the relaunched program received.
const std::string kNuevo =
    "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; env | grep ^PROPIA_ | sort; } > \"$SALIDA_REINICIO\"\n";
const std::string kViejo = "#!/bin/sh\nexit 7\n";

class Actualizador : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file name has a blank in it on purpose of the path checks, and the folder holds only
    // this file, which sin_cambios relies on when it counts entries.
    appimage = tmp / "apps" / "Tarvelan Games.AppImage";
    fs::create_directories(appimage.parent_path());
    ASSERT_TRUE(core::escribir_atomico(appimage, kViejo));
    fs::permissions(appimage, fs::perms(0755));
    publicar(kNuevo, clave.firma(kNuevo));
  }
  // The signature file is base64-encoded whole into the manifest, on top of the base64 lines it
  // already contains. `firma` is not checked against `paquete`, so a test can publish pairs that
  // do not match.
  void publicar(const std::string& paquete, const std::string& firma, const std::string& version = "1.27.0") {
    std::lock_guard l(srv.m);
    srv.paquete = paquete;
    core::Json m = {{"version", version},
                    {"notes", "Mejoras"},
                    {"pub_date", "2026-12-02T10:00:00Z"},
                    {"obligatoria", true},
                    {"platforms",
                     {{"windows-x86_64", {{"url", "https://example.invalid/x.msi"}, {"signature", "x"}}},
                      {"linux-x86_64", {{"url", srv.base() + "/Tarvelan.AppImage"}, {"signature", b64(firma)}}}}}};
    srv.manifiesto = m.dump();
  }
  shell::ConfigActualizador config(const Clave& c) {
    shell::ConfigActualizador cfg;
    // The placeholders are left for the updater to fill in: the server sees target=linux and
    // arch=x86_64, while the manifest key it then looks up joins both as linux-x86_64.
    cfg.endpoint = srv.base() + "/launcher/latest.json?target={{target}}&arch={{arch}}";
    cfg.clave_publica = b64(c.publica());
    cfg.version_actual = "1.26.0";
    cfg.arch = "x86_64";
    cfg.appimage = appimage.string();
    return cfg;
  }
  // Nothing of a failed install may be left: the old program and no temporary beside it.
  void sin_cambios() {
    EXPECT_EQ(core::leer_archivo(appimage).value_or(""), kViejo);
    EXPECT_EQ(std::distance(fs::directory_iterator(appimage.parent_path()), fs::directory_iterator()), 1);
  }

  prueba::CarpetaTemporal tmp;
  fs::path appimage;
  Servidor srv;
  Clave clave;
};

}  // namespace

TEST(Versiones, Comparar) {
  struct Caso {
    const char* a;
    const char* b;
    // The sign of the comparison, or nullopt when a text is not a full version. The cases cover
    // numeric order (26 < 100, beta.2 < beta.10), a numeric pre-release part ranking below a word,
    // a pre-release below its release, and ignored build text after the plus sign.
    std::optional<int> esperado;
  } casos[] = {
      {"1.27.0", "1.26.0", 1},        {"1.26.0", "1.26.0", 0},       {"v1.26.1", "1.26.0", 1},
      {"1.26.0", "1.100.0", -1},      {"2.0.0-beta.2", "2.0.0-beta.10", -1}, {"2.0.0-rc.1", "2.0.0", -1},
      {"2.0.0-alpha", "2.0.0-1", 1},  {"1.26.0+build7", "1.26.0", 0}, {"1.26", "1.26.0", std::nullopt},
      {"01.2.3", "1.2.3", std::nullopt}, {"1.2.3-", "1.2.3", std::nullopt}, {"", "1.0.0", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(shell::comparar_versiones(c.a, c.b), c.esperado) << c.a << " vs " << c.b;
}

TEST_F(Actualizador, InstalaYReiniciaElAppImageNuevo) {
  shell::Actualizador act(config(clave));
  auto a = act.buscar(std::chrono::milliseconds(15000));
  ASSERT_TRUE(a) << a.error();
  // Two layers: the outer result fails on an error, while a successful search with nothing newer
  // holds an empty optional.
  ASSERT_TRUE(a->has_value());
  EXPECT_EQ(srv.ultima_consulta, "target=linux&arch=x86_64");
  EXPECT_EQ((*a)->version, "1.27.0");
  EXPECT_EQ((*a)->actual, "1.26.0");
  EXPECT_EQ((*a)->notas, "Mejoras");
  EXPECT_EQ((*a)->crudo["obligatoria"], true);

  std::optional<std::uint64_t> total;
  std::uint64_t bajado = 0;
  int inicios = 0, fines = 0;
  auto r = act.descargar_instalar([&](const shell::ProgresoDescarga& p) {
    switch (p.tipo) {
      case shell::ProgresoDescarga::Tipo::Inicio: ++inicios, total = p.total; break;
      case shell::ProgresoDescarga::Tipo::Avance: bajado += p.trozo; break;
      case shell::ProgresoDescarga::Tipo::Fin: ++fines; break;
    }
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(inicios, 1);
  EXPECT_EQ(fines, 1);
  EXPECT_EQ(total, kNuevo.size());
  EXPECT_EQ(bajado, kNuevo.size());
  EXPECT_EQ(core::leer_archivo(appimage).value_or(""), kNuevo);
  EXPECT_EQ(fs::status(appimage).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  // The relaunch runs the replaced AppImage with the arguments the program was started with, and
  // the user's environment without what the program set there for itself.
  auto salida = tmp / "reinicio.txt";
  std::vector<std::string> args = {AYUDANTE_REINICIO, "--minimizado", "--jugar", "juego 1"};
  std::vector<char*> argv;
  for (auto& x : args) argv.push_back(x.data());
  argv.push_back(nullptr);
  // This is the whole environment of the child; nothing is inherited. PROPIA_DEL_PROGRAMA plays a
  // variable the program set for itself and must be gone from the output, whereas
  // PROPIA_DEL_USUARIO must survive.
  std::vector<std::string> entorno = {"APPIMAGE=" + appimage.string(), "SALIDA_REINICIO=" + salida.string(),
                                      "PATH=/usr/bin:/bin", "PROPIA_DEL_PROGRAMA=1", "PROPIA_DEL_USUARIO=1"};
  std::vector<char*> envp;
  for (auto& x : entorno) envp.push_back(x.data());
  envp.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, AYUDANTE_REINICIO, nullptr, nullptr, argv.data(), envp.data()), 0);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  EXPECT_EQ(core::leer_archivo(salida).value_or(""), "--minimizado\n--jugar\njuego 1\nPROPIA_DEL_USUARIO=1\n");
}

TEST_F(Actualizador, LaFirmaAntiguaSinPrehashTambienVale) {
  publicar(kNuevo, clave.firma(kNuevo, false));
  shell::Actualizador act(config(clave));
  ASSERT_TRUE(act.buscar().value());
  ASSERT_TRUE(act.descargar_instalar(nullptr));
  EXPECT_EQ(core::leer_archivo(appimage).value_or(""), kNuevo);
}

TEST_F(Actualizador, UnaFirmaMalaNoCambiaNada) {
  Clave otra;                      // same key id, other key
  Clave ajena("\x09\x09\x09\x09\x09\x09\x09\x09");
  std::string buena = clave.firma(kNuevo);
  std::string comentario_alterado = buena;
  // Only the label changes case; both base64 lines stay as they were, so the change can be noticed
  // only through the signature over the comment.
  comentario_alterado.replace(comentario_alterado.find("file:"), 5, "FILE:");
  // `otra` has the default id and so gets past the id comparison to fail in verification, while
  // `ajena` is turned away by its id with a message of its own.
  struct Caso {
    const char* nombre;
    std::string paquete, firma, error;
  } casos[] = {
      {"contenido alterado", kNuevo + " ", buena, "la firma de la actualización no es válida"},
      {"otra clave, mismo id", kNuevo, otra.firma(kNuevo), "la firma de la actualización no es válida"},
      {"otra clave", kNuevo, ajena.firma(kNuevo), "la actualización está firmada con otra clave"},
      {"comentario de confianza alterado", kNuevo, comentario_alterado, "la firma de la actualización no es válida"},
      {"firma ilegible", kNuevo, "no es una firma", "la firma de la actualización no es válida"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    publicar(c.paquete, c.firma);
    shell::Actualizador act(config(clave));
    // The search succeeds even with a bad signature, which is judged only when installing.
    ASSERT_TRUE(act.buscar().value());
    auto r = act.descargar_instalar(nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    sin_cambios();
  }
}

TEST_F(Actualizador, SinActualizacion) {
  for (std::string version : {"1.26.0", "1.25.9", "v1.26.0"}) {
    publicar(kNuevo, clave.firma(kNuevo), version);
    shell::Actualizador act(config(clave));
    auto a = act.buscar();
    ASSERT_TRUE(a) << a.error();
    EXPECT_FALSE(a->has_value()) << version;
  }
  {
    // The block releases the mutex before the search; the handler needs it, so holding it would
    // leave the request waiting.
    std::lock_guard l(srv.m);
    srv.estado_manifiesto = 204;
  }
  shell::Actualizador act(config(clave));
  EXPECT_FALSE(act.buscar().value().has_value());
  EXPECT_EQ(act.descargar_instalar(nullptr).error(), "no hay ninguna actualización para instalar");
}

TEST_F(Actualizador, ManifiestosMalos) {
  struct Caso {
    std::string cuerpo;
    int estado;
    // Compared as a prefix, because after a parse failure the rest of the message is not fixed
    // here. Version 2.0.0 is newer than the configured 1.26.0, so those cases reach the platform
    // checks; a manifest that names `version` twice is refused rather than read with one of the
    // two values.
    std::string empieza;
  } casos[] = {
      {"{no es json", 200, "manifiesto de actualización inválido: "},
      {"[1,2]", 200, "manifiesto de actualización inválido: no es un objeto"},
      {R"({"notes":"x"})", 200, "manifiesto de actualización inválido: falta `version`"},
      {R"({"version":"nueva"})", 200, "manifiesto de actualización inválido: versión «nueva»"},
      {R"({"version":"2.0.0","version":"3.0.0"})", 200, "manifiesto de actualización inválido: "},
      {R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":"https://x","signature":"y"}}})", 200,
       "target linux-x86_64 no encontrado en `platforms` del manifiesto de actualización"},
      {R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://x"}}})", 200,
       "manifiesto de actualización inválido: faltan `url` o `signature`"},
      {"", 500, "el servidor de actualizaciones respondió 500"},
  };
  for (const auto& c : casos) {
    {
      std::lock_guard l(srv.m);
      srv.manifiesto = c.cuerpo;
      srv.estado_manifiesto = c.estado;
    }
    shell::Actualizador act(config(clave));
    auto a = act.buscar();
    ASSERT_FALSE(a) << c.cuerpo;
    EXPECT_TRUE(a.error().starts_with(c.empieza)) << a.error();
  }
}

TEST_F(Actualizador, DescargaFallidaODireccionNoPermitida) {
  {
    std::lock_guard l(srv.m);
    srv.estado_paquete = 404;
  }
  shell::Actualizador act(config(clave));
  ASSERT_TRUE(act.buscar().value());
  EXPECT_EQ(act.descargar_instalar(nullptr).error(), "la descarga de la actualización respondió 404");
  sin_cambios();

  // Changes a copy and passes it explicitly. The test server's address is plain http too and is
  // accepted, so what gets this one refused is its host.
  shell::Actualizacion a = *act.buscar().value();
  a.url = "http://updates.example.com/Tarvelan.AppImage";
  EXPECT_EQ(act.descargar_instalar(a, nullptr).error(),
            "dirección de descarga de la actualización no permitida: http://updates.example.com/Tarvelan.AppImage");
  sin_cambios();
}

TEST_F(Actualizador, FueraDeUnAppImageNoSeInstala) {
  auto cfg = config(clave);
  cfg.appimage.reset();
  shell::Actualizador act(cfg);
  ASSERT_TRUE(act.buscar().value());
  EXPECT_EQ(act.descargar_instalar(nullptr).error(), "esta instalación no se actualiza sola (no es un AppImage)");
  sin_cambios();
}

TEST_F(Actualizador, SinClavePublicaNoSeInstala) {
  auto cfg = config(clave);
  // An empty key does not turn the signature check off: the search still works, but the install
  // fails and the old file stays.
  cfg.clave_publica.clear();
  shell::Actualizador act(cfg);
  ASSERT_TRUE(act.buscar().value());
  EXPECT_EQ(act.descargar_instalar(nullptr).error(), "la clave pública del actualizador no es válida");
  sin_cambios();
}
