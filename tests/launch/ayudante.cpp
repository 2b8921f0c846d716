// A stand-in game for the launch tests. First argument:
//   volcar          writes what it sees (folder, arguments, environment, open descriptors, blocked
//                   and ignored signals) as JSON lines to $PRUEBA_SALIDA, then exits with $PRUEBA_CODIGO
//   dormir MS CODE  sleeps MS milliseconds, then exits with CODE
//   senal           ends itself with SIGTERM
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. The dump walks the list because getenv looks up
// one name and cannot enumerate them.
extern char** environ;

static std::string escapar(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      o += b;
      continue;
    }
    o += c;
  }
  return "\"" + o + "\"";
}

static std::string linea_status(const char* clave) {
  std::ifstream f("/proc/self/status");
  std::string l;
  // A key matches only at the start of a line; the value is returned without its leading tab, and
  // an absent key gives an empty string.
  while (std::getline(f, l))
    if (l.rfind(clave, 0) == 0) {
      auto v = l.substr(std::strlen(clave));
      v.erase(0, v.find_first_not_of(" \t"));
      return v;
    }
  return "";
}

int main(int argc, char** argv) {
  std::string modo = argc > 1 ? argv[1] : "";
  if (modo == "dormir" && argc > 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[2])));
    return std::atoi(argv[3]);
  }
  if (modo == "senal") {
    ::raise(SIGTERM);
    // Reached when SIGTERM is blocked or ignored: the helper then exits normally with 0, which a
    // test can tell from death by signal.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return 0;
  }
  if (modo != "volcar") return 99;

  std::vector<std::string> fds;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      // The descriptor opendir holds for this listing is the helper's own, not inherited. The
      // output file is opened after the listing, so it does not appear either.
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == ::dirfd(d)) continue;
      fds.push_back(e->d_name);
    }
    ::closedir(d);
  }
  char cwd[4096] = {};
  if (!::getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  const char* salida = std::getenv("PRUEBA_SALIDA");
  // 98 means no output file was named; 99 above means an unknown mode, or dormir without both of
  // its values.
  if (!salida) return 98;
  std::ofstream o(salida);
  o << "{\"cwd\":" << escapar(cwd) << ",\"args\":[";
  for (int i = 2; i < argc; ++i) o << (i > 2 ? "," : "") << escapar(argv[i]);
  o << "],\"fds\":[";
  for (std::size_t i = 0; i < fds.size(); ++i) o << (i ? "," : "") << escapar(fds[i]);
  o << "],\"bloqueadas\":" << escapar(linea_status("SigBlk:")) << ",\"ignoradas\":" << escapar(linea_status("SigIgn:"))
    << ",\"env\":{";
  bool primero = true;
  for (char** e = environ; *e; ++e) {
    std::string s(*e);
    auto i = s.find('=');
    o << (primero ? "" : ",") << escapar(s.substr(0, i)) << ":" << escapar(s.substr(i + 1));
    primero = false;
  }
  o << "}}";
  o.close();
  const char* codigo = std::getenv("PRUEBA_CODIGO");
  return codigo ? std::atoi(codigo) : 0;
}
