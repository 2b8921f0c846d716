#pragma once
// The main window paints the page's panel itself, under the web view: from its first frame the
// window shows the client's background instead of black (or the desktop) while the web process
// starts and the page loads. The page's own panel covers it exactly once drawn.
#include <cairo.h>
#include <gtk/gtk.h>

namespace tarvelan::shell {

// The page's panel as web/src/styles draws it (`.frame` padding, `.app` radius and gradient).
struct Panel {
  static constexpr double kMargen = 14, kRadio = 16;
  static constexpr double kAngulo = 160;  // CSS degrees: 0 points up, clockwise
  static constexpr unsigned kDesde = 0x0b1620, kHasta = 0x10212e;
};

// Clears `ancho` x `alto` to transparent and draws the panel inside its margin.
void dibujar_panel(cairo_t* cr, double ancho, double alto);
void pintar_fondo_de_panel(GtkWidget* ventana);

}  // namespace tarvelan::shell
