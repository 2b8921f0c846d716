#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>

#include "host_prueba.h"
#include "pantalla_prueba.h"
#include "shell/dialogos.h"

using namespace tarvelan;
namespace fs = std::filesystem;

namespace {

// Plays the user: once the file chooser is on screen, `accion` looks at it and answers it.
class Usuario {
 public:
  explicit Usuario(std::function<void(GtkFileChooser*, GtkDialog*)> accion) : accion_(std::move(accion)) {
    id_ = g_timeout_add(50, &Usuario::mirar, this);
  }
  ~Usuario() {
    if (id_) g_source_remove(id_);
  }
  bool actuo() const { return actuo_; }

 private:
  static gboolean mirar(gpointer p) {
    auto* self = static_cast<Usuario*>(p);
    GList* ventanas = gtk_window_list_toplevels();
    for (GList* l = ventanas; l; l = l->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) {
        // Give the chooser a few rounds to load its folder before answering.
        if (++self->vistas_ < 4) break;
        self->actuo_ = true;
        self->id_ = 0;
        self->accion_(GTK_FILE_CHOOSER(l->data), GTK_DIALOG(l->data));
        g_list_free(ventanas);
        return G_SOURCE_REMOVE;
      }
    }
    g_list_free(ventanas);
    return G_SOURCE_CONTINUE;
  }
  std::function<void(GtkFileChooser*, GtkDialog*)> accion_;
  guint id_ = 0;
  int vistas_ = 0;
  bool actuo_ = false;
};

class Dialogos : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!prueba::PantallaPropia::iniciar() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "sin pantalla X";
    // GTK's own chooser, not a portal that the test bus does not have.
    g_setenv("GTK_USE_PORTAL", "0", TRUE);
  }
  prueba::CarpetaTemporal tmp;
};

}  // namespace

TEST_F(Dialogos, GuardarProponeNombreCarpetaYFiltro) {
  fs::create_directories(tmp / "Imágenes");
  std::string nombre, carpeta, filtro;
  Usuario u([&](GtkFileChooser* fc, GtkDialog* d) {
    if (gchar* n = gtk_file_chooser_get_current_name(fc)) nombre = n, g_free(n);
    if (gchar* c = gtk_file_chooser_get_current_folder(fc)) carpeta = c, g_free(c);
    if (GtkFileFilter* f = gtk_file_chooser_get_filter(fc)) filtro = gtk_file_filter_get_name(f);
    gtk_file_chooser_set_current_name(fc, "elegida.PNG");
    gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
  });
  auto r = shell::dialogo_guardar(nullptr, "captura.png", (tmp / "Imágenes").string(),
                                  shell::FiltroDialogo{"PNG", {"png"}});
  ASSERT_TRUE(u.actuo());
  EXPECT_EQ(nombre, "captura.png");
  EXPECT_EQ(carpeta, (tmp / "Imágenes").string());
  EXPECT_EQ(filtro, "PNG");
  EXPECT_EQ(r, (tmp / "Imágenes" / "elegida.PNG").string());
}

TEST_F(Dialogos, CancelarNoDevuelveNada) {
  Usuario u([](GtkFileChooser*, GtkDialog* d) { gtk_dialog_response(d, GTK_RESPONSE_CANCEL); });
  EXPECT_EQ(shell::dialogo_guardar(nullptr, "imagen.png"), std::nullopt);
  EXPECT_TRUE(u.actuo());
  Usuario u2([](GtkFileChooser*, GtkDialog* d) { gtk_dialog_response(d, GTK_RESPONSE_DELETE_EVENT); });
  EXPECT_EQ(shell::dialogo_abrir(nullptr, true, "Elegí una carpeta"), std::nullopt);
  EXPECT_TRUE(u2.actuo());
}

TEST_F(Dialogos, AbrirCarpetaConTitulo) {
  static std::string destino;
  destino = (tmp / "Biblioteca de juegos").string();
  fs::create_directories(destino);
  std::string titulo;
  GtkFileChooserAction accion{};
  Usuario u([&](GtkFileChooser* fc, GtkDialog* d) {
    titulo = gtk_window_get_title(GTK_WINDOW(d));
    accion = gtk_file_chooser_get_action(fc);
    // Entering the folder and accepting with nothing selected picks it. The chooser moves to a
    // folder only once it has read it, which on a busy machine takes any time: answer when the
    // chooser says it is there, not after a fixed pause.
    gtk_file_chooser_set_current_folder(fc, destino.c_str());
    g_timeout_add(50, [](gpointer p) -> gboolean {
      auto* d = GTK_DIALOG(p);
      gchar* actual = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d));
      bool llego = actual && destino == actual;
      g_free(actual);
      if (!llego) return G_SOURCE_CONTINUE;
      gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
      return G_SOURCE_REMOVE;
    }, d);
  });
  auto r = shell::dialogo_abrir(nullptr, true, "Elegí la carpeta de juegos");
  EXPECT_EQ(titulo, "Elegí la carpeta de juegos");
  EXPECT_EQ(accion, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_EQ(r, destino);
}
