#include "canal/servidor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <map>

#include "core/errores.h"
#include "core/http.h"
#include "host/tareas.h"

namespace tarvelan::canal {

namespace {

using Reloj = std::chrono::steady_clock;

bool iguales_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

bool es_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 32 || c >= 127) return false;
    if (std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

std::string_view recortar_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated header value lists `opcion`.
bool lista_contiene(std::string_view valor, std::string_view opcion) {
  while (!valor.empty()) {
    auto coma = valor.find(',');
    if (iguales_ascii(recortar_ows(valor.substr(0, coma)), opcion)) return true;
    if (coma == std::string_view::npos) break;
    valor.remove_prefix(coma + 1);
  }
  return false;
}

}  // namespace

// One client connection: its socket and the bytes received but not yet consumed.
class Conexion {
 public:
  explicit Conexion(int fd) : fd(fd) {}
  ~Conexion() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
  std::string buf;
  Reloj::time_point limite;
  Reloj::time_point inactiva_desde;

  // Receives more bytes before the deadline; false on end of stream, error or time-out.
  bool llenar(std::string* motivo = nullptr) {
    for (;;) {
      auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
      if (resta <= 0) {
        if (motivo) *motivo = "tiempo agotado";
        return false;
      }
      pollfd p{fd, POLLIN, 0};
      int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(resta, 1000)));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (motivo) *motivo = core::texto_errno(errno);
        return false;
      }
      if (n == 0) continue;
      char tmp[16384];
      ssize_t r = ::recv(fd, tmp, sizeof tmp, 0);
      if (r < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        if (motivo) *motivo = core::texto_errno(errno);
        return false;
      }
      if (r == 0) {
        if (motivo) *motivo = "conexión cerrada";
        return false;
      }
      buf.append(tmp, static_cast<std::size_t>(r));
      return true;
    }
  }
  // A line ending in CRLF (without it), at most `maximo` bytes.
  std::expected<std::string, std::string> linea(std::size_t maximo) {
    std::size_t desde = 0;
    for (;;) {
      auto fin = buf.find("\r\n", desde);
      if (fin != std::string::npos) {
        std::string l = buf.substr(0, fin);
        buf.erase(0, fin + 2);
        return l;
      }
      if (buf.size() > maximo) return std::unexpected("línea demasiado larga");
      desde = buf.empty() ? 0 : buf.size() - 1;
      std::string motivo;
      if (!llenar(&motivo)) return std::unexpected(motivo);
    }
  }
  std::expected<std::string, std::string> bytes(std::size_t n) {
    while (buf.size() < n) {
      std::string motivo;
      if (!llenar(&motivo)) return std::unexpected(motivo);
    }
    std::string out = buf.substr(0, n);
    buf.erase(0, n);
    return out;
  }
  bool enviar(std::string_view datos) {
    while (!datos.empty()) {
      ssize_t n = ::send(fd, datos.data(), datos.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
          if (resta <= 0) return false;
          pollfd p{fd, POLLOUT, 0};
          ::poll(&p, 1, static_cast<int>(std::min<long long>(resta, 1000)));
          continue;
        }
        return false;
      }
      datos.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

const std::string* Peticion::cabecera(std::string_view nombre) const {
  for (const auto& [k, v] : cabeceras)
    if (iguales_ascii(k, nombre)) return &v;
  return nullptr;
}

std::expected<std::string, std::string> Peticion::leer_cuerpo(std::size_t maximo) {
  std::string out;
  if (terminado_) return out;
  if (roto_) return std::unexpected("cuerpo ilegible");
  if (continuar_ && !continuado_) {
    continuado_ = true;
    if (!con_->enviar("HTTP/1.1 100 Continue\r\n\r\n")) {
      roto_ = true;
      return std::unexpected("conexión cerrada");
    }
  }
  auto fallar = [&](std::string motivo) -> std::expected<std::string, std::string> {
    roto_ = true;
    return std::unexpected(std::move(motivo));
  };
  if (!fragmentado_) {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(restante_, maximo));
    auto r = con_->bytes(n);
    if (!r) return fallar(r.error());
    restante_ -= n;
    terminado_ = restante_ == 0;
    return std::move(*r);
  }
  while (out.size() < maximo && !terminado_) {
    if (en_trozo_ == 0) {
      auto l = con_->linea(1024);
      if (!l) return fallar(l.error());
      std::string_view s = *l;
      s = s.substr(0, s.find(';'));
      s = recortar_ows(s);
      std::uint64_t tam = 0;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), tam, 16);
      if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return fallar("trozo inválido");
      if (tam == 0) {
        // Trailers up to the empty line.
        for (;;) {
          auto t = con_->linea(8192);
          if (!t) return fallar(t.error());
          if (t->empty()) break;
        }
        terminado_ = true;
        break;
      }
      en_trozo_ = tam;
    }
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(en_trozo_, maximo - out.size()));
    auto r = con_->bytes(n);
    if (!r) return fallar(r.error());
    out += *r;
    en_trozo_ -= n;
    if (en_trozo_ == 0) {
      auto fin = con_->bytes(2);
      if (!fin) return fallar(fin.error());
      if (*fin != "\r\n") return fallar("trozo inválido");
    }
  }
  return out;
}

