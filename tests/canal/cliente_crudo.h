#pragma once
// A byte-exact HTTP client for the channel tests: what goes on the wire is exactly what the test
// wrote (split characters, repeated headers, odd targets), and the answer is read to the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace prueba_canal {

struct Contestacion {
  int estado = 0;  // 0: no answer
  std::vector<std::pair<std::string, std::string>> cabeceras;
  std::string cuerpo;
  std::string cabecera(const std::string& nombre) const {
    for (const auto& [k, v] : cabeceras)
      if (strcasecmp(k.c_str(), nombre.c_str()) == 0) return v;
    return "";
  }
};

// A loopback connection to the channel, or -1.
inline int conectar(std::uint16_t puerto) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  dir.sin_port = htons(puerto);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `crudo` and reads until the server closes (requests carry "Connection: close"). With
// `medio_cierre` the client ends its side once everything is sent.
inline Contestacion enviar(std::uint16_t puerto, const std::string& crudo, bool medio_cierre = false) {
  Contestacion c;
  int fd = conectar(puerto);
  if (fd < 0) return c;
  std::size_t hecho = 0;
  while (hecho < crudo.size()) {
    ssize_t n = ::send(fd, crudo.data() + hecho, crudo.size() - hecho, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before taking everything
    hecho += static_cast<std::size_t>(n);
  }
  if (medio_cierre) ::shutdown(fd, SHUT_WR);
  std::string todo;
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) == 0) {
      if (std::chrono::steady_clock::now() > limite) break;
      continue;
    }
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    todo.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Interim "100 Continue" answers come first.
  while (todo.starts_with("HTTP/1.1 100")) todo.erase(0, todo.find("\r\n\r\n") + 4);
  auto fin = todo.find("\r\n\r\n");
  if (fin == std::string::npos || todo.size() < 12) return c;
  c.estado = std::stoi(todo.substr(9, 3));
  std::string cabeza = todo.substr(0, fin);
  std::size_t pos = cabeza.find("\r\n");
  while (pos != std::string::npos) {
    auto sig = cabeza.find("\r\n", pos + 2);
    auto l = cabeza.substr(pos + 2, sig == std::string::npos ? std::string::npos : sig - pos - 2);
    auto dos = l.find(':');
    if (dos != std::string::npos) c.cabeceras.emplace_back(l.substr(0, dos), l.substr(l.find_first_not_of(' ', dos + 1)));
    pos = sig;
  }
  c.cuerpo = todo.substr(fin + 4);
  return c;
}

inline std::string peticion(const std::string& metodo, const std::string& destino, const std::string& cuerpo,
                            const std::vector<std::string>& cabeceras = {}) {
  std::string t = metodo + " " + destino + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& c : cabeceras) t += c + "\r\n";
  t += "Content-Length: " + std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo;
  return t;
}

inline std::string fragmentada(const std::string& destino, const std::string& cuerpo, std::size_t trozo,
                               const std::vector<std::string>& cabeceras = {}) {
  std::string t = "POST " + destino + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n";
  for (const auto& c : cabeceras) t += c + "\r\n";
  t += "\r\n";
  char hex[32];
  for (std::size_t i = 0; i < cuerpo.size(); i += trozo) {
    auto n = std::min(trozo, cuerpo.size() - i);
    std::snprintf(hex, sizeof hex, "%zx\r\n", n);
    t += hex + cuerpo.substr(i, n) + "\r\n";
  }
  return t + "0\r\n\r\n";
}

}  // namespace prueba_canal
