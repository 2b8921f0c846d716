#include "shell/autoarranque.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/archivos.h"
#include "core/errores.h"
#include "core/identidad.h"

namespace tarvelan::shell::autoarranque {

namespace fs = std::filesystem;

namespace {

fs::path carpeta_config() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return xdg;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".config";
}

// Exec key quoting of the desktop entry format: the argument goes in double quotes with ", `, $
// and \ escaped, then every backslash is doubled again for the string-value level. A path with
// blanks or quotes then reaches the program as one argument, and no field code (%) expands.
std::string citar_exec(const std::string& arg) {
  std::string citado = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') citado += '\\';
    if (c == '%') citado += '%';
    citado += c;
  }
  citado += '"';
  std::string out;
  for (char c : citado) {
    if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// Newlines would end the key early and let a crafted path add keys of its own.
std::string una_linea(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

fs::path ruta_entrada() {
  return carpeta_config() / "autostart" / (std::string(identidad::kNombre) + ".desktop");
}

std::string programa() {
  if (const char* ai = std::getenv("APPIMAGE"); ai && *ai) return ai;
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("/proc/self/exe") : exe.string();
}

std::string contenido(const std::string& prog) {
  std::string s;
  s += "[Desktop Entry]\n";
  s += "Type=Application\n";
  s += "Version=1.0\n";
  s += "Name=" + std::string(identidad::kNombre) + "\n";
  s += "Comment=" + std::string(identidad::kDescripcion) + "\n";
  s += "Exec=" + una_linea(citar_exec(prog)) + " --minimizado\n";
  s += "StartupNotify=false\n";
  s += "Terminal=false\n";
  return s;
}

std::expected<void, std::string> activar() {
  auto ruta = ruta_entrada();
  std::error_code ec;
  fs::create_directories(ruta.parent_path(), ec);
  if (ec) return std::unexpected(core::texto_error(ec));
  return core::escribir_atomico(ruta, contenido(programa()));
}

std::expected<void, std::string> desactivar() {
  auto ruta = ruta_entrada();
  if (::unlink(ruta.c_str()) != 0 && errno != ENOENT) return std::unexpected(core::texto_errno(errno));
  return {};
}

bool activo() {
  std::error_code ec;
  return fs::is_regular_file(ruta_entrada(), ec);
}

}  // namespace tarvelan::shell::autoarranque
