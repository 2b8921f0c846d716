#pragma once
// The main window paints the page's panel itself, under the web view: from its first frame the
// window shows the client's background instead of black (or the desktop) while the web process
// starts and the page loads. The page's own panel covers it exactly once drawn.
#include <cairo.h>
#include <gtk/gtk.h>

#include <filesystem>

namespace tarvelan::shell {

// The page's panel as web/src/styles draws it (`.frame` padding, `.app` radius, gradient and glow).
struct Panel {
  static constexpr double kMargen = 14, kRadio = 16;
  static constexpr double kAngulo = 160;  // CSS degrees: 0 points up, clockwise
  static constexpr unsigned kDesde = 0x0b1620, kHasta = 0x10212e;
  // `box-shadow: 0 0 <kHaloDifuso>px #<kHaloColor><kHaloAlfa>` and the inner hairline beside it.
  static constexpr double kHaloDifuso = 40;
  static constexpr unsigned kHaloColor = 0x29c5f6, kHaloAlfa = 0x59;
  static constexpr const char* kLinea = "inset 0 0 0 1px #78c8f029";
};

// Clears `ancho` x `alto` to transparent and draws the panel inside its margin.
void dibujar_panel(cairo_t* cr, double ancho, double alto);
// The page's glow, drawn over the margin only.
void dibujar_halo(cairo_t* cr, double ancho, double alto);
// Under the window's web view the panel; over it the glow too when `halo`.
void pintar_fondo_de_panel(GtkWidget* ventana, bool halo);

// Whether WebKit's GL compositing would run on a software rasterizer: no GPU render node under
// `dri` can be opened, or `libgl_always_software` (the variable of that name) asks for software.
// There, compositing every frame costs the CPU more than painting what changed.
bool gl_por_software(const std::filesystem::path& dri, const char* libgl_always_software);
// An environment switch in the GL stack's convention: set, not empty and not "0".
bool variable_activa(const char* valor);

}  // namespace tarvelan::shell
