#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/http.h"
namespace tarvelan::host { class Registro; }

namespace tarvelan::downloads {

// Per-job control flag: 0 running, 1 pause requested, 2 cancel requested.
using Bandera = std::atomic<std::uint8_t>;

struct Downloads {
  core::http::Cliente client;
  std::mutex m;
  std::map<std::string, std::shared_ptr<Bandera>> active;  // guarded by m
};

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::downloads
