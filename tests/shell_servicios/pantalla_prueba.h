#pragma once
// A private X server for one test program: key grabs and synthetic key presses of parallel test
// programs never meet. Tests skip when the run has no display at all.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace tarvelan::prueba {

class PantallaPropia {
 public:
  // Starts Xvfb on a free display and points DISPLAY at it; nullopt without Xvfb or DISPLAY.
  static std::optional<std::string> iniciar() {
    static PantallaPropia p;
    if (!p.display_) return std::nullopt;
    return p.display_;
  }

 private:
  PantallaPropia() {
    const char* previa = std::getenv("DISPLAY");
    if (!previa || !*previa) return;
    int tubo[2];
    if (::pipe(tubo) != 0) return;
    std::string fd = std::to_string(tubo[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addclose(&acciones, tubo[0]);
    posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
    int r = posix_spawnp(&pid_, "Xvfb", &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    ::close(tubo[1]);
    if (r != 0) {
      ::close(tubo[0]);
      pid_ = -1;
      return;
    }
    std::string numero;
    char c;
    while (::read(tubo[0], &c, 1) == 1 && c != '\n') numero += c;
    ::close(tubo[0]);
    if (numero.empty()) return;
    display_ = ":" + numero;
    ::setenv("DISPLAY", display_->c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }
  ~PantallaPropia() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid_ = -1;
  std::optional<std::string> display_;
};

}  // namespace tarvelan::prueba
