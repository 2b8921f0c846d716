/*
 * Turns autostart on and off inside a temporary configuration folder and checks the desktop entry
 * it writes. One test compares the entry's text and the on/off state; the other has GIO read the
 * entry and launch it, then compares the arguments the started script wrote down.
 */
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "host_prueba.h"
#include "shell/autoarranque.h"
#include "core/archivos.h"

using namespace tarvelan;
namespace aa = shell::autoarranque;

TEST(Autoarranque, EntradaConMinimizado) {
  prueba::CarpetaTemporal tmp;
  prueba::Entorno xdg("XDG_CONFIG_HOME", (tmp / "cfg").string());
  prueba::Entorno ai("APPIMAGE", std::nullopt);
  EXPECT_FALSE(aa::activo());
  ASSERT_TRUE(aa::activar());
  EXPECT_TRUE(aa::activo());
  EXPECT_EQ(aa::ruta_entrada(), tmp / "cfg" / "autostart" / "Tarvelan Games.desktop");
  auto texto = core::leer_archivo(aa::ruta_entrada());
  ASSERT_TRUE(texto);
  EXPECT_NE(texto->find("Exec=\"" + aa::programa() + "\" --minimizado\n"), std::string::npos) << *texto;
  ASSERT_TRUE(aa::desactivar());
  EXPECT_FALSE(aa::activo());
  // Switching off when there is no entry left counts as success.
  EXPECT_TRUE(aa::desactivar());
}

// The entry is read and started the way the desktop does it: a program path with blanks, quotes,
// "$" and "`" must arrive as one argument, followed by exactly "--minimizado".
TEST(Autoarranque, ElEscritorioLaArrancaConUnSoloArgumento) {
  prueba::CarpetaTemporal tmp;
  prueba::Entorno xdg("XDG_CONFIG_HOME", (tmp / "cfg").string());
  auto carpeta = tmp / "dir con blanco";
  std::filesystem::create_directories(carpeta);
  auto programa = carpeta / "Tarvelan \"q\" $HOME `x`.AppImage";
  auto salida = tmp / "args.txt";
  // Prints "$0" first, so the program path is checked along with its arguments.
  ASSERT_TRUE(core::escribir_atomico(programa, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                                   salida.string() + "'\n"));
  std::filesystem::permissions(programa, std::filesystem::perms::owner_all);
  prueba::Entorno ai("APPIMAGE", programa.string());
  ASSERT_TRUE(aa::activar());

  GError* e = nullptr;
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(aa::ruta_entrada().c_str());
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &e)) << (e ? e->message : "");
  g_object_unref(info);
  std::string leido;
  // The launch does not wait for the program, so the output is polled every 50 ms for up to 100
  // rounds, about five seconds; if nothing arrives, `leido` stays empty and the comparison fails.
  for (int i = 0; i < 100 && leido.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (auto t = core::leer_archivo(salida)) leido = *t;
  }
  EXPECT_EQ(leido, programa.string() + "\n--minimizado\n");
}