std::expected<std::shared_ptr<Servidor>, std::string> Servidor::abrir(OpcionesServidor opciones) {
  std::shared_ptr<Servidor> s(new Servidor());
  s->op_ = opciones;
  s->escucha_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s->escucha_ < 0) return std::unexpected(core::texto_errno(errno));
  int uno = 1;
  ::setsockopt(s->escucha_, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  dir.sin_port = 0;
  if (::bind(s->escucha_, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || ::listen(s->escucha_, 1024) != 0)
    return std::unexpected(core::texto_errno(errno));
  socklen_t largo = sizeof dir;
  if (::getsockname(s->escucha_, reinterpret_cast<sockaddr*>(&dir), &largo) != 0)
    return std::unexpected(core::texto_errno(errno));
  s->puerto_ = ntohs(dir.sin_port);
  s->epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  s->aviso_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s->epoll_ < 0 || s->aviso_ < 0) return std::unexpected(core::texto_errno(errno));
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = s->escucha_;
  ::epoll_ctl(s->epoll_, EPOLL_CTL_ADD, s->escucha_, &ev);
  ev.data.fd = s->aviso_;
  ::epoll_ctl(s->epoll_, EPOLL_CTL_ADD, s->aviso_, &ev);
  return s;
}

Servidor::~Servidor() {
  detener();
  if (escucha_ >= 0) ::close(escucha_);
  if (epoll_ >= 0) ::close(epoll_);
  if (aviso_ >= 0) ::close(aviso_);
}

void Servidor::servir(Manejador manejador) {
  manejador_ = std::move(manejador);
  pool_ = std::make_unique<host::Pool>("canal", op_.hilos);
  sondeo_ = std::thread([this] { sondear(); });
}

void Servidor::detener() {
  if (parar_.exchange(true)) return;
  std::uint64_t uno = 1;
  if (aviso_ >= 0) (void)!::write(aviso_, &uno, sizeof uno);
  if (sondeo_.joinable()) sondeo_.join();
  pool_.reset();  // waits for the workers
  std::lock_guard l(m_devueltas_);
  devueltas_.clear();
}

