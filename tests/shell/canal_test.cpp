// A page's channel bound to its window, against real web views: what it sends runs in that page only,
// it is busy until the page ran it, and it reports the page gone once the window closed.
#include <gtest/gtest.h>

#include <chrono>

#include "shell/plataforma_gtk.h"

using namespace tarvelan;
using namespace tarvelan::shell;

namespace {

// Only a cap so a broken shell fails instead of hanging.
constexpr auto kTope = std::chrono::seconds(60);

template <class F>
bool girar_hasta(F listo) {
  const auto fin = std::chrono::steady_clock::now() + kTope;
  while (!listo()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

std::shared_ptr<Vista> abrir(const char* etiqueta) {
  auto v = std::make_shared<Vista>();
  v->etiqueta = etiqueta;
  v->ventana = GTK_WINDOW(gtk_offscreen_window_new());
  v->web = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(v->ventana), GTK_WIDGET(v->web));
  seguir_vida(*v);
  gtk_widget_show_all(GTK_WIDGET(v->ventana));
  bool cargada = false;
  g_signal_connect(v->web, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                     if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(p) = true;
                   }),
                   &cargada);
  webkit_web_view_load_html(v->web, "<script>window.__tarvelanCanal=(id,b)=>(window.r=window.r||[]).push(id+':'+b)</script>",
                            "tarvelan://app/index.html");
  EXPECT_TRUE(girar_hasta([&] { return cargada; }));
  g_signal_handlers_disconnect_by_data(v->web, &cargada);
  return v;
}

std::string recibido(Vista& v) {
  std::optional<std::string> r;
  webkit_web_view_evaluate_javascript(
      v.web, "(window.r||[]).join(' ')", -1, nullptr, nullptr, nullptr,
      +[](GObject* web, GAsyncResult* res, gpointer p) {
        JSCValue* j = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web), res, nullptr);
        gchar* s = j ? jsc_value_to_string(j) : nullptr;
        *static_cast<std::optional<std::string>*>(p) = s ? s : "?";
        g_free(s);
        if (j) g_object_unref(j);
      },
      &r);
  EXPECT_TRUE(girar_hasta([&] { return r.has_value(); }));
  return r.value_or("");
}

}  // namespace

TEST(ShellCanal, SoloASuVentanaOcupadoHastaQueLaPaginaLoTomaYCerradoSinElla) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "sin pantalla X";
  PlataformaGtk plataforma;
  auto principal = abrir("main");
  auto otra = abrir("overlay");
  plataforma.agregar_vista(principal);
  plataforma.agregar_vista(otra);

  auto canal = plataforma.canal(7, principal);
  EXPECT_FALSE(canal->ocupado());
  // Nothing runs before the main loop does: all are still on their way, and a few make it busy.
  EXPECT_TRUE(canal->enviar({1, 2, 3}));
  EXPECT_TRUE(canal->enviar({4}));
  EXPECT_FALSE(canal->ocupado());
  EXPECT_TRUE(canal->enviar({}));
  EXPECT_TRUE(canal->ocupado());
  EXPECT_TRUE(girar_hasta([&] { return !canal->ocupado(); }));
  EXPECT_EQ(recibido(*principal), "7:AQID 7:BA== 7:");
  EXPECT_EQ(recibido(*otra), "");

  // A window closed while messages were on their way: they settle, the next is refused.
  for (std::uint8_t i = 0; i < 3; ++i) EXPECT_TRUE(canal->enviar({i}));
  EXPECT_TRUE(canal->ocupado());
  gtk_widget_destroy(GTK_WIDGET(principal->ventana));
  EXPECT_TRUE(girar_hasta([&] { return !canal->ocupado(); }));
  EXPECT_FALSE(canal->enviar({6}));
  EXPECT_FALSE(canal->ocupado());

  // A window whose view no longer exists at all.
  auto suelta = abrir("main");
  auto canal_suelto = plataforma.canal(8, suelta);
  gtk_widget_destroy(GTK_WIDGET(suelta->ventana));
  suelta.reset();
  EXPECT_FALSE(canal_suelto->enviar({1}));
  EXPECT_FALSE(canal_suelto->ocupado());
  EXPECT_EQ(recibido(*otra), "");

  gtk_widget_destroy(GTK_WIDGET(otra->ventana));
}
