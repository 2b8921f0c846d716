/*
 * Checks the portal window from the address it loads to the thread that opens it. The first tests
 * call the panel's rules directly: which codes and sections form an address, which links load
 * inside, go to the desktop or are refused, and which downloads may ask for a destination. The
 * later tests send panel_abrir through a test host whose main-thread work is queued to a separate
 * loop thread, where a fake window records each request. The window is installed globally through
 * usar_ventana, so the fixture has to remove it again when a test ends.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/identidad.h"
#include "host_prueba.h"
#include "panel/panel.h"

using namespace tarvelan;
using core::Json;
namespace fs = std::filesystem;

namespace {

const std::string kHost = identidad::kPortalHost;
// Exactly 20 characters, the shortest code accepted, and it includes both permitted symbols, "_"
// and "-". Dropping the first character gives 19, which is refused.
const std::string kCodigo20 = "Abc_-0123456789xyzAB";

TEST(PanelDireccion, CodigoYSeccion) {
  struct Caso {
    std::string codigo;
    bool admin;
    std::optional<std::string> ir;
    std::string esperado;  // the address, or the error
  };
  const std::string c100(100, 'Z');
  // Codes of 20 and 100 characters pass while 19 and 101 fail. The rows with a bad character keep
  // the length at 20 so that only the character can be the cause: substr(1) plus "." is 19 + 1,
  // and substr(2) plus "ñ" is 18 + 2 bytes in UTF-8. The section must match "estadisticas"
  // exactly, and an empty section is an error, unlike an absent one.
  const std::vector<Caso> casos = {
      {kCodigo20, false, std::nullopt, "https://" + kHost + "/portal#panel=" + kCodigo20},
      {kCodigo20, true, std::nullopt, "https://" + kHost + "/portal/admin#panel=" + kCodigo20},
      {kCodigo20, false, "estadisticas", "https://" + kHost + "/portal#panel=" + kCodigo20 + "&ir=estadisticas"},
      {c100, true, "estadisticas", "https://" + kHost + "/portal/admin#panel=" + c100 + "&ir=estadisticas"},
      {kCodigo20.substr(1), false, std::nullopt, "código inválido"},
      {c100 + "Z", false, std::nullopt, "código inválido"},
      {kCodigo20.substr(1) + ".", false, std::nullopt, "código inválido"},
      {kCodigo20.substr(1) + "+", false, std::nullopt, "código inválido"},
      {kCodigo20.substr(1) + "=", false, std::nullopt, "código inválido"},
      {kCodigo20.substr(2) + "ñ", false, std::nullopt, "código inválido"},
      {kCodigo20.substr(1) + "#", false, std::nullopt, "código inválido"},
      {"corto", false, "otra", "código inválido"},  // the code is tested first
      {kCodigo20, false, "Estadisticas", "sección inválida"},
      {kCodigo20, false, "estadísticas", "sección inválida"},
      {kCodigo20, false, "", "sección inválida"},
      {kCodigo20, false, "estadisticas&x=1", "sección inválida"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.codigo + " / " + c.ir.value_or("<ninguna>"));
    auto r = panel::direccion(c.codigo, c.admin, c.ir);
    // Address and error share one expected string, since the texts cannot be confused.
    EXPECT_EQ(r ? *r : r.error(), c.esperado);
  }
  EXPECT_EQ(panel::origen(), "https://" + kHost);
}

TEST(PanelPoliticas, AdentroYNavegacion) {
  using N = panel::Navegacion;
  struct Caso {
    std::string url;
    N esperada;
  };
  // Loading inside needs https, the exact host and port 443, whether written or implied; the
  // scheme's case and a user name do not matter. Other https addresses go to the desktop,
  // including a subdomain, port 8443 or the host with a trailing dot. A mailto link may carry only
  // subject and body, in any case; another field, a percent-encoded field name or a fragment gets
  // it refused. Plain http is refused even for the portal's own host.
  const std::vector<Caso> casos = {
      {"https://" + kHost + "/portal#panel=x", N::Cargar},
      {"https://" + kHost, N::Cargar},
      {"https://" + kHost + ":443/otra?q=1", N::Cargar},
      {"HTTPS://" + kHost + "/x", N::Cargar},
      {"https://usuario@" + kHost + "/x", N::Cargar},
      {"https://" + kHost + ":8443/x", N::AlEscritorio},
      {"https://sub." + kHost + "/x", N::AlEscritorio},
      {"https://" + kHost + "./x", N::AlEscritorio},
      {"https://" + kHost + ".evil.example/x", N::AlEscritorio},
      {"https://evil.example/" + kHost, N::AlEscritorio},
      {"https://evil.example/?h=" + kHost, N::AlEscritorio},
      {"mailto:soporte@tarvelan.com", N::AlEscritorio},
      {"MAILTO:soporte@tarvelan.com", N::AlEscritorio},
      {"mailto:alguien@example.com?subject=Hola&body=Qu%C3%A9%20tal", N::AlEscritorio},
      {"mailto:alguien@example.com?Subject=a&&BODY=b", N::AlEscritorio},
      {"mailto:alguien@example.com?attach=/etc/passwd", N::Rechazar},
      {"mailto:alguien@example.com?subject=a&%61ttach=/etc/passwd", N::Rechazar},
      {"mailto:alguien@example.com?subject=a&cc=otro@example.com", N::Rechazar},
      {"mailto:alguien@example.com?to=otro@example.com", N::Rechazar},
      {"mailto:alguien@example.com?subject=a#attach=x", N::Rechazar},
      {"http://" + kHost + "/portal", N::Rechazar},
      {"file:///etc/passwd", N::Rechazar},
      {"javascript:alert(1)", N::Rechazar},
      {"about:blank", N::Rechazar},
      {"data:text/html,hola", N::Rechazar},
      {"tarvelan://localhost/index.html", N::Rechazar},
      {"", N::Rechazar},
  };
  // Shared by all rows, so each one compares the call count with the count taken just before it.
  prueba::AbridorFalso abridor;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(panel::navegacion(c.url), c.esperada);
    EXPECT_EQ(panel::adentro(c.url), c.esperada == N::Cargar);
    auto antes = abridor.llamadas().size();
    EXPECT_EQ(panel::al_navegar(abridor, c.url), c.esperada == N::Cargar);
    auto llamadas = abridor.llamadas();
    // A link for the desktop is handed over once with its text unchanged, and al_navegar still
    // returns false so that the panel does not load it too. A refused link must not reach the
    // opener at all.
    if (c.esperada == N::AlEscritorio) {
      ASSERT_EQ(llamadas.size(), antes + 1);
      EXPECT_EQ(llamadas.back(), "url:" + c.url);
    } else {
      EXPECT_EQ(llamadas.size(), antes);
    }
  }
  abridor.fallar = "sin navegador";  // a failing handler changes nothing
  EXPECT_FALSE(panel::al_navegar(abridor, "https://otro.example/"));
}

TEST(PanelPoliticas, Descargas) {
  prueba::CarpetaTemporal tmp;
  // The folder must really exist: a suggested folder is passed to the dialog only then, as the
  // "/no/existe" row shows by expecting none.
  fs::create_directories(tmp / "Descargas");
  const std::string carpeta = (tmp / "Descargas").string();
  struct Caso {
    std::string url, destino;
    std::optional<panel::DialogoGuardar> dialogo;
  };
  // The URL decides whether there is a dialog: blob and https addresses of the portal's origin and
  // data URLs get one, others do not. The destination only supplies suggestions. A missing or
  // non-UTF-8 file name becomes "imagen.png", and the PNG filter follows the resulting extension
  // in any case, so "FOTO.PNG" turns it on and "informe.csv" does not.
  const std::vector<Caso> casos = {
      {"blob:https://" + kHost + "/1234", carpeta + "/grafico.png", panel::DialogoGuardar{"grafico.png", carpeta, true}},
      {"data:image/png;base64,AAAA", "", panel::DialogoGuardar{"imagen.png", std::nullopt, true}},
      {"https://" + kHost + "/informe.csv", carpeta + "/informe.csv", panel::DialogoGuardar{"informe.csv", carpeta, false}},
      {"https://" + kHost + "/x", carpeta + "/FOTO.PNG", panel::DialogoGuardar{"FOTO.PNG", carpeta, true}},
      {"https://" + kHost + "/x", "/no/existe/a.jpg", panel::DialogoGuardar{"a.jpg", std::nullopt, false}},
      {"https://" + kHost + "/x", carpeta + "/", panel::DialogoGuardar{"imagen.png", carpeta, true}},
      {"https://" + kHost + "/x", carpeta + "/mal\xff.png", panel::DialogoGuardar{"imagen.png", carpeta, true}},
      {"https://otro.example/a.png", carpeta + "/a.png", std::nullopt},
      {"https://" + kHost + ":8443/a.png", carpeta + "/a.png", std::nullopt},
      {"http://" + kHost + "/a.png", carpeta + "/a.png", std::nullopt},
      {"file:///etc/passwd", carpeta + "/passwd", std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.url + " -> " + c.destino);
    int dialogos = 0;
    std::optional<panel::DialogoGuardar> visto;
    // The callback counts its calls as well as keeping the request, because a refused download
    // must end without asking the user. For the others, the path the user picks is returned as it
    // is, whatever was suggested.
    auto elegido = panel::elegir_destino(c.url, c.destino, [&](const panel::DialogoGuardar& d) {
      ++dialogos;
      visto = d;
      return std::optional<std::string>("/elegido/por/el/usuario");
    });
    EXPECT_EQ(dialogos, c.dialogo ? 1 : 0);
    if (!c.dialogo) {
      EXPECT_FALSE(elegido);
      continue;
    }
    EXPECT_EQ(elegido, "/elegido/por/el/usuario");
    EXPECT_EQ(visto->nombre, c.dialogo->nombre);
    EXPECT_EQ(visto->carpeta, c.dialogo->carpeta);
    EXPECT_EQ(visto->filtro_png, c.dialogo->filtro_png);
  }
  // Cancelling the dialog cancels the download.
  EXPECT_FALSE(panel::elegir_destino("blob:https://" + kHost + "/1", "", [](const panel::DialogoGuardar&) {
    return std::optional<std::string>();
  }));
}

// Stands in for the shell: one window that is created once and re-targeted afterwards.
class VentanaFalsa : public panel::Ventana {
 public:
  // The thread and the request are recorded before the failure check, so failed attempts are
  // visible too. The title is set only by the first successful opening, while the loaded address
  // changes on every success.
  std::expected<void, std::string> abrir_o_redirigir(const panel::Apertura& a) override {
    hilos.push_back(std::this_thread::get_id());
    aperturas.push_back(a);
    if (fallar) return std::unexpected(*fallar);
    if (!titulo) titulo = a.titulo;
    cargada = a.url;
    return {};
  }
  std::vector<panel::Apertura> aperturas;
  // Runs parallel to aperturas: entry i is the thread that made request i.
  std::vector<std::thread::id> hilos;
  // While fallar holds a text, every opening returns it as its error.
  std::optional<std::string> titulo, cargada, fallar;
};

// A main loop of its own: work handed to the main thread runs here, one piece after another.
class BuclePrincipal {
 public:
  BuclePrincipal() : hilo_([this] { correr(); }) {}
  // An empty function is the stop signal. It goes to the back of the queue, so work already queued
  // runs before the thread is joined.
  ~BuclePrincipal() {
    poner(nullptr);
    hilo_.join();
  }
  void poner(std::function<void()> f) {
    std::lock_guard l(m_);
    cola_.push_back(std::move(f));
    cv_.notify_one();
  }
  std::thread::id id() const { return hilo_.get_id(); }

 private:
  void correr() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock l(m_);
        // The predicate covers work queued before the wait began as well as spurious wake-ups.
        cv_.wait(l, [&] { return !cola_.empty(); });
        // The work is moved out under the lock but run after the lock is released, so a task may
        // itself call poner without deadlocking.
        f = std::move(cola_.front());
        cola_.pop_front();
      }
      if (!f) return;
      f();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> cola_;
  // Declared last on purpose: the thread starts in the constructor and uses the mutex, condition
  // variable and queue at once, so they must already be built.
  std::thread hilo_;
};

class PanelAbrir : public ::testing::Test {
 protected:
  PanelAbrir() {
    panel::usar_ventana(ventana);
    // Sends the host's main-thread work to the loop thread, which makes it distinguishable from
    // the thread running the test.
    h.plataforma->principal = [this](std::function<void()> f) { bucle.poner(std::move(f)); };
  }
  // Clears the global window so that the next test does not inherit this one.
  ~PanelAbrir() override { panel::usar_ventana(nullptr); }
  // Members are destroyed in reverse order: the host first, then the loop, which finishes its
  // queue and joins, and last this reference to the window that queued work may still use.
  std::shared_ptr<VentanaFalsa> ventana = std::make_shared<VentanaFalsa>();
  BuclePrincipal bucle;
  prueba::HostPrueba h{panel::registrar};
};

TEST_F(PanelAbrir, AbreYRedirigeConservandoElTitulo) {
  EXPECT_EQ(h.valor("panel_abrir", {{"codigo", kCodigo20}, {"admin", false}, {"ir", nullptr}}), Json(nullptr));
  EXPECT_EQ(h.valor("panel_abrir", {{"codigo", kCodigo20}, {"admin", true}, {"ir", "estadisticas"}}), Json(nullptr));
  ASSERT_EQ(ventana->aperturas.size(), 2u);
  EXPECT_EQ(ventana->aperturas[0].titulo, "Tarvelan Games · Portal de desarrollador");
  EXPECT_EQ(ventana->aperturas[1].titulo, "Tarvelan Games · Panel de admin");
  EXPECT_TRUE(ventana->aperturas[1].admin);
  // The second call asked for the admin title, but the window keeps the one it was created with;
  // only the address changes.
  EXPECT_EQ(ventana->titulo, "Tarvelan Games · Portal de desarrollador");
  EXPECT_EQ(ventana->cargada, "https://" + kHost + "/portal/admin#panel=" + kCodigo20 + "&ir=estadisticas");
  // The window was reached on the main loop, never from the command's task.
  ASSERT_EQ(ventana->hilos.size(), 2u);
  for (auto id : ventana->hilos) EXPECT_EQ(id, bucle.id());
}

TEST_F(PanelAbrir, Errores) {
  EXPECT_EQ(h.valor("panel_abrir", {{"codigo", "corto"}, {"admin", false}}), Json({{"error", "código inválido"}}));
  EXPECT_EQ(h.valor("panel_abrir", {{"codigo", kCodigo20}, {"admin", false}, {"ir", "Estadisticas"}}),
            Json({{"error", "sección inválida"}}));
  // Both bad requests were refused before the window was asked for anything.
  EXPECT_TRUE(ventana->aperturas.empty());
  // From here the requests are valid, so the errors come from the window itself: first its own
  // text passed on unchanged, then the fixed message for having no window.
  ventana->fallar = "no se pudo cargar";
  EXPECT_EQ(h.valor("panel_abrir", {{"codigo", kCodigo20}, {"admin", false}}), Json({{"error", "no se pudo cargar"}}));
  panel::usar_ventana(nullptr);
  EXPECT_EQ(h.valor("panel_abrir", {{"codigo", kCodigo20}, {"admin", false}}),
            Json({{"error", "La ventana del portal no está disponible"}}));
  // The window is still absent, yet the missing argument is what gets reported, so arguments are
  // read first.
  auto r = h.valor("panel_abrir", {{"codigo", kCodigo20}});
  EXPECT_TRUE(r["error"].get<std::string>().starts_with("invalid args `admin` for command `panel_abrir`")) << r;
}

}  // namespace
