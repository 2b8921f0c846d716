#include <gtest/gtest.h>
#include <gdk/gdk.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "host_prueba.h"
#include "pantalla_prueba.h"
#include "shell/atajos_x11.h"

using namespace tarvelan;
using host::EstadoTecla;

namespace {

struct Grabadora {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::string, EstadoTecla>> recibidos;
  std::thread::id hilo;

  shell::AtajosX11::Manejador manejador() {
    return [this](const host::Atajo& a, EstadoTecla e) {
      std::lock_guard l(m);
      recibidos.emplace_back(a.texto(), e);
      hilo = std::this_thread::get_id();
      cv.notify_all();
    };
  }
  bool esperar(std::size_t n) {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::seconds(5), [&] { return recibidos.size() >= n; });
  }
  std::vector<std::pair<std::string, EstadoTecla>> copia() {
    std::lock_guard l(m);
    return recibidos;
  }
};

void xdotool(const std::string& args) {
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
}

host::Atajo atajo(const char* t) { return host::parsear_atajo(t).value(); }

class AtajosX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!prueba::PantallaPropia::iniciar()) GTEST_SKIP() << "sin pantalla X";
  }
};

}  // namespace

TEST_F(AtajosX11, UnaPulsacionLlegaUnaVezConSuSoltadaEnElHiloDelServicio) {
  Grabadora g;
  shell::AtajosX11 s(g.manejador());
  ASSERT_TRUE(s.disponible());
  ASSERT_TRUE(s.registrar(atajo("Control+Alt+K")));
  EXPECT_TRUE(s.registrado(atajo("Control+Alt+K")));
  xdotool("key ctrl+alt+k");
  ASSERT_TRUE(g.esperar(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto r = g.copia();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], std::pair(std::string("Control+Alt+K"), EstadoTecla::Presionada));
  EXPECT_EQ(r[1], std::pair(std::string("Control+Alt+K"), EstadoTecla::Soltada));
  EXPECT_NE(g.hilo, std::this_thread::get_id());
}

// Lock keys change the modifier state the server reports; the grab must hold under each of them.
TEST_F(AtajosX11, ConBloqNumYMayusculasTambien) {
  Grabadora g;
  shell::AtajosX11 s(g.manejador());
  ASSERT_TRUE(s.registrar(atajo("Shift+F7")));
  xdotool("key Num_Lock Caps_Lock");
  xdotool("key shift+F7");
  xdotool("key Num_Lock Caps_Lock");
  xdotool("key shift+F7");
  ASSERT_TRUE(g.esperar(4));
  auto r = g.copia();
  EXPECT_EQ(std::ranges::count(r, std::pair(std::string("Shift+F7"), EstadoTecla::Presionada)), 2);
}

TEST_F(AtajosX11, OtrasTeclasYOtrosModificadoresNoLlegan) {
  Grabadora g;
  shell::AtajosX11 s(g.manejador());
  ASSERT_TRUE(s.registrar(atajo("F9")));
  ASSERT_TRUE(s.registrar(atajo("Super+Digit1")));
  xdotool("key F8 ctrl+F9 super+2");
  xdotool("key super+1");
  ASSERT_TRUE(g.esperar(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto r = g.copia();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].first, "Super+Digit1");
}

TEST_F(AtajosX11, DesregistrarSueltaLaTecla) {
  Grabadora g;
  shell::AtajosX11 s(g.manejador());
  ASSERT_TRUE(s.registrar(atajo("Alt+F10")));
  EXPECT_EQ(s.registrar(atajo("Alt+F10")).error().texto, "el atajo ya está registrado");
  EXPECT_TRUE(s.registrar(atajo("Alt+F10")).error().en_uso);
  ASSERT_TRUE(s.desregistrar(atajo("Alt+F10")));
  EXPECT_FALSE(s.registrado(atajo("Alt+F10")));
  EXPECT_EQ(s.desregistrar(atajo("Alt+F10")).error(), "el atajo no está registrado");
  xdotool("key alt+F10");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(g.copia().empty());
  // Free again: a second service (another program) can take it now.
  shell::AtajosX11 otro(nullptr);
  EXPECT_TRUE(otro.registrar(atajo("Alt+F10")));
}