void Servidor::sondear() {
  std::map<int, std::unique_ptr<Conexion>> inactivas;
  auto lanzar = [&](std::unique_ptr<Conexion> c) {
    Conexion* crudo = c.release();
    pool_->lanzar([this, crudo] { atender(std::unique_ptr<Conexion>(crudo)); });
  };
  while (!parar_) {
    epoll_event evs[64];
    int n = ::epoll_wait(epoll_, evs, 64, 250);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      int fd = evs[i].data.fd;
      if (fd == escucha_) {
        for (;;) {
          int c = ::accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (c < 0) {
            // Out of descriptors the listening socket stays readable: back off instead of spinning.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
            break;
          }
          if (abiertas_.load() >= op_.conexiones) {
            ::close(c);
            continue;
          }
          int uno = 1;
          ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
          ++abiertas_;
          lanzar(std::make_unique<Conexion>(c));
        }
      } else if (fd == aviso_) {
        std::uint64_t v;
        (void)!::read(aviso_, &v, sizeof v);
        std::vector<std::unique_ptr<Conexion>> nuevas;
        {
          std::lock_guard l(m_devueltas_);
          nuevas.swap(devueltas_);
        }
        for (auto& c : nuevas) {
          epoll_event ev{};
          ev.events = EPOLLIN | EPOLLRDHUP;
          ev.data.fd = c->fd;
          c->inactiva_desde = Reloj::now();
          if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &ev) == 0) {
            int f = c->fd;
            inactivas[f] = std::move(c);
          } else {
            --abiertas_;
          }
        }
      } else if (auto it = inactivas.find(fd); it != inactivas.end()) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        auto c = std::move(it->second);
        inactivas.erase(it);
        lanzar(std::move(c));
      }
    }
    auto ahora = Reloj::now();
    for (auto it = inactivas.begin(); it != inactivas.end();) {
      if (ahora - it->second->inactiva_desde >= op_.inactiva) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
        it = inactivas.erase(it);
        --abiertas_;
      } else {
        ++it;
      }
    }
  }
  abiertas_ -= inactivas.size();
  inactivas.clear();
}

void Servidor::devolver(std::unique_ptr<Conexion> con) {
  {
    std::lock_guard l(m_devueltas_);
    devueltas_.push_back(std::move(con));
  }
  std::uint64_t uno = 1;
  (void)!::write(aviso_, &uno, sizeof uno);
}

void Servidor::cerrar(std::unique_ptr<Conexion> con, bool suave) {
  if (suave) {
    // Closing with unread request bytes makes the kernel reset the connection, which can destroy
    // the answer before the client reads it: stop sending, then drain briefly.
    ::shutdown(con->fd, SHUT_WR);
    con->limite = Reloj::now() + std::chrono::seconds(1);
    std::size_t leidos = 0;
    while (leidos < (1u << 20)) {
      con->buf.clear();
      if (!con->llenar()) break;
      leidos += con->buf.size();
    }
  }
  con.reset();
  --abiertas_;
}

