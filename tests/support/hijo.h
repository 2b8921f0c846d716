#pragma once
// Runs a piece of a test in a forked child (another user, private mounts...) and brings back the
// text it answers. The child only runs `f` and leaves; the parent's threads are not in it.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace tarvelan::prueba {

inline std::string en_hijo(const std::function<std::string()>& f) {
  int tubo[2];
  if (::pipe(tubo) != 0) return "<sin tubo>";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(tubo[0]);
    std::string out = f();
    (void)!::write(tubo[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(tubo[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = ::read(tubo[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(tubo[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return out;
}

}  // namespace tarvelan::prueba
