/*
 * Checks which addresses the opener accepts and that the desktop's handler receives them in the
 * right form. A made-up desktop under /tmp registers a script as default application, and the
 * script appends its arguments to a record file. Tests clear the record, open something and poll
 * for the lines; for refusals they wait and check that no record appeared. They share one desktop,
 * so each test that reads the record must clear it first. Revealing an item goes to a file manager
 * over D-Bus or falls back to opening the folder, and one test plays that manager itself.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/archivos.h"
#include "shell/abridor.h"

using namespace tarvelan;
namespace fs = std::filesystem;

namespace {

// A desktop whose default handler for web, mail, folders and text is a script that writes down
// what it was given. Set up once per process: GIO reads the XDG folders on first use.
struct Escritorio {
  fs::path raiz, registro;
  // Builds the script, the desktop entry that runs it and the list that makes it the default, then
  // points the XDG variables and HOME at them. It must finish before anything asks GIO for a
  // handler, or the real desktop's applications would be found.
  Escritorio() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char plantilla[] = "/tmp/abridor-XXXXXX";
    raiz = ::mkdtemp(plantilla);
    registro = raiz / "abiertos.txt";
    auto script = raiz / "grabar.sh";
    // Writes one line per argument and appends, so an argument wrongly split at a blank shows up
    // as extra lines. value() throws if the file can't be written, which ends the setup at once.
    core::escribir_atomico(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + registro.string() + "'\n").value();
    // Without the execute permission the desktop entry could not start the script.
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(raiz / "share" / "applications");
    fs::create_directories(raiz / "config");
    // %u hands over a single address per start. The MimeType line declares what the entry can
    // take; the list written next makes it the chosen default.
    core::escribir_atomico(raiz / "share" / "applications" / "grabadora.desktop",
                           "[Desktop Entry]\nType=Application\nName=Grabadora\nExec=" + script.string() +
                               " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;inode/directory;"
                               "text/plain;\n")
        .value();
    core::escribir_atomico(raiz / "config" / "mimeapps.list",
                           "[Default Applications]\nx-scheme-handler/https=grabadora.desktop\n"
                           "x-scheme-handler/mailto=grabadora.desktop\ninode/directory=grabadora.desktop\n"
                           "text/plain=grabadora.desktop\n")
        .value();
    ::setenv("XDG_DATA_HOME", (raiz / "share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (raiz / "config").c_str(), 1);
    ::setenv("HOME", raiz.c_str(), 1);
  }
  // The only instance is a function static, so this runs as the process exits, after the tests.
  ~Escritorio() { fs::remove_all(raiz); }

  // Waits for `n` lines from the handler (it runs detached).
  std::vector<std::string> abiertos(std::size_t n) {
    // Up to 100 tries 50 ms apart, about five seconds. When time runs out it returns the lines it
    // has, so the caller's comparison shows what did arrive.
    std::vector<std::string> lineas;
    for (int i = 0; i < 100; ++i) {
      // The whole file is read again on each try, so earlier lines must go or they would be
      // counted twice.
      lineas.clear();
      auto t = core::leer_archivo(registro).value_or("");
      // Counts a line only once its newline is there: "a\nb" gives just "a", so a half-written
      // record is not taken for a whole one.
      for (std::size_t p = 0, q; (q = t.find('\n', p)) != std::string::npos; p = q + 1) lineas.push_back(t.substr(p, q - p));
      if (lineas.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lineas;
  }
  // Deletes the record instead of emptying it, so its mere existence later shows that a handler
  // ran. A record that is already gone is no error.
  void limpiar() { fs::remove(registro); }
};

// Built on first use and shared from then on, which gives the single setup per process that GIO
// needs.
Escritorio& escritorio() {
  static Escritorio e;
  return e;
}

// Joins the text without escaping, so a caller whose name has a blank must write %20 itself.
std::string uri(const fs::path& p) { return "file://" + p.string(); }

}  // namespace

TEST(Abridor, AlcanceDeLaPagina) {
  struct Caso {
    const char* url;
    bool permitida;
  } casos[] = {
      {"https://tarvelan.com/descargar", true},
      {"https://", true},
      {"mailto:soporte@tarvelan.com", true},
      {"mailto:soporte@tarvelan.com?subject=Hola%20equipo", true},
      {"mailto:soporte@tarvelan.com?subject=Hola&body=Detalle%0Ade%20la%20falla", true},
      {"mailto:soporte@tarvelan.com?attach=/etc/passwd", false},
      {"mailto:soporte@tarvelan.com?subject=x&Attach=/etc/passwd", false},
      {"mailto:soporte@tarvelan.com?subject=x&%41ttach=/etc/passwd", false},
      {"mailto:soporte@tarvelan.com?bcc=otro@example.com", false},
      {"mailto:soporte@tarvelan.com,otro@example.com", false},
      {"mailto:soporte@tarvelan.com.evil.example", false},
      {"mailto:soporte@tarvelan.com#x", false},
      {"http://tarvelan.com", false},
      // Schemes and the mail's address without case, as the page compares them.
      {"HTTPS://tarvelan.com", true},
      {"Https://tarvelan.com/x", true},
      {"MAILTO:soporte@tarvelan.com", true},
      {"mailto:Soporte@Tarvelan.com?Subject=x", true},
      {"HTTP://tarvelan.com", false},
      {"https:tarvelan.com", false},
      {"HTTPS:/tarvelan.com", false},
      {"mailto:otro@tarvelan.com", false},
      {"MAILTO:soporte@tarvelan.com?ATTACH=/etc/passwd", false},
      {"tel:+5491100000000", false},
      {"file:///etc/passwd", false},
      {" https://tarvelan.com", false},
  };
  for (const auto& c : casos) EXPECT_EQ(shell::url_permitida(c.url), c.permitida) << c.url;
}

TEST(Abridor, AbreDireccionesYRutasConElManejadorDelEscritorio) {
  auto& e = escritorio();
  e.limpiar();
  shell::AbridorEscritorio a;
  // The blanks in the name test that the path stays one argument; split, it would leave three
  // lines in the record.
  auto texto = e.raiz / "nota con blanco.txt";
  core::escribir_atomico(texto, "hola").value();
  // The "&" would cut the address short if it passed through a shell on the way to the handler.
  ASSERT_TRUE(a.abrir_url("https://tarvelan.com/a?b=c&d=e"));
  ASSERT_EQ(e.abiertos(1), std::vector<std::string>({"https://tarvelan.com/a?b=c&d=e"}));
  e.limpiar();
  ASSERT_TRUE(a.abrir_url("mailto:soporte@tarvelan.com?subject=x"));
  ASSERT_EQ(e.abiertos(1), std::vector<std::string>({"mailto:soporte@tarvelan.com?subject=x"}));
  e.limpiar();
  // A scheme in capitals reaches the handler registered for it, written as it registers it.
  ASSERT_TRUE(a.abrir_url("HTTPS://EXAMPLE.ORG/x"));
  // Only the scheme is put in lower case; the host keeps its capitals, so the rest of the address
  // arrives as given.
  ASSERT_EQ(e.abiertos(1), std::vector<std::string>({"https://EXAMPLE.ORG/x"}));
  e.limpiar();
  ASSERT_TRUE(a.abrir_url("MailTo:soporte@tarvelan.com"));
  ASSERT_EQ(e.abiertos(1), std::vector<std::string>({"mailto:soporte@tarvelan.com"}));
  e.limpiar();
  ASSERT_TRUE(a.abrir_ruta(texto.string()));
  ASSERT_EQ(e.abiertos(1), std::vector<std::string>({texto.string()}));
}

TEST(Abridor, RechazaLoQueNoEsWebNiCorreoSinArrancarNada) {
  auto& e = escritorio();
  e.limpiar();
  shell::AbridorEscritorio a;
  // The rows cover other schemes, https with one slash missing, a stray character before the
  // scheme and empty text. All get the same message.
  for (const char* u : {"http://tarvelan.com", "file:///etc/passwd", "tel:123", "-https://x", "javascript:alert(1)",
                        "FILE:///etc/passwd", "https:/x", ""}) {
    auto r = a.abrir_url(u);
    ASSERT_FALSE(r) << u;
    EXPECT_EQ(r.error(), "Solo se abren direcciones https y mailto");
  }
  // The portal window hands mail links of any address here: fields beyond subject and body stop.
  for (const char* u : {"mailto:alguien@example.com?attach=/etc/passwd", "mailto:soporte@tarvelan.com?subject=x&cc=a@b.c"}) {
    auto r = a.abrir_url(u);
    ASSERT_FALSE(r) << u;
    EXPECT_EQ(r.error(), "Un correo solo puede llevar asunto y texto");
  }
  // The handler runs detached, so a wrongly started one needs time to write before its absence
  // means anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(e.registro));
}

TEST(Abridor, RutaInexistenteYCanonica) {
  auto& e = escritorio();
  shell::AbridorEscritorio a;
  fs::create_directories(e.raiz / "x" / "y");
  fs::create_directory_symlink(e.raiz / "x" / "y", e.raiz / "enlace");
  // The link leads to x/y, so ".." from it is x and the result is x/y. Tidying the text without
  // following the link would give y directly below the root, which doesn't exist.
  EXPECT_EQ(a.canonica((e.raiz / "enlace" / ".." / "y" / ".").string()).value_or(""),
            fs::canonical(e.raiz / "x" / "y").string());
  // The error is the system's own text, with no path or prefix added.
  EXPECT_EQ(a.canonica((e.raiz / "no-existe").string()).error(), "No such file or directory");
}

// Without a file manager on the bus, revealing opens the folder that holds the item.
TEST(Abridor, RevelarSinGestorDeArchivosAbreLaCarpeta) {
  auto& e = escritorio();
  e.limpiar();
  shell::AbridorEscritorio a;
  fs::create_directories(e.raiz / "capturas");
  core::escribir_atomico(e.raiz / "capturas" / "c1.png", "x").value();
  ASSERT_TRUE(a.revelar((e.raiz / "capturas" / "c1.png").string()));
  // The record holds the folder and not the picture: the fallback can open the place but not
  // select the item in it.
  EXPECT_EQ(e.abiertos(1), std::vector<std::string>({(e.raiz / "capturas").string()}));
}

// With a file manager on the session bus, the item goes to it and nothing else is started.
TEST(Abridor, RevelarConGestorDeArchivosLePasaElElemento) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "sin bus de sesión";
  auto& e = escritorio();
  e.limpiar();
  // Describes just the one method the test answers: a list of addresses and one more text, with no
  // return values.
  static const char* kXml =
      "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
      "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>";
  GDBusNodeInfo* nodo = g_dbus_node_info_new_for_xml(kXml, nullptr);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  // The handler below must convert to a plain C function pointer and so can't capture locals; a
  // static is within its reach.
  static std::vector<std::string> recibidos;
  // The static outlives the test body, so a repeated run would otherwise start with old entries.
  recibidos.clear();
  GDBusInterfaceVTable vt{};
  vt.method_call = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                      GDBusMethodInvocation* inv, gpointer) {
    GVariantIter* it = nullptr;
    const gchar* inicio = nullptr;
    // "as" gives a newly allocated iterator that is freed below. "&s" only borrows the text from
    // params, so it must not be freed.
    g_variant_get(params, "(as&s)", &it, &inicio);
    const gchar* u = nullptr;
    while (g_variant_iter_loop(it, "&s", &u)) recibidos.emplace_back(u);
    g_variant_iter_free(it);
    // The method returns nothing, but the caller still waits for a reply, so an empty one has to
    // be sent.
    g_dbus_method_invocation_return_value(inv, nullptr);
  };
  // The object is registered before the name is requested, so whoever finds the name on the bus
  // also finds the object.
  guint id = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", nodo->interfaces[0], &vt, nullptr,
                                               nullptr, nullptr);
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "RequestName",
                                            g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  g_variant_unref(r);

  // The bus delivers the call to this thread's default context: serve it while revelar waits.
  std::expected<void, std::string> resultado;
  // Set after the result is stored and read by the loop below, so it has to be atomic. The result
  // itself is read after the join.
  std::atomic<bool> hecho = false;
  // Revealing waits for the file manager's answer, which this thread has to give. Called here
  // directly, it would wait on itself, so it runs on a thread of its own.
  std::thread t([&] {
    shell::AbridorEscritorio a;
    resultado = a.revelar((e.raiz / "capturas" / "c 2.png").string());
    hecho = true;
  });
  while (!hecho) g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(std::chrono::milliseconds(5));
  t.join();
  EXPECT_TRUE(resultado);
  // The blank in "c 2.png" must arrive as %20, since the interface takes addresses and not paths.
  // The picture is never created, so the item is passed on without having to exist.
  EXPECT_EQ(recibidos, std::vector<std::string>({uri(e.raiz / "capturas" / "c%202.png")}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // No record means the folder was not opened as well.
  EXPECT_FALSE(fs::exists(e.registro));
  g_dbus_connection_unregister_object(bus, id);
  g_dbus_node_info_unref(nodo);
  g_object_unref(bus);
}
