/*
 * Drives a real panel window and its web view against a loopback HTTP server and checks where each
 * navigation ends: loaded, handed to the desktop opener, refused, or saved as a download. The
 * fixture's policy lambdas take those decisions, and Portal serves the pages that provoke them
 * from a thread of its own. The GTK main loop advances only while the test thread turns it, so a
 * test acts on the view and then waits through girar_hasta before it looks at the result.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/archivos.h"
#include "host_prueba.h"
#include "pantalla_prueba.h"
#include "shell/ventana_panel.h"

// After cpp-httplib, whose names the X11 headers would otherwise clobber.
#include <gdk/gdkx.h>

using namespace tarvelan;
namespace fs = std::filesystem;

namespace {

// The default limit only guards against a hang: on two busy cores a web process can take over 20 s
// to load the first page with its frames.
bool girar_hasta(const std::function<bool()>& listo, std::chrono::milliseconds limite = std::chrono::seconds(120)) {
  // A steady clock keeps the limit independent of wall clock changes. With a predicate that never
  // holds, the helper becomes a pause that still dispatches events, which the tests use to give
  // unwanted effects time to appear.
  auto fin = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fin) {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    // Asked after the pending events are drained, so it sees what their callbacks just left. The
    // predicate may turn the loop itself, as evaluar does when it is called from one.
    if (listo()) return true;
    // Without the pause the wait would keep a whole core busy and take it from the web process it
    // waits for.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string uri_de(WebKitWebView* v) {
  // Null until the view has an address, and a std::string cannot be built from a null pointer.
  const char* u = webkit_web_view_get_uri(v);
  return u ? u : "";
}

// Sends the script without a callback, so neither its value nor an exception comes back. It suits
// scripts that navigate away; use evaluar when the answer matters.
void ejecutar_js(WebKitWebView* v, const std::string& js) {
  webkit_web_view_evaluate_javascript(v, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The answer of a script, as text.
std::string evaluar(WebKitWebView* v, const std::string& js) {
  // Lives in this stack frame and is filled by the callback, which runs on this same thread while
  // girar_hasta turns the loop, so it needs no lock.
  struct Estado {
    bool listo = false;
    std::string valor;
  } e;
  webkit_web_view_evaluate_javascript(
      v, js.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* o, GAsyncResult* r, gpointer p) {
        auto* e = static_cast<Estado*>(p);
        // Null when the script threw. The text then stays empty, so a failed script and one that
        // answers "" look the same to the caller.
        if (JSCValue* val = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(o), r, nullptr)) {
          gchar* s = jsc_value_to_string(val);
          e->valor = s;
          g_free(s);
          g_object_unref(val);
        }
        // Set on failure too; otherwise a script that throws would hold the test for the full 120
        // seconds.
        e->listo = true;
      },
      &e);
  girar_hasta([&] { return e.listo; });
  return e.valor;
}

// Loopback web server with one route per situation under test. The routes are all registered
// before the listening thread starts.
struct Portal {
  httplib::Server s;
  std::thread hilo;
  int puerto = 0;
  Portal() {
    s.set_tcp_nodelay(true);
    // A connection the view leaves open but idle occupies the server for about a second at most,
    // which keeps the join in the destructor short.
    s.set_keep_alive_timeout(1);
    // The title repeats the path, so a test can tell which page loaded: /portal/interno is titled
    // "/portal/interno". The part after # never reaches the server.
    s.Get(R"(/portal.*)", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content("<!doctype html><title>" + q.path + "</title><p>portal</p>", "text/html");
    });
    // Frames the page loads by itself: one of the portal's, two from outside.
    s.Get("/marcos", [](const httplib::Request&, httplib::Response& r) {
      // The policy answers Escritorio for both outside addresses, so a frame wrongly treated as
      // the window's own navigation would show up among the opener's calls.
      r.set_content("<!doctype html><title>marcos</title>"
                    "<iframe id=propio src=\"/portal/interno\"></iframe>"
                    "<iframe id=ajeno src=\"https://anuncios.example/banner\"></iframe>"
                    "<iframe id=mail src=\"mailto:x@example.com\"></iframe>",
                    "text/html");
    });
    // Links to the page's own bytes, as the portal offers a chart as a picture.
    s.Get("/descargas", [](const httplib::Request&, httplib::Response& r) {
      // The links are 100 pixels high and start at 0, 150, 300 and 450, so clicks at y 50, 200,
      // 350 and 500 land in the middle of each.
      r.set_content(
          "<!doctype html><title>descargas</title><style>a{position:fixed;left:0;width:300px;height:100px;"
          "display:block;background:#888}</style>"
          "<a id=datos style=\"top:0\" download=\"grafico.png\" href=\"data:image/png;base64,iVBORw0KGgo=\">datos</a>"
          "<a id=blob style=\"top:150px\" download=\"informe.txt\">blob</a>"
          "<a id=datos-sin style=\"top:300px\" href=\"data:text/plain,sin%20atributo\">datos sin atributo</a>"
          "<a id=blob-sin style=\"top:450px\">blob sin atributo</a>"
          "<script>for (const id of ['blob', 'blob-sin'])"
          " document.getElementById(id).href = URL.createObjectURL(new Blob(['de la pagina']));</script>",
          "text/html");
    });
    // Outside addresses the window reaches without a click: a server's redirect and a script's.
    s.Get("/redirige", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("https://otro.example/r", 302); });
    s.Get("/sola", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<!doctype html><title>sola</title><script>location.href = 'https://otro.example/s'</script>", "text/html");
    });
    // A frame of the portal's own that fills the window, with a link to outside.
    s.Get("/marco-con-enlace", [](const httplib::Request&, httplib::Response& r) {
      // No margin and no border put the frame at the window's origin, so a click at 300,200 falls
      // in its centre.
      r.set_content("<!doctype html><title>marco</title><style>body{margin:0}</style>"
                    "<iframe id=interno src=\"/interno\" style=\"border:0;width:600px;height:400px\"></iframe>",
                    "text/html");
    });
    s.Get("/interno", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<!doctype html><title>interno</title><style>body{margin:0}</style>"
                    "<a href=\"https://otro.example/desde-marco\" style=\"display:block;width:600px;height:400px;"
                    "background:#888\">afuera</a>",
                    "text/html");
    });
    s.Get("/informe.csv", [](const httplib::Request&, httplib::Response& r) {
      // The attachment disposition turns a plain navigation to this address into a download.
      r.set_header("Content-Disposition", "attachment; filename=\"informe.csv\"");
      r.set_content("a,b\n1,2\n", "application/octet-stream");
    });
    // Binding comes before the thread starts, so puerto is already known when base() is first
    // used.
    puerto = s.bind_to_any_port("127.0.0.1");
    // The wait after this line keeps a test from loading a page too early and ensures that stop()
    // finds a running server.
    hilo = std::thread([this] { s.listen_after_bind(); });
    while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Portal() {
    // stop() makes listen_after_bind return; joining first would wait forever.
    s.stop();
    hilo.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(puerto); }
};

class VentanaPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: GTK needs the display that the first call starts. Skipping here also
    // keeps the test body from running.
    if (!prueba::PantallaPropia::iniciar() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "sin pantalla X";
    // Tells GTK to stay away from the desktop portals, since the download tests look for the file
    // dialog among this process's own windows.
    g_setenv("GTK_USE_PORTAL", "0", TRUE);
    // The loopback server stands in for the portal host.
    politica.navegar = [this](const std::string& u) {
      // The slash closes the port number. Without it, a server on port 4000 would also let through
      // addresses on port 40001.
      if (u.starts_with(portal.base() + "/")) return shell::Navegacion::Cargar;
      if (u.starts_with("https:") || u.starts_with("mailto:")) return shell::Navegacion::Escritorio;
      return shell::Navegacion::Rechazar;
    };
    // Notes the address before deciding, so refused downloads are counted too. An empty optional
    // refuses; filename() drops folders from the proposed name, so "a/b.csv" becomes "b.csv".
    politica.descargar = [this](const std::string& u, const std::string& propuesto) -> std::optional<shell::DialogoDescarga> {
      descargas_pedidas.push_back(u);
      if (!permitir_descarga) return std::nullopt;
      return shell::DialogoDescarga{fs::path(propuesto).filename().string(), (tmp / "destino").string(), false};
    };
    fs::create_directories(tmp / "destino");
  }
  // Loads `url` and waits until the view shows it.
  void abrir_y_esperar(shell::VentanaPanel& v, const std::string& url, const std::string& titulo) {
    // An ASSERT leaves only this helper. A failed load is recorded, but the calling test carries
    // on.
    ASSERT_TRUE(v.abrir(url, titulo));
    // Both halves are needed: the address can change before the page has finished loading, and a
    // view that has not started yet is not loading either.
    ASSERT_TRUE(girar_hasta([&] { return uri_de(v.vista()) == url && !webkit_web_view_is_loading(v.vista()); }))
        << uri_de(v.vista());
  }

  // Declared before the server, so the folder is removed after the server has stopped. The window
  // is a local of each test and goes before both.
  prueba::CarpetaTemporal tmp;
  Portal portal;
  prueba::AbridorFalso abridor;
  shell::PoliticaPanel politica;
  // Addresses the download rule was asked about, in order, whether it allowed them or not.
  std::vector<std::string> descargas_pedidas;
  // Read at each request, so a test can change the rule while its window is open.
  bool permitir_descarga = true;
};

}  // namespace

TEST_F(VentanaPanel, AbreSeReapuntaYConservaTituloYTamano) {
  shell::VentanaPanel v(politica, abridor, (tmp / "panel").string());
  std::string dev = portal.base() + "/portal#panel=abcdefghijklmnopqrst";
  abrir_y_esperar(v, dev, "Tarvelan Games · Portal de desarrollador");
  GtkWindow* w = v.ventana();
  EXPECT_STREQ(gtk_window_get_title(w), "Tarvelan Games · Portal de desarrollador");
  int ancho = 0, alto = 0;
  // The default size is what the window asked for; the actual size could depend on a window
  // manager.
  gtk_window_get_default_size(w, &ancho, &alto);
  EXPECT_EQ(ancho, 1100);
  EXPECT_EQ(alto, 720);
  // No bridge reaches this page.
  EXPECT_EQ(evaluar(v.vista(), "typeof (window.webkit && window.webkit.messageHandlers)"), "undefined");

  // A second open with the window still there changes only the address. The title passed with it
  // is ignored and the GtkWindow stays the same.
  std::string admin = portal.base() + "/portal/admin#panel=abcdefghijklmnopqrst&ir=estadisticas";
  abrir_y_esperar(v, admin, "Tarvelan Games · Panel de admin");
  EXPECT_EQ(v.ventana(), w);
  EXPECT_STREQ(gtk_window_get_title(w), "Tarvelan Games · Portal de desarrollador");

  // Closed by the user: the next open builds it again, with the title it is given then.
  gtk_widget_destroy(GTK_WIDGET(w));
  // Checked without turning the loop: the panel must forget the window during the destroy itself.
  EXPECT_EQ(v.ventana(), nullptr);
  abrir_y_esperar(v, admin, "Tarvelan Games · Panel de admin");
  EXPECT_STREQ(gtk_window_get_title(v.ventana()), "Tarvelan Games · Panel de admin");
}

TEST_F(VentanaPanel, NavegacionFueraDelPortal) {
  shell::VentanaPanel v(politica, abridor, (tmp / "panel").string());
  std::string inicio = portal.base() + "/portal#panel=abcdefghijklmnopqrst";
  abrir_y_esperar(v, inicio, "Tarvelan Games · Portal de desarrollador");
  struct Caso {
    std::string destino;
    // Calls the opener should receive for this address; empty means it is refused outright.
    std::vector<std::string> al_escritorio;
  } casos[] = {
      {"https://otro.example/x?y=1", {"url:https://otro.example/x?y=1"}},
      {"mailto:alguien@example.com", {"url:mailto:alguien@example.com"}},
      {"http://127.0.0.2:1/portal", {}},
      {"file:///etc/passwd", {}},
  };
  for (const auto& c : casos) {
    // The opener's log grows over the whole test, so each case compares only the calls added after
    // this count.
    auto antes = abridor.llamadas().size();
    // Dumping the address as JSON quotes and escapes it into a valid JavaScript string.
    ejecutar_js(v.vista(), "location.href = " + core::Json(c.destino).dump());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The result is ignored on purpose. Cases that expect a call end as soon as it arrives, while
    // refused ones use the whole 1.5 seconds, and the comparison below decides.
    girar_hasta([&] { return abridor.llamadas().size() > antes; }, std::chrono::milliseconds(1500));
    auto ll = abridor.llamadas();
    EXPECT_EQ(std::vector<std::string>(ll.begin() + static_cast<long>(antes), ll.end()), c.al_escritorio) << c.destino;
    EXPECT_EQ(uri_de(v.vista()), inicio) << c.destino;
  }
}

// Outside https addresses the window itself is sent to go to the desktop, with or without a click.
TEST_F(VentanaPanel, SinClicORedirigidaVaAlEscritorio) {
  shell::VentanaPanel v(politica, abridor, (tmp / "panel").string());
  abrir_y_esperar(v, portal.base() + "/portal#panel=abcdefghijklmnopqrst", "Tarvelan Games · Portal de desarrollador");
  const std::string titulo = evaluar(v.vista(), "document.title");
  // Loaded by the program, so there is no click behind it. The address itself is allowed; only the
  // redirect target is outside.
  webkit_web_view_load_uri(v.vista(), (portal.base() + "/redirige").c_str());
  EXPECT_TRUE(girar_hasta([&] { return abridor.llamadas().size() == 1; })) << abridor.llamadas().size();
  // Lets the interrupted load settle before the script below asks which page is still shown.
  girar_hasta([&] { return !webkit_web_view_is_loading(v.vista()); });
  EXPECT_EQ(evaluar(v.vista(), "document.title"), titulo);
  // Here the page does load, and its own script then leaves for the outside address.
  webkit_web_view_load_uri(v.vista(), (portal.base() + "/sola").c_str());
  EXPECT_TRUE(girar_hasta([&] { return abridor.llamadas().size() == 2; })) << abridor.llamadas().size();
  EXPECT_EQ(abridor.llamadas(), (std::vector<std::string>{"url:https://otro.example/r", "url:https://otro.example/s"}));
}

TEST_F(VentanaPanel, MarcosDeAfueraNoSeCarganNiVanAlEscritorio) {
  shell::VentanaPanel v(politica, abridor, (tmp / "panel").string());
  abrir_y_esperar(v, portal.base() + "/marcos", "Tarvelan Games · Portal de desarrollador");
  girar_hasta([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_TRUE(abridor.llamadas().empty());
  // A frame that never left its empty start page is still readable from the parent. Had the
  // outside page loaded, the read would throw and evaluar would return "".
  EXPECT_EQ(evaluar(v.vista(), "document.getElementById('ajeno').contentWindow.location.href"), "about:blank");
  EXPECT_EQ(evaluar(v.vista(), "document.getElementById('propio').contentDocument.title"), "/portal/interno");
}

// A real click of the pointer at a point of the window's view.
void pulsar(shell::VentanaPanel& v, int x, int y) {
  gtk_window_present(v.ventana());
  // Gives the window time to be mapped and drawn; before that it may have no X window to click on.
  girar_hasta([] { return false; }, std::chrono::milliseconds(300));
  const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(v.ventana())));
  // The coordinates are relative to the toplevel window, not to the screen.
  const std::string orden = "xdotool mousemove --window " + std::to_string(xid) + " " + std::to_string(x) + " " +
                            std::to_string(y) + " click 1";
  // The command only queues the click in the X server. The view handles it when the caller next
  // turns the loop.
  ASSERT_EQ(std::system(orden.c_str()), 0) << orden;
}

// A click inside a frame on a link to outside: the frame may not go there, and it is not the
// window's navigation, so nothing reaches the desktop either.
TEST_F(VentanaPanel, ClicEnUnMarcoNoVaAlEscritorio) {
  shell::VentanaPanel v(politica, abridor, (tmp / "panel").string());
  abrir_y_esperar(v, portal.base() + "/marco-con-enlace", "Tarvelan Games · Portal de desarrollador");
  // The frame loads on its own schedule. Until its document is there the script gives another
  // title or fails, and the wait asks again.
  ASSERT_TRUE(girar_hasta([&] { return evaluar(v.vista(), "document.getElementById('interno').contentDocument.title") == "interno"; }));
  pulsar(v, 300, 200);
  girar_hasta([] { return false; }, std::chrono::milliseconds(1500));
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(abridor.llamadas().empty()) << abridor.llamadas().front();
  EXPECT_EQ(evaluar(v.vista(), "document.getElementById('interno').contentWindow.location.href"), portal.base() + "/interno");
  EXPECT_EQ(uri_de(v.vista()), portal.base() + "/marco-con-enlace");
}

TEST_F(VentanaPanel, EnlacesDeDescargaDeDatosYBlobAbrenElDialogo) {
  shell::VentanaPanel v(politica, abridor, (tmp / "panel").string());
  abrir_y_esperar(v, portal.base() + "/descargas", "Tarvelan Games · Portal de desarrollador");
  // Accepts file dialogs from a timer, because the test thread is busy turning the loop while one
  // is open.
  guint mirar = g_timeout_add(50, [](gpointer) -> gboolean {
    GList* ventanas = gtk_window_list_toplevels();
    for (GList* l = ventanas; l; l = l->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
        gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_ACCEPT);
    // Frees the list only; the windows in it still belong to GTK.
    g_list_free(ventanas);
    return G_SOURCE_CONTINUE;
  }, nullptr);
  struct Caso {
    int y;
    std::string archivo, contenido, esquema;
  } casos[] = {
      {50, "grafico.png", std::string("\x89PNG\r\n\x1a\n", 8), "data:"},
      {200, "informe.txt", "de la pagina", "blob:"},
  };
  for (const auto& c : casos) {
    auto antes = descargas_pedidas.size();
    pulsar(v, 150, c.y);
    // WebKit writes to a .wkdownload file first. Waiting for the final name with no partial beside
    // it means the content is complete.
    EXPECT_TRUE(girar_hasta([&] {
      return fs::exists(tmp / "destino" / c.archivo) && !fs::exists(tmp / "destino" / (c.archivo + ".wkdownload"));
    })) << c.archivo;
    EXPECT_EQ(core::leer_archivo(tmp / "destino" / c.archivo).value_or(""), c.contenido);
    // Exactly one request per click, so a link handled twice would fail here.
    ASSERT_EQ(descargas_pedidas.size(), antes + 1);
    EXPECT_TRUE(descargas_pedidas.back().starts_with(c.esquema)) << descargas_pedidas.back();
  }
  // Without a download attribute the same links are refused: no dialog, no download, no page.
  for (int y : {350, 500}) {
    auto antes = descargas_pedidas.size();
    pulsar(v, 150, y);
    girar_hasta([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(descargas_pedidas.size(), antes) << y;
    EXPECT_EQ(evaluar(v.vista(), "document.title"), "descargas") << y;
  }
  // The page stays where it was, and nothing went to the desktop.
  EXPECT_EQ(uri_de(v.vista()), portal.base() + "/descargas");
  EXPECT_TRUE(abridor.llamadas().empty());
  // Without this the timer would keep accepting dialogs in later tests of the same process.
  g_source_remove(mirar);
}

TEST_F(VentanaPanel, DescargasPasanPorLaReglaYElDialogo) {
  shell::VentanaPanel v(politica, abridor, (tmp / "panel").string());
  abrir_y_esperar(v, portal.base() + "/portal#panel=abcdefghijklmnopqrst", "Tarvelan Games · Portal de desarrollador");
  bool dialogo = false;
  // Receives the address of dialogo, a local, so the timer has to be removed before the test
  // returns.
  guint mirar = g_timeout_add(50, [](gpointer p) -> gboolean {
    GList* ventanas = gtk_window_list_toplevels();
    for (GList* l = ventanas; l; l = l->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) {
        *static_cast<bool*>(p) = true;
        gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_ACCEPT);
      }
    g_list_free(ventanas);
    return G_SOURCE_CONTINUE;
  }, &dialogo);

  ejecutar_js(v.vista(), "location.href = '/informe.csv'");
  EXPECT_TRUE(girar_hasta([&] { return fs::exists(tmp / "destino" / "informe.csv") && !fs::exists(tmp / "destino" / "informe.csv.wkdownload"); }));
  EXPECT_TRUE(dialogo);
  EXPECT_EQ(core::leer_archivo(tmp / "destino" / "informe.csv").value_or(""), "a,b\n1,2\n");
  ASSERT_EQ(descargas_pedidas.size(), 1u);
  EXPECT_EQ(descargas_pedidas[0], portal.base() + "/informe.csv");

  // Refused by the rule: no dialog, no file.
  fs::remove(tmp / "destino" / "informe.csv");
  // The same address is asked for again with only the rule changed, so any difference comes from
  // the refusal.
  permitir_descarga = false;
  dialogo = false;
  ejecutar_js(v.vista(), "location.href = '/informe.csv'");
  // The request is noted even when refused, so a count of 2 shows that the rule has decided. The
  // pause after it leaves time for a dialog that should not come.
  EXPECT_TRUE(girar_hasta([&] { return descargas_pedidas.size() == 2; }));
  girar_hasta([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_FALSE(dialogo);
  EXPECT_FALSE(fs::exists(tmp / "destino" / "informe.csv"));
  g_source_remove(mirar);
}
