/*
 * Checks the steps around a download: decoding and verifying one staged file, setting executable
 * modes, comparing a manifest with what is installed, making links, and deleting an install. Tests
 * call the install functions directly or send named commands through a HostPrueba, whose answer is
 * null, a value or an object with an error text that is compared. The checks look at the disk
 * after the call as well as at the answer, since a refusal must also leave things as they were.
 * Two deletion tests fork, so that a kill, private mounts or a change of user stay out of the test
 * process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "core/archivos.h"
#include "core/sha256.h"
#include "ayudas.h"
#include "hijo.h"
#include "host_prueba.h"
#include "downloads/downloads.h"
#include "install/install.h"
#include "install/progreso.h"
#include "juego.h"

using namespace tarvelan;
using namespace tarvelan::prueba::instalacion;
using core::Json;
namespace fs = std::filesystem;

namespace {
// Makes the parent folders first, so a test can name a deep path at once. Opening truncates, so a
// file already there ends up holding only s.
void escribir(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}
}  // namespace

// Each case runs decode_and_verify over a target that already holds an older file, so both
// outcomes show on disk: replaced when the bytes verify, untouched when they do not.
TEST(Decodificar, CasosDeUnArchivo) {
  prueba::CarpetaTemporal tmp;
  struct Caso {
    const char* nombre;
    std::string contenido;
    bool zstd;
    std::string staged;  // what the staged download holds
    // Added to the real length to make the manifest's size wrong while its digest stays right.
    std::int64_t delta_tamano;
    // Turns the expected digest into upper case; hex digits must match whatever their case.
    bool mayusculas;
    std::string error;  // "" = ok
  };
  std::string c = prueba::datos(3 << 20, 5);
  const Caso casos[] = {
      {"zstd grande", c, true, prueba::zstd(c), 0, false, ""},
      {"crudo", "hola", false, "hola", 0, true, ""},
      {"vacio crudo", "", false, "", 0, false, ""},
      {"tamano de mas", "hola", false, "hola", 1, false, "El archivo x llegó dañado (SHA-256 no coincide). Reintentá la instalación."},
      {"zstd invalido", "hola", true, "no es zstd", 0, false, "Error al descomprimir x: "},
      {"zstd cortado", c, true, prueba::zstd(c).substr(0, 1000), 0, false, "Error al descomprimir x: "},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    // The staged name ends in .zst for the raw cases too, so copying or decoding has to follow
    // from the compression field and not from the name.
    fs::path staged = tmp / "s.zst", target = tmp / "juego/sub/x";
    escribir(staged, k.staged);
    // For "tamano de mas" the size becomes 4 + 1 = 5 while the digest is still that of the four
    // real bytes, so the size alone must fail the check, with the same message a wrong digest
    // gives.
    install::RemoteFile f{"x", "", static_cast<std::uint64_t>(static_cast<std::int64_t>(k.contenido.size()) + k.delta_tamano),
                          core::sha256_hex(k.contenido), k.zstd ? "zstd" : "raw", k.staged.size()};
    if (k.mayusculas)
      for (auto& ch : f.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    escribir(target, "anterior");
    auto r = install::decode_and_verify(staged, target, f);
    if (k.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(leer(target), k.contenido);
      // Success consumes the staged download; there is nothing left to resume from.
      EXPECT_FALSE(fs::exists(staged));
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with(k.error)) << r.error();
      EXPECT_EQ(leer(target), "anterior") << "a failed file never replaces the old one";
      EXPECT_FALSE(fs::exists(staged)) << "bytes that do not decode or verify are fetched anew";
    }
    // Decoded next to the staged download, never beside the game's files, and never left behind.
    EXPECT_FALSE(fs::exists(install::ruta_temporal(staged)));
    EXPECT_FALSE(fs::exists(install::ruta_temporal(target)));
  }
  // The suffix is added to the whole name instead of replacing an extension, so data.pak and a
  // file named data would get different temporaries.
  EXPECT_EQ(install::ruta_temporal("/a/game"), "/a/game.tarvelan-tmp");
  EXPECT_EQ(install::ruta_temporal("/a/data.pak"), "/a/data.pak.tarvelan-tmp");
  EXPECT_EQ(install::ruta_temporal("/a/.config"), "/a/.config.tarvelan-tmp");
}

// The mode is set from a file's first bytes or, for the last case, from its place under
// Contents/MacOS, where the content "x" says nothing.
TEST(Decodificar, MarcaDeEjecutable) {
  prueba::CarpetaTemporal tmp;
  struct Caso {
    std::string nombre, contenido;
    bool ejecutable;
  };
  // The ELF literal is split after \x7f because E is a hex digit and would otherwise be read as
  // part of the escape. "script corto" starts with #! but has only three bytes, and it stays
  // unmarked.
  const Caso casos[] = {
      {"elf", std::string("\x7f" "ELF\x02", 5), true},  {"macho", "\xcf\xfa\xed\xfe", true},
      {"universal", "\xca\xfe\xba\xbe", true},           {"script", "#!/b", true},
      {"script corto", "#!x", false},                     {"datos", "hola mundo", false},
      {"G.app/Contents/MacOS/bin", "x", true},
  };
  for (const auto& c : casos) {
    fs::path p = tmp / c.nombre;
    escribir(p, c.contenido);
    // Starts without any execute bit, so one found later came from the call. The expected 0755 is
    // a replacement: adding execute bits to 0640 would give 0751.
    fs::permissions(p, fs::perms(0640));
    install::marcar_ejecutable(p);
    EXPECT_EQ(modo(p), c.ejecutable ? 0755u : 0640u) << c.nombre;
  }
}

// cambios_instalacion answers which manifest paths would have to be fetched and how many bytes
// that takes, judging by the saved record and the files' sizes.
TEST(Cambios, DiferenciasConLoInstalado) {
  prueba::CarpetaTemporal tmp;
  fs::path dir = tmp / "j";
  escribir(dir / "a", "aaaa");
  escribir(dir / "b", "bbbb");
  // SA is the digest of a in upper case; the manifest below uses it while the record is saved with
  // the lower-case one, and the two must count as equal.
  std::string sa = core::sha256_hex("aaaa"), sb = core::sha256_hex("bbbb"), SA = sa;
  for (auto& c : SA) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  prueba::HostPrueba h{install::registrar};
  auto cambios = [&](const Json& archivos) { return h.valor("cambios_instalacion", {{"dir", dir.string()}, {"archivos", archivos}}); };
  Json archivos = Json::array({{{"path", "a"}, {"sha256", SA}, {"size", 4}, {"storedSize", 3}},
                               {{"path", "b"}, {"sha256", sb}, {"size", 4}},
                               {{"path", "c"}, {"sha256", sb}, {"size", 4}, {"storedSize", 2}}});
  // a and b already hold the right bytes, but nothing is recorded, so all three are listed. The
  // bytes are 3 + 4 + 2 = 9: storedSize where given, and size for b, which has none.
  EXPECT_EQ(cambios(archivos), Json({{"rutas", {"a", "b", "c"}}, {"bytes", 9}}));
  fs::create_directories(dir / ".tarvelan");
  install::save_done(dir, {{"a", sa}, {"b", sb}, {"c", sb}});
  // c is recorded but has no file on disk, so it is still listed, with its 2 stored bytes.
  EXPECT_EQ(cambios(archivos), Json({{"rutas", {"c"}}, {"bytes", 2}}));
  // The record for b still carries the right digest; the fifth byte against a size of 4 is what
  // brings it back, and the sum becomes 4 + 2 = 6.
  escribir(dir / "b", "bbbbb");
  EXPECT_EQ(cambios(archivos), Json({{"rutas", {"b", "c"}}, {"bytes", 6}}));
  // One path that climbs out of the folder fails the whole request instead of being skipped.
  archivos.push_back({{"path", "../x"}, {"sha256", sb}, {"size", 1}});
  EXPECT_EQ(cambios(archivos), error("Ruta inválida en el manifiesto: ../x"));
}

// finalizar_instalacion makes the manifest's links and then marks its executables. The link cases
// run in order on one folder, so a link made by an early case is still there for the later parts.
TEST(Finalizar, EnlacesYEjecutables) {
  prueba::CarpetaTemporal tmp;
  prueba::HostPrueba h{install::registrar};
  fs::path dest = tmp / "j";
  escribir(dest / "data/game", "x");
  escribir(dest / "tool", "x");
  fs::create_directories(tmp / "afuera");
  // A link leading out of the game folder. Its destination starts empty and must still be empty
  // after the cases that try to go through it.
  fs::create_directory_symlink(tmp / "afuera", dest / "sal");
  struct Caso {
    std::string path, target;
    std::string error;  // "" = made
  };
  auto invalido = [](std::string p, std::string t) { return "Acceso directo inválido en el manifiesto: " + p + " → " + t; };
  // A target is judged from the link's own folder: ../data/game seen from bin/ lands on data/game
  // inside the game and passes, while .. lands on the game folder itself and ../../x above it, and
  // both are refused. ../sal/y looks inside by its text but passes through the link that leads
  // out. In the last case it is the link's own path that goes through sal, so creating its folder
  // is what fails.
  const Caso casos[] = {
      {"bin/game", "../data/game", ""},
      {"top", "./a//b", ""},
      {"bin/x", "..", invalido("bin/x", "..")},
      {"bin/x", "../../x", invalido("bin/x", "../../x")},
      {"bin/x", "/usr/bin/x", invalido("bin/x", "/usr/bin/x")},
      {"bin/x", "a\\b", invalido("bin/x", "a\\b")},
      {"bin/x", "", invalido("bin/x", "")},
      {"bin/x", "../sal/y", invalido("bin/x", "../sal/y")},
      {"../x", "a", "Ruta inválida en el manifiesto: ../x"},
      {"", "a", "Ruta inválida en el manifiesto: "},
      {"sal/x", "y", "No se pudo crear " + (dest / "sal").string() + ": Too many levels of symbolic links"},
  };
  for (const auto& c : casos) {
    // One link per call, so each answer belongs to a single case.
    auto r = h.valor("finalizar_instalacion", {{"dest", dest.string()},
                                               {"enlaces", Json::array({{{"path", c.path}, {"target", c.target}}})},
                                               {"ejecutables", Json::array()}});
    if (c.error.empty()) {
      EXPECT_EQ(r, nullptr) << c.path << " " << c.target;
      // The target is stored as written: ./a//b is not tidied, and neither target made here needs
      // every part of its path to exist.
      EXPECT_EQ(fs::read_symlink(dest / c.path), c.target);
    } else {
      EXPECT_EQ(r, error(c.error));
    }
  }
  EXPECT_TRUE(fs::is_empty(tmp / "afuera"));

  // What is at a link's place: a file, an old link and an empty folder are replaced; a full one is not.
  escribir(dest / "f1", "x");
  fs::create_directories(dest / "vacia");
  escribir(dest / "llena/x", "x");
  // bin/game was made by the first case pointing to ../data/game, so this call must replace an
  // existing link and not follow it.
  Json enlaces = Json::array({{{"path", "f1"}, {"target", "tool"}}, {{"path", "bin/game"}, {"target", "../tool"}},
                              {{"path", "vacia"}, {"target", "tool"}}});
  EXPECT_EQ(h.valor("finalizar_instalacion", {{"dest", dest.string()}, {"enlaces", enlaces}, {"ejecutables", Json::array()}}), nullptr);
  EXPECT_EQ(fs::read_symlink(dest / "bin/game"), "../tool");
  EXPECT_TRUE(fs::is_symlink(dest / "vacia"));
  // A folder with something in it may hold the player's files, so the call fails and the folder is
  // kept. Only the start of the message is compared because the rest is the system's reason.
  auto r = h.valor("finalizar_instalacion", {{"dest", dest.string()},
                                             {"enlaces", Json::array({{{"path", "llena"}, {"target", "tool"}}})},
                                             {"ejecutables", Json::array()}});
  EXPECT_TRUE(r["error"].get<std::string>().starts_with("No se pudo crear el acceso directo llena: ")) << r;

  // Executables: missing ones skipped, links followed inside the game only.
  escribir(tmp / "afuera/bin", "x");
  fs::permissions(tmp / "afuera/bin", fs::perms(0644));
  fs::permissions(dest / "tool", fs::perms(0644));
  fs::create_symlink(tmp / "afuera/bin", dest / "afuera-bin");
  EXPECT_EQ(h.valor("finalizar_instalacion", {{"dest", dest.string()}, {"enlaces", Json::array()},
                                              {"ejecutables", {"bin/game", "no-esta", "afuera-bin"}}}),
            nullptr);
  // bin/game is a link to ../tool, so the mode lands on tool.
  EXPECT_EQ(modo(dest / "tool"), 0755u);
  // The link that leaves the game is passed over without an error: the call answered null and the
  // outside file keeps its mode.
  EXPECT_EQ(modo(tmp / "afuera/bin"), 0644u);
  EXPECT_EQ(h.valor("finalizar_instalacion", {{"dest", dest.string()}, {"enlaces", Json::array()}, {"ejecutables", {"/x"}}}),
            error("Ruta inválida en el manifiesto: /x"));
}

// The destination is made on demand, parents included, and only once a link has passed its checks.
// A refused call must not leave an empty game folder in the library.
TEST(Finalizar, CreaLaCarpetaDelJuegoSoloParaUnEnlaceValido) {
  prueba::CarpetaTemporal tmp;
  prueba::HostPrueba h{install::registrar};
  // Sends exactly one link and no executables, so any folder found afterwards was made for that
  // link.
  auto llamar = [&](const fs::path& dest, const std::string& path, const std::string& target) {
    return h.valor("finalizar_instalacion", {{"dest", dest.string()},
                                             {"enlaces", Json::array({{{"path", path}, {"target", target}}})},
                                             {"ejecutables", Json::array()}});
  };
  EXPECT_EQ(llamar(tmp / "nueva/j", "bin/game", "../data/game"), nullptr);
  EXPECT_EQ(fs::read_symlink(tmp / "nueva/j/bin/game"), "../data/game");
  // A link refused before any folder is needed leaves no folder behind.
  EXPECT_EQ(llamar(tmp / "otra/j", "bin/x", "../../x"), error("Acceso directo inválido en el manifiesto: bin/x → ../../x"));
  EXPECT_EQ(llamar(tmp / "otra/j", "../x", "a"), error("Ruta inválida en el manifiesto: ../x"));
  EXPECT_FALSE(fs::exists(tmp / "otra"));
  // Nor is anything made through a link that leads nowhere, or inside a file.
  fs::create_symlink(tmp / "no-esta", tmp / "colgado");
  // mkdir answers EEXIST on a link whose destination is missing, which is where "File exists"
  // comes from; nothing is created at the far end.
  EXPECT_EQ(llamar(tmp / "colgado", "x", "y"), error("No se pudo crear " + (tmp / "colgado").string() + ": File exists"));
  EXPECT_FALSE(fs::exists(tmp / "no-esta"));
  escribir(tmp / "archivo", "x");
  EXPECT_EQ(llamar(tmp / "archivo/j", "x", "y"), error("No se pudo crear " + (tmp / "archivo/j").string() + ": Not a directory"));
  // Only executables: nothing to make, so no folder either.
  EXPECT_EQ(h.valor("finalizar_instalacion", {{"dest", (tmp / "sin").string()}, {"enlaces", Json::array()}, {"ejecutables", {"bin/x"}}}),
            nullptr);
  EXPECT_FALSE(fs::exists(tmp / "sin"));
}

TEST(RutasConNul, CadaComandoLasRechazaAntesDeTocarNada) {
  prueba::CarpetaTemporal tmp;
  prueba::HostPrueba h{install::registrar, downloads::registrar};
  fs::path victima = tmp / "victima";
  escribir(victima / ".tarvelan/instalado.json", "{}");
  escribir(victima / "dato", "no tocar");
  // The length is given because the text holds a NUL. Passed on as a C string the path would end
  // at victima, a real folder with a marker, and the delete command would then have a valid folder
  // to remove.
  const std::string con_nul = victima.string() + std::string("\0x", 2);
  // The message shows the NUL as a backslash and a zero, so the text stays printable and is not
  // cut short.
  const Json nul = error("La ruta no puede tener el carácter NUL: " + victima.string() + "\\0x");
  struct Caso {
    const char* comando;
    Json args;
  };
  const Caso casos[] = {
      {"install_files", {{"id", "j"}, {"files", Json::array()}, {"dest", con_nul}}},
      {"cambios_instalacion", {{"dir", con_nul}, {"archivos", Json::array()}}},
      {"finalizar_instalacion", {{"dest", con_nul}, {"enlaces", Json::array()}, {"ejecutables", Json::array()}}},
      {"delete_partial_install", {{"dir", con_nul}}},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(h.valor(c.comando, c.args), nul) << c.comando;
    EXPECT_EQ(leer(victima / "dato"), "no tocar") << c.comando;
    EXPECT_EQ(fs::directory_iterator(victima / ".tarvelan")->path().filename(), "instalado.json") << c.comando;
  }
  // The function refuses the path when called directly too, so the check does not depend on the
  // command layer.
  EXPECT_FALSE(install::delete_partial_install(con_nul));
  EXPECT_TRUE(fs::exists(victima / "dato"));
}

TEST(BorrarParcial, MatarAMitadSeTerminaDespues) {
  // Deleting is killed at random moments; the folder is then either whole with its marker, or gone
  // with a leftover the next delete removes. Nothing is ever orphaned in the library.
  prueba::CarpetaTemporal tmp;
  // The library is the parent folder, looked at as a whole because a leftover of a killed delete
  // may lie beside the game folder and not in it.
  fs::path biblioteca = tmp / "Juegos", dir = biblioteca / "juego";
  // A fixed seed repeats the same delays on each run, though where the kill lands still depends on
  // scheduling.
  std::mt19937 azar(7);
  for (int ronda = 0; ronda < 8; ++ronda) {
    SCOPED_TRACE("ronda " + std::to_string(ronda));
    fs::remove_all(biblioteca);
    // Spreads 1500 files over 20 folders, 75 in each (i = 37 gives d17/f37), so that deleting
    // takes long enough to be interrupted.
    for (int i = 0; i < 1500; ++i) escribir(dir / std::string("d").append(std::to_string(i % 20)) / std::string("f").append(std::to_string(i)), "x");
    escribir(dir / ".tarvelan/progreso.json", "{}");
    pid_t pid = ::fork();
    // The child leaves with _exit so that it does not unwind into the test runner or run the
    // destructors of objects copied by fork.
    if (pid == 0) {
      (void)install::delete_partial_install(dir);
      ::_exit(0);
    }
    // Waits 0 to 40 ms: the kill may come before the delete has begun, in the middle of it or
    // after its end, and the checks below hold for all three.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(azar)));
    ::kill(pid, SIGKILL);
    // Waiting for the child guarantees it has stopped changing the disk before the folder is
    // inspected.
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (fs::exists(dir)) {
      EXPECT_TRUE(fs::is_directory(dir / ".tarvelan"));
    }
    // Taken before the second delete because it decides the expected answer: with anything left
    // the delete must succeed, even when only a leftover remains, and with an empty library there
    // is nothing to delete and it must fail.
    bool quedo_algo = !fs::is_empty(biblioteca);
    auto r = install::delete_partial_install(dir);
    EXPECT_EQ(r.has_value(), quedo_algo) << (r ? "" : r.error());
    EXPECT_TRUE(fs::is_empty(biblioteca));
  }
}

// Only a folder holding a .tarvelan directory may be deleted. No marker, a plain file with that
// name and a missing folder all get the same refusal.
TEST(BorrarParcial, SoloConMarcador) {
  prueba::CarpetaTemporal tmp;
  prueba::HostPrueba h{install::registrar};
  const std::string no = "La carpeta no es una instalación del launcher; no se borra.";
  escribir(tmp / "sin/x", "x");
  EXPECT_EQ(h.valor("delete_partial_install", {{"dir", (tmp / "sin").string()}}), error(no));
  EXPECT_TRUE(fs::exists(tmp / "sin/x"));
  escribir(tmp / "archivo/.tarvelan", "x");
  EXPECT_EQ(h.valor("delete_partial_install", {{"dir", (tmp / "archivo").string()}}), error(no));
  EXPECT_EQ(h.valor("delete_partial_install", {{"dir", (tmp / "no-existe").string()}}), error(no));
  // The marker folder has content of its own, and it goes together with the rest of the game.
  escribir(tmp / "con/.tarvelan/tmp/x", "x");
  escribir(tmp / "con/a/b", "x");
  EXPECT_EQ(h.valor("delete_partial_install", {{"dir", (tmp / "con").string()}}), nullptr);
  EXPECT_FALSE(fs::exists(tmp / "con"));
}

// A game folder that cannot be moved aside is emptied where it stays: a mount point of its own, one
// inside a read-only parent, and a parent the user may not write. Each runs in a child with private
// mounts on real tmpfs filesystems.
TEST(BorrarParcial, EnSuLugarCuandoNoSePuedeApartar) {
  prueba::CarpetaTemporal tmp;
  // Expectations that failed in a forked child would not count in the parent, so the child writes
  // what it saw to this file and the parent compares it.
  const fs::path informe = tmp / "informe.txt";
  fs::create_directories(tmp / "afuera");
  escribir(tmp / "afuera/propio", "del usuario");
  const uid_t nadie = 65534;
  // Fills a game with a marker, a file and a link to a folder outside it; emptying the game must
  // remove the link and not what it points to. With de_nadie the entries change owner so that an
  // unprivileged user could delete them.
  auto llenar = [&](const fs::path& dir, bool de_nadie) {
    escribir(dir / ".tarvelan/progreso.json", "{}");
    escribir(dir / "bin/juego", "x");
    fs::create_directory_symlink(tmp / "afuera", dir / "enlace");
    if (de_nadie)
      for (const auto& p : {dir, dir / ".tarvelan", dir / ".tarvelan/progreso.json", dir / "bin", dir / "bin/juego"})
        ::chown(p.c_str(), nadie, nadie);
  };
  // Names go through a set so the result does not depend on directory order. Each is followed by a
  // space, hence the trailing one in the expected text.
  auto contenido = [](const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return std::string("(no está)");
    std::set<std::string> nombres;
    for (const auto& e : fs::directory_iterator(dir)) nombres.insert(e.path().filename().string());
    std::string out;
    for (const auto& n : nombres) out += n + " ";
    return out.empty() ? std::string("(vacía)") : out;
  };
  pid_t pid = ::fork();
  if (pid == 0) {
    // The new mount namespace is made private from the root down, so the mounts below do not
    // spread to the system and vanish with the child. Without the privilege for this the child
    // exits with 77, which the parent turns into a skip.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
    auto montar = [](const fs::path& p) {
      fs::create_directories(p);
      return ::mount("tmpfs", p.c_str(), "tmpfs", 0, "size=1m") == 0;
    };
    std::ofstream out(informe);
    // The delete is passed as an argument, so it has finished by the time the body lists the
    // folder.
    auto anotar = [&](const char* caso, const std::expected<void, std::string>& r, const fs::path& dir) {
      out << caso << ": " << (r ? std::string("ok") : r.error()) << " | " << contenido(dir) << "\n";
    };
    // Its own mount point.
    const fs::path montado = tmp / "biblioteca/juego";
    if (!montar(montado)) ::_exit(77);
    llenar(montado, false);
    // A mount point can be neither renamed nor removed while mounted, so success here means an
    // empty folder that is still there.
    anotar("montaje", install::delete_partial_install(montado), montado);
    // A mount point inside a read-only parent.
    const fs::path padre = tmp / "solo-lectura", dentro = padre / "juego";
    // The parent is mounted writable first because the inner mount point has to be created in it;
    // only afterwards is it remounted read-only. The inner filesystem stays writable, so its
    // content can still go.
    montar(padre);
    montar(dentro);
    llenar(dentro, false);
    ::mount(nullptr, padre.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
    anotar("padre de solo lectura", install::delete_partial_install(dentro), dentro);
    // A plain folder whose parent its owner may not write; and a link there to another game, which
    // is not emptied through the link.
    const fs::path ajeno = tmp / "ajeno";
    // The root of this mount stays owned by root and is set to 0755 below, so the unprivileged
    // user can enter it but not rename or remove entries in it.
    montar(ajeno);
    ::chmod(ajeno.c_str(), 0755);
    llenar(ajeno / "juego", true);
    fs::create_directories(tmp / "otro");
    ::chown((tmp / "otro").c_str(), nadie, nadie);
    // This game and its parent belong to the user, so ownership would not stop them from being
    // emptied; the refusal has to come from the path being a link.
    llenar(tmp / "otro/juego", true);
    fs::create_directory_symlink(tmp / "otro/juego", ajeno / "enlace");
    // The user reaches the folders through the test's own, which only root may enter otherwise.
    ::chmod(tmp.ruta().c_str(), 0755);
    out << prueba::en_hijo([&] {
      // The group goes first: once the user is dropped, the process may no longer change its
      // group.
      if (::setgid(nadie) != 0 || ::setuid(nadie) != 0) return std::string("sin cambio de usuario\n");
      std::string o;
      // The third value is the folder listed afterwards. For the link it is the game behind it,
      // where any damage would show.
      for (auto [caso, dir, mirar] : {std::tuple{"padre ajeno", ajeno / "juego", ajeno / "juego"},
                                      std::tuple{"enlace", ajeno / "enlace", tmp / "otro/juego"}}) {
        auto r = install::delete_partial_install(dir);
        o.append(caso).append(": ").append(r ? "ok" : r.error()).append(" | ").append(contenido(mirar)).append("\n");
      }
      return o;
    });
    out.close();  // the child leaves with _exit, which flushes nothing
    ::_exit(0);
  }
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  if (WEXITSTATUS(st) == 77) GTEST_SKIP() << "sin permiso para montar";
  // The first three are emptied in place and report success. The last fails, and the other game
  // still has its three entries.
  EXPECT_EQ(leer(informe),
            "montaje: ok | (vacía)\n"
            "padre de solo lectura: ok | (vacía)\n"
            "padre ajeno: ok | (vacía)\n"
            "enlace: Permission denied | .tarvelan bin enlace \n");
  EXPECT_EQ(leer(tmp / "afuera/propio"), "del usuario");
}