TEST_F(AtajosX11, UnaTeclaQueTieneOtroProgramaEsTomada) {
  int pantalla = 0;
  xcb_connection_t* otro = xcb_connect(nullptr, &pantalla);
  ASSERT_FALSE(xcb_connection_has_error(otro));
  xcb_window_t raiz = xcb_setup_roots_iterator(xcb_get_setup(otro)).data->root;
  shell::AtajosX11 s(nullptr);
  // The other client holds Control+F11 without lock keys only; the variants we did grab must not
  // stay behind, or the key would stay taken after the other client lets go.
  auto f11 = [&] {
    auto* mapa = xcb_get_keyboard_mapping_reply(
        otro, xcb_get_keyboard_mapping(otro, xcb_get_setup(otro)->min_keycode,
                                       xcb_get_setup(otro)->max_keycode - xcb_get_setup(otro)->min_keycode + 1),
        nullptr);
    auto* ks = xcb_get_keyboard_mapping_keysyms(mapa);
    int n = xcb_get_keyboard_mapping_keysyms_length(mapa);
    std::uint8_t codigo = 0;
    for (int i = 0; i < n && !codigo; ++i)
      if (ks[i] == 0xffc8 /* F11 */) codigo = xcb_get_setup(otro)->min_keycode + i / mapa->keysyms_per_keycode;
    std::free(mapa);
    return codigo;
  }();
  ASSERT_NE(f11, 0);
  auto* e = xcb_request_check(otro, xcb_grab_key_checked(otro, 0, raiz, XCB_MOD_MASK_CONTROL, f11,
                                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  ASSERT_EQ(e, nullptr);

  auto r = s.registrar(atajo("Control+F11"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "otro programa ya usa la combinación Control+F11");
  EXPECT_TRUE(r.error().en_uso);
  EXPECT_FALSE(s.registrado(atajo("Control+F11")));

  // The other client lets go; the checked request returns once the server has done it (a bare
  // disconnect is handled whenever the server gets to it, maybe after our next grab).
  ASSERT_EQ(xcb_request_check(otro, xcb_ungrab_key_checked(otro, f11, raiz, XCB_MOD_MASK_CONTROL)), nullptr);
  xcb_disconnect(otro);
  EXPECT_TRUE(s.registrar(atajo("Control+F11")));
}

TEST(AtajosX11SinPantalla, RegistrarFallaConUnTexto) {
  {
    prueba::Entorno d("DISPLAY", std::nullopt);
    shell::AtajosX11 s(nullptr);
    EXPECT_FALSE(s.disponible());
    EXPECT_EQ(s.registrar(atajo("F7")).error().texto, "no hay pantalla X11 (DISPLAY no está definido)");
    EXPECT_FALSE(s.registrar(atajo("F7")).error().en_uso);
  }
  {
    shell::AtajosX11 s(nullptr, std::unexpected("los atajos globales necesitan una sesión X11"));
    EXPECT_EQ(s.registrar(atajo("F7")).error().texto, "los atajos globales necesitan una sesión X11");
    EXPECT_FALSE(s.registrado(atajo("F7")));
  }
}

// Xwayland: a Wayland session whose toolkit display is an X11 one grabs there.
TEST_F(AtajosX11, DecidePorLaPantallaDelToolkitNoPorLaSesion) {
  prueba::Entorno w("WAYLAND_DISPLAY", "wayland-no-existe");
  prueba::Entorno t("XDG_SESSION_TYPE", "wayland");
  GdkDisplay* d = gdk_display_open(std::getenv("DISPLAY"));
  ASSERT_NE(d, nullptr);
  auto pantalla = shell::pantalla_x11(d);
  ASSERT_TRUE(pantalla) << pantalla.error();
  EXPECT_EQ(*pantalla, std::getenv("DISPLAY"));
  shell::AtajosX11 s(nullptr, pantalla);
  EXPECT_TRUE(s.disponible());
  EXPECT_TRUE(s.registrar(atajo("Alt+F9")));
  EXPECT_TRUE(s.desregistrar(atajo("Alt+F9")));
  // Left open: closing it unloads the GL driver GDK probed the display with, and what that driver
  // kept is then reported as a leak whose stack ends in a library no longer mapped, so no
  // suppression can excuse it.
}