void Servidor::atender(std::unique_ptr<Conexion> con) {
  auto vivos = ++activos_;
  for (auto p = pico_.load(); vivos > p && !pico_.compare_exchange_weak(p, vivos);) {
  }
  struct Salida {
    std::atomic<std::size_t>& a;
    ~Salida() { --a; }
  } salida{activos_};

  auto responder = [&](const Respuesta& r, bool seguir) {
    std::string razon(core::http::razon_estandar(r.estado));
    if (razon.starts_with("<")) razon.clear();
    std::string t = "HTTP/1.1 " + std::to_string(r.estado) + " " + razon + "\r\n";
    for (const auto& [k, v] : r.cabeceras) t += k + ": " + v + "\r\n";
    bool sin_cuerpo = r.estado == 204 || r.estado == 304 || (r.estado >= 100 && r.estado < 200);
    if (!sin_cuerpo) t += "Content-Length: " + std::to_string(r.cuerpo.size()) + "\r\n";
    t += seguir ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!sin_cuerpo) t += r.cuerpo;
    con->limite = Reloj::now() + op_.lectura;
    return con->enviar(t);
  };
  auto rechazar = [&](std::uint16_t estado) {
    responder(Respuesta{estado, {{"Content-Type", "text/plain"}}, {}}, false);
    cerrar(std::move(con), true);
  };

  while (!parar_) {
    con->limite = Reloj::now() + op_.lectura;
    // Head: request line and headers up to the empty line.
    std::size_t fin;
    while ((fin = con->buf.find("\r\n\r\n")) == std::string::npos) {
      if (con->buf.size() > op_.cabecera_max) return rechazar(431);
      bool habia = !con->buf.empty();
      if (!con->llenar()) {
        if (habia) return rechazar(400);
        return cerrar(std::move(con), false);
      }
    }
    if (fin > op_.cabecera_max) return rechazar(431);
    std::string cabeza = con->buf.substr(0, fin);
    con->buf.erase(0, fin + 4);

    Peticion pet;
    pet.con_ = con.get();
    std::string_view resto = cabeza;
    auto primera = resto.substr(0, resto.find("\r\n"));
    resto.remove_prefix(std::min(resto.size(), primera.size() + 2));
    auto e1 = primera.find(' ');
    auto e2 = primera.rfind(' ');
    if (e1 == std::string_view::npos || e2 == e1) return rechazar(400);
    pet.metodo = std::string(primera.substr(0, e1));
    pet.destino = std::string(primera.substr(e1 + 1, e2 - e1 - 1));
    auto version = primera.substr(e2 + 1);
    if (!es_token(pet.metodo) || pet.destino.empty() || pet.destino.find(' ') != std::string::npos)
      return rechazar(400);
    if (version == "HTTP/1.1") pet.http11_ = true;
    else if (version == "HTTP/1.0") pet.http11_ = false;
    else return rechazar(505);
    while (!resto.empty()) {
      auto l = resto.substr(0, resto.find("\r\n"));
      resto.remove_prefix(std::min(resto.size(), l.size() + 2));
      auto dos = l.find(':');
      if (dos == std::string_view::npos || !es_token(l.substr(0, dos))) return rechazar(400);
      pet.cabeceras.emplace_back(std::string(l.substr(0, dos)), std::string(recortar_ows(l.substr(dos + 1))));
    }

    // Body framing.
    const std::string* te = pet.cabecera("Transfer-Encoding");
    bool con_cuerpo = false;
    if (te) {
      auto v = recortar_ows(*te);
      auto ultima = recortar_ows(v.substr(v.rfind(',') == std::string_view::npos ? 0 : v.rfind(',') + 1));
      if (!iguales_ascii(ultima, "chunked")) return rechazar(501);
      pet.fragmentado_ = true;
      con_cuerpo = true;
    } else {
      std::optional<std::uint64_t> largo;
      for (const auto& [k, v] : pet.cabeceras) {
        if (!iguales_ascii(k, "Content-Length")) continue;
        std::uint64_t n = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (v.empty() || ec != std::errc() || p != v.data() + v.size() || (largo && *largo != n))
          return rechazar(400);
        largo = n;
      }
      pet.restante_ = largo.value_or(0);
      con_cuerpo = pet.restante_ > 0;
    }
    pet.terminado_ = !con_cuerpo;
    if (const std::string* ex = pet.cabecera("Expect"); ex && pet.http11_ && iguales_ascii(recortar_ows(*ex), "100-continue"))
      pet.continuar_ = true;
    const std::string* conexion = pet.cabecera("Connection");
    bool quiere_seguir = pet.http11_ ? !(conexion && lista_contiene(*conexion, "close"))
                                     : (conexion && lista_contiene(*conexion, "keep-alive"));

    Respuesta r = manejador_(pet);
    bool seguir = quiere_seguir && pet.terminado_ && !pet.roto_ && !parar_;
    if (!responder(r, seguir)) return cerrar(std::move(con), false);
    if (!seguir) return cerrar(std::move(con), !pet.terminado_ && !pet.roto_);
    if (con->buf.empty()) return devolver(std::move(con));
    // A pipelined request is already here: serve it on this worker.
  }
  cerrar(std::move(con), false);
}

}  // namespace tarvelan::canal
