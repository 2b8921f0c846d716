// Apart from the rest of the shell: Xlib's macros (None, Bool, Status) stay out of it.
#include "shell/plataforma_gtk.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <string>

namespace tarvelan::shell {

bool hay_bandeja_xembed() {
  GdkDisplay* pantalla = gdk_display_get_default();
  if (!pantalla || !GDK_IS_X11_DISPLAY(pantalla)) return false;
  Display* x = gdk_x11_display_get_xdisplay(pantalla);
  const std::string nombre =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(pantalla)));
  return XGetSelectionOwner(x, XInternAtom(x, nombre.c_str(), False)) != None;
}

}  // namespace tarvelan::shell
