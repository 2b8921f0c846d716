#pragma once
// File dialogs of the desktop (GtkFileChooserNative: the portal's dialog when one is in use, else
// GTK's own). Main thread only; each call runs the dialog modally and answers the chosen path, or
// nothing when the user cancelled.
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace tarvelan::shell {

struct FiltroDialogo {
  std::string nombre;                  // "PNG"
  std::vector<std::string> extensiones;  // without the dot: "png"
};

std::optional<std::string> dialogo_abrir(GtkWindow* padre, bool directorio, const std::string& titulo);

// `carpeta`: start folder (ignored unless it is an existing folder); `filtro`: at most one.
std::optional<std::string> dialogo_guardar(GtkWindow* padre, const std::string& nombre_sugerido,
                                           const std::optional<std::string>& carpeta = std::nullopt,
                                           const std::optional<FiltroDialogo>& filtro = std::nullopt);

}  // namespace tarvelan::shell
