/*
 * Builds native GTK file choosers for opening and saving, then hands them to one shared function
 * that runs them and releases them. The chosen path comes back as a string; cancelling, or a
 * choice without a local path, gives nothing.
 */
#include "shell/dialogos.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <system_error>

namespace tarvelan::shell {

namespace {

// Takes over the caller's reference to the dialog. The path is copied before the dialog is
// destroyed, and GTK's string is freed here.
std::optional<std::string> ejecutar(GtkFileChooserNative* d) {
  std::optional<std::string> elegido;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
      elegido = f;
      g_free(f);
    }
  }
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(d));
  g_object_unref(d);
  return elegido;
}

}  // namespace

std::optional<std::string> dialogo_abrir(GtkWindow* padre, bool directorio, const std::string& titulo) {
  auto* d = gtk_file_chooser_native_new(
      titulo.empty() ? nullptr : titulo.c_str(), padre,
      directorio ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(d), TRUE);
  return ejecutar(d);
}

std::optional<std::string> dialogo_guardar(GtkWindow* padre, const std::string& nombre_sugerido,
                                           const std::optional<std::string>& carpeta,
                                           const std::optional<FiltroDialogo>& filtro) {
  auto* d = gtk_file_chooser_native_new(nullptr, padre, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
  auto* fc = GTK_FILE_CHOOSER(d);
  gtk_file_chooser_set_local_only(fc, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  std::error_code ec;
  // With `ec`, a missing or unreadable folder counts as false instead of throwing, and the chooser
  // keeps its default folder.
  if (carpeta && std::filesystem::is_directory(*carpeta, ec)) gtk_file_chooser_set_current_folder(fc, carpeta->c_str());
  if (!nombre_sugerido.empty()) gtk_file_chooser_set_current_name(fc, nombre_sugerido.c_str());
  if (filtro) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filtro->nombre.c_str());
    for (const auto& ext : filtro->extensiones) {
      // Extensions match whatever the letter case of the name.
      std::string patron = "*.";
      // Each ASCII letter becomes a two-letter class and other characters stay as they are: "mp3"
      // gives "*.[mM][pP]3".
      for (char c : ext) {
        if (g_ascii_isalpha(c)) {
          patron += '[';
          patron += g_ascii_tolower(c);
          patron += g_ascii_toupper(c);
          patron += ']';
        } else {
          patron += c;
        }
      }
      gtk_file_filter_add_pattern(f, patron.c_str());
    }
    // The chooser takes ownership of the new filter, so it is not released here.
    gtk_file_chooser_add_filter(fc, f);
  }
  return ejecutar(d);
}

}  // namespace tarvelan::shell
