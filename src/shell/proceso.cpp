#include "shell/proceso.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

#include "core/errores.h"

namespace tarvelan::shell {

std::string programa_a_reiniciar() {
  if (const char* ai = std::getenv("APPIMAGE"); ai && *ai) return ai;
  return "/proc/self/exe";
}

std::vector<std::string> argumentos_actuales() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string todo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t inicio = 0;
  while (inicio < todo.size()) {
    auto fin = todo.find('\0', inicio);
    if (fin == std::string::npos) fin = todo.size();
    args.push_back(todo.substr(inicio, fin - inicio));
    inicio = fin + 1;
  }
  return args;
}

namespace {
// Descriptors left open would survive the exec: the old D-Bus connection would keep the
// single-instance name and the new start would take itself for a second instance. Marking them
// close-on-exec (rather than closing) keeps them usable if the exec fails.
void cerrar_al_exec() {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    int propio = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
      int fd = std::atoi(e->d_name);
      if (fd < 3 || fd == propio) continue;
      int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(d);
  }
}
}  // namespace

std::expected<void, std::string> reiniciar(const std::vector<std::string>& propias) {
  std::string programa = programa_a_reiniciar();
  auto args = argumentos_actuales();
  if (args.empty()) args.push_back(programa);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Built here rather than by unsetenv: other threads may still read the environment.
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    std::string_view linea(*e);
    auto igual = linea.find('=');
    if (std::ranges::find(propias, linea.substr(0, igual)) == propias.end()) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  cerrar_al_exec();
  ::execve(programa.c_str(), argv.data(), envp.data());
  return std::unexpected(core::texto_errno(errno));
}

}  // namespace tarvelan::shell
