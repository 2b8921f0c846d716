#include "servidor_fallas.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarvelan::fallas {

namespace {

// `send` may take only part of the buffer, so this loops until all is out. MSG_NOSIGNAL turns a
// write to a closed peer into an error return instead of a SIGPIPE.
bool enviar(int fd, const char* d, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, d, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    d += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}
bool enviar(int fd, const std::string& s) { return enviar(fd, s.data(), s.size()); }

std::string razon(int e) {
  switch (e) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Whatever";
  }
}

std::string minusculas(std::string s) {
  // Goes through unsigned char because `tolower` is undefined for negative values other than EOF.
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

Servidor::Servidor(std::uint16_t puerto) {
  escucha_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int uno = 1;
  ::setsockopt(escucha_, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(puerto);
  if (::bind(escucha_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(escucha_, 64) != 0)
    throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
  socklen_t l = sizeof a;
  ::getsockname(escucha_, reinterpret_cast<sockaddr*>(&a), &l);
  // With port 0 the kernel picks one, so the real number is read back from the bound socket.
  puerto_ = ntohs(a.sin_port);
  // Started last: the thread needs a listening socket from its first step.
  aceptador_ = std::thread([this] { aceptar(); });
}

Servidor::~Servidor() {
  parar_ = true;
  ::shutdown(escucha_, SHUT_RDWR);
  // The shutdown above wakes the blocked `accept4`. Joining here, before the lists are touched,
  // means no further connection or thread can be added to them.
  aceptador_.join();
  ::close(escucha_);
  std::vector<std::thread> hilos;
  {
    std::lock_guard l(m_);
    for (int fd : abiertas_) ::shutdown(fd, SHUT_RDWR);
    // The threads are moved out and joined after the lock is released, since each one takes `m_`
    // to remove its descriptor before it ends.
    hilos.swap(hilos_);
  }
  for (auto& t : hilos) t.join();
}

std::string Servidor::url(const std::string& ruta) const {
  return "http://127.0.0.1:" + std::to_string(puerto_) + ruta;
}

void Servidor::poner(const std::string& ruta, std::string contenido) {
  std::lock_guard l(m_);
  // Replaces the pointer, not the string behind it, so an answer already sending the old content
  // keeps it alive until it finishes.
  contenidos_[ruta] = std::make_shared<const std::string>(std::move(contenido));
}
void Servidor::servir_carpeta(const std::filesystem::path& carpeta) {
  std::lock_guard l(m_);
  carpeta_ = carpeta;
}
void Servidor::guion(const std::string& ruta, std::vector<Falla> fallas) {
  std::lock_guard l(m_);
  auto& g = guiones_[ruta];
  // Adds behind faults still waiting from earlier calls.
  for (auto& f : fallas) g.push_back(f);
}
std::vector<Pedido> Servidor::registro() {
  std::lock_guard l(m_);
  return registro_;
}
std::size_t Servidor::pedidos(const std::string& ruta) {
  std::lock_guard l(m_);
  return static_cast<std::size_t>(std::ranges::count_if(registro_, [&](const Pedido& p) { return p.ruta == ruta; }));
}
void Servidor::olvidar() {
  std::lock_guard l(m_);
  registro_.clear();
  // The new peak starts at the number of answers in progress, not at zero, as those still count as
  // simultaneous.
  maximo_ = activos_.load();
  servidos_ = 0;
  ++generacion_;
}
std::uint64_t Servidor::bytes_servidos() {
  std::lock_guard l(m_);
  return servidos_;
}

void Servidor::aceptar() {
  for (;;) {
    int fd = ::accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (parar_) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    int uno = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    std::lock_guard l(m_);
    abiertas_.push_back(fd);
    hilos_.emplace_back([this, fd] { atender(fd); });
  }
}

void Servidor::atender(int fd) {
  std::string buf;
  char trozo[8192];
  bool seguir = true;
  while (seguir && !parar_) {
    std::size_t fin;
    while ((fin = buf.find("\r\n\r\n")) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      // Waits in 50 ms slices so that an idle connection notices `parar_`.
      int r = ::poll(&p, 1, 50);
      if (parar_) goto cerrar;
      if (r <= 0) continue;
      ssize_t n = ::recv(fd, trozo, sizeof trozo, 0);
      if (n <= 0) goto cerrar;
      buf.append(trozo, static_cast<std::size_t>(n));
    }
    {
      std::string cabeza = buf.substr(0, fin);
      // Bytes past the blank line stay in `buf`: they belong to the next request, which may have
      // arrived in the same read.
      buf.erase(0, fin + 4);
      auto primera = cabeza.substr(0, cabeza.find("\r\n"));
      auto a = primera.find(' '), b = primera.rfind(' ');
      // Needs two separate spaces. "GET /a HTTP/1.1" gives a = 3 and b = 6, so the path is the 2
      // characters from index 4.
      if (a == std::string::npos || b <= a) break;
      std::string metodo = primera.substr(0, a), ruta = primera.substr(a + 1, b - a - 1);
      std::optional<std::string> rango;
      std::size_t pos = cabeza.find("\r\n");
      // `pos` sits on the line break before each header. The last header has none after it, so
      // `sig` becomes npos and ends the loop.
      while (pos != std::string::npos) {
        auto sig = cabeza.find("\r\n", pos + 2);
        auto linea = cabeza.substr(pos + 2, sig == std::string::npos ? std::string::npos : sig - pos - 2);
        if (auto dp = linea.find(':'); dp != std::string::npos) {
          auto nombre = minusculas(linea.substr(0, dp));
          auto valor = linea.substr(dp + 1);
          while (!valor.empty() && valor.front() == ' ') valor.erase(0, 1);
          if (nombre == "range") rango = valor;
          if (nombre == "connection" && minusculas(valor) == "close") seguir = false;
        }
        pos = sig;
      }
      int ahora = ++activos_;
      // Raises the peak without a lock: a failed exchange reloads `m`, and the loop stops once
      // another thread has stored a value at least as high.
      for (int m = maximo_.load(); ahora > m && !maximo_.compare_exchange_weak(m, ahora);) {
      }
      bool ok = responder(fd, metodo, ruta, rango, seguir);
      --activos_;
      if (!ok) break;
    }
  }
cerrar:
  {
    // Removed from the list before it is closed, so the destructor can't shut down a descriptor
    // number the system has since reused.
    std::lock_guard l(m_);
    std::erase(abiertas_, fd);
  }
  ::close(fd);
}

bool Servidor::responder(int fd, const std::string& metodo, const std::string& ruta,
                         const std::optional<std::string>& rango, bool& seguir) {
  std::shared_ptr<const std::string> memoria;
  int archivo = -1;
  std::uint64_t tam = 0;
  std::optional<Falla> falla;
  std::uint64_t generacion = 0;
  {
    std::lock_guard l(m_);
    generacion = generacion_;
    // The path's own queue goes first; "*" is used only when that one is missing or empty. The
    // fault is spent here, even if the request then ends in a 405 or 404.
    for (const char* clave : {ruta.c_str(), "*"}) {
      auto g = guiones_.find(clave);
      if (g != guiones_.end() && !g->second.empty()) {
        falla = g->second.front();
        g->second.pop_front();
        break;
      }
    }
    if (auto it = contenidos_.find(ruta); it != contenidos_.end()) {
      memoria = it->second;
      tam = memoria->size();
    } else if (carpeta_) {
      // The leading slash is dropped because joining an absolute path with `/` would discard the
      // folder.
      auto p = *carpeta_ / ruta.substr(1);
      archivo = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st{};
      if (archivo >= 0 && ::fstat(archivo, &st) == 0) tam = static_cast<std::uint64_t>(st.st_size);
    }
  }
  // Takes `m_`, which isn't recursive, so it can be called only after the block above has released
  // it.
  auto anotar = [&](int estado) {
    std::lock_guard l(m_);
    registro_.push_back({ruta, rango, estado});
  };
  auto cerrar_archivo = [&] {
    if (archivo >= 0) ::close(archivo);
  };
  auto corto = [&](int estado) {
    anotar(estado);
    cerrar_archivo();
    std::string cuerpo = razon(estado);
    return enviar(fd, "HTTP/1.1 " + std::to_string(estado) + " " + razon(estado) +
                          "\r\nContent-Length: " + std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo);
  };

  if (metodo != "GET") return corto(405);
  // Scripted statuses and redirects come before the 404 check, so they also work for paths with no
  // content.
  if (falla && falla->tipo == Falla::Tipo::Estado) return corto(falla->estado);
  if (falla && falla->tipo == Falla::Tipo::Redirigir) {
    anotar(falla->estado);
    cerrar_archivo();
    std::string cuerpo = "Moved";
    return enviar(fd, "HTTP/1.1 " + std::to_string(falla->estado) + " " + razon(falla->estado) + "\r\nLocation: " +
                          falla->destino + "\r\nContent-Length: " + std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo);
  }
  if (!memoria && archivo < 0) return corto(404);

  std::uint64_t desde = 0;
  bool parcial = false;
  const bool ignora_rango = falla && (falla->tipo == Falla::Tipo::SinRango || falla->tipo == Falla::Tipo::SinLargo ||
                                     falla->tipo == Falla::Tipo::SinContentRange ||
                                     falla->tipo == Falla::Tipo::LargoDeMas);
  if (rango && rango->starts_with("bytes=") && !ignora_rango) {
    // Parsing stops at the dash: "bytes=100-" on 1000 bytes gives `desde` 100 and, below, `largo`
    // 900.
    desde = std::strtoull(rango->c_str() + 6, nullptr, 10);
    parcial = true;
  }
  if (parcial && (desde >= tam || (falla && falla->tipo == Falla::Tipo::TotalMalo))) {
    anotar(416);
    cerrar_archivo();
    std::uint64_t dicho = (falla && falla->tipo == Falla::Tipo::TotalMalo) ? tam + 7 : tam;
    return enviar(fd, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(dicho) +
                          "\r\nContent-Length: 0\r\n\r\n");
  }
  std::uint64_t largo = tam - desde;
  std::string cab;
  // `?:` binds looser than `||`, so the whole expression before it is the condition.
  int estado = parcial || (falla && falla->tipo == Falla::Tipo::SinContentRange) ? 206 : 200;
  cab = "HTTP/1.1 " + std::to_string(estado) + " " + razon(estado) + "\r\n";
  if (parcial) {
    // Only the header shifts: for offset 100 of 1000 it says "101-999/1000", while the body still
    // starts at byte 100.
    std::uint64_t dicho = desde + ((falla && falla->tipo == Falla::Tipo::RangoMalo) ? 1 : 0);
    cab += "Content-Range: bytes " + std::to_string(dicho) + "-" + std::to_string(tam - 1) + "/" +
           std::to_string(tam) + "\r\n";
  }
  bool sin_largo = falla && falla->tipo == Falla::Tipo::SinLargo;
  if (sin_largo) {
    cab += "Connection: close\r\n";
    seguir = false;
  } else if (falla && falla->tipo == Falla::Tipo::LargoDeMas) {
    cab += "Content-Length: " + std::to_string(largo + falla->bytes) + "\r\n";
  } else {
    cab += "Content-Length: " + std::to_string(largo) + "\r\n";
  }
  cab += "\r\n";
  // Logged before the body goes out, so cut or stalled answers appear in the log too.
  anotar(estado);
  if (!enviar(fd, cab)) {
    cerrar_archivo();
    return false;
  }

  // How much of the body goes out before the fault acts.
  std::uint64_t hasta = largo;
  // A `bytes` beyond the body is capped: `Cortar` then sends everything and still closes.
  if (falla && (falla->tipo == Falla::Tipo::Cortar || falla->tipo == Falla::Tipo::Colgar ||
                falla->tipo == Falla::Tipo::Pausa))
    hasta = std::min(largo, falla->bytes);
  // Sends `n` bytes from `desde_rel`, counted from the start of this body rather than of the file.
  // The rate is read once per call, so a later `limitar` doesn't affect a call under way.
  auto mandar = [&](std::uint64_t desde_rel, std::uint64_t n) -> bool {
    std::uint64_t enviado = 0;
    const std::uint64_t bps = limite_.load();
    auto t0 = std::chrono::steady_clock::now();
    while (enviado < n) {
      if (parar_) return false;
      std::uint64_t pieza = std::min<std::uint64_t>(n - enviado, bps ? 16384 : (1u << 20));
      std::uint64_t off = desde + desde_rel + enviado;
      if (memoria) {
        if (!enviar(fd, memoria->data() + off, pieza)) return false;
      } else {
        off_t o = static_cast<off_t>(off);
        ssize_t w = ::sendfile(fd, archivo, &o, pieza);
        if (w <= 0) return false;
        // `sendfile` may send less than asked, so the real amount is what counts. Zero is treated
        // as failure above, as a file that shrank would otherwise loop forever.
        pieza = static_cast<std::uint64_t>(w);
      }
      enviado += pieza;
      {
        std::lock_guard l(m_);
        // After `olvidar` the generations differ, and the rest of this body goes uncounted.
        if (generacion == generacion_) servidos_ += pieza;
      }
      if (bps) {
        // The deadline is measured from `t0`, so late wake-ups don't add up. At 65536 bytes per
        // second, 32768 bytes sent are due at 0.5 s.
        auto debe = t0 + std::chrono::microseconds(enviado * 1000000 / bps);
        std::this_thread::sleep_until(debe);
      }
    }
    return true;
  };
  bool ok = mandar(0, hasta);
  if (ok && falla) {
    switch (falla->tipo) {
      case Falla::Tipo::Cortar:
        ok = false;
        break;
      case Falla::Tipo::Colgar:
        for (;;) {
          pollfd p{fd, POLLIN, 0};
          if (parar_ || ::poll(&p, 1, 50) > 0) break;  // the client closed or sent something
        }
        ok = false;
        break;
      case Falla::Tipo::Pausa: {
        auto fin = std::chrono::steady_clock::now() + falla->espera;
        while (!parar_ && std::chrono::steady_clock::now() < fin) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A second call takes a fresh `t0`, so a rate limit doesn't make up for the time paused.
        ok = mandar(hasta, largo - hasta);
        break;
      }
      default:
        break;
    }
  }
  cerrar_archivo();
  // The client still expects the extra bytes announced; on an open connection it would take the
  // next answer for the rest of this body.
  if (falla && falla->tipo == Falla::Tipo::LargoDeMas) return false;
  return ok && !sin_largo;
}

}  // namespace tarvelan::fallas
