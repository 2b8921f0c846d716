#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"
namespace tarvelan::host { class Registro; }

namespace tarvelan::launch {

// Identifiers of the games started or attached and still running.
struct Running {
  std::mutex m;
  std::set<std::string> juegos;  // guarded by m
};
// Running game id -> its folder (the executable's when started, the install folder when attached).
struct CarpetasJuegos {
  std::mutex m;
  std::map<std::string, std::string> carpetas;  // guarded by m
};

// Payload of "game-exited", sent by the launch waiter and by the channel's follower.
struct Exited {
  static constexpr const char* kNombre = "Exited";
  std::string gameId;
  std::optional<std::int32_t> code;  // null: ended by a signal, wait failed, or attached game
  std::uint64_t seconds = 0;
  static constexpr auto campos() {
    return std::tuple{core::campo("gameId", &Exited::gameId), core::campo("code", &Exited::code),
                      core::campo("seconds", &Exited::seconds)};
  }
};

// Checks one start argument: 1 to 200 characters, each a letter or digit of any script or one of
// the twelve allowed signs. The error is the user's sentence.
std::optional<std::string> error_de_argumento(std::string_view argumento);

// How a started game's exit waiter is started: a detached thread, or the system's error code.
// Tests put in one that fails, to see the launch undone; null puts the real one back.
using ArranqueDeVigia = std::expected<void, int> (*)(std::function<void()>);
void usar_arranque_de_vigia(ArranqueDeVigia f);

// A variable the program sets at start for its own libraries, not the user's: games started later do
// not inherit it. Called before any thread starts.
void fuera_de_los_juegos(std::string nombre);
// Those variables' names.
const std::vector<std::string>& propias_del_programa();

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::launch
