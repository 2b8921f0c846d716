#pragma once
// Global keyboard shortcuts: accelerator text such as "Shift+F7" or "CommandOrControl+Alt+K".
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tarvelan::host {

struct Atajo {
  enum Mod : std::uint32_t { Shift = 1, Control = 2, Alt = 4, Super = 8 };
  std::uint32_t modificadores = 0;
  std::string tecla;  // canonical key name: "F7", "A", "Digit1", "Space", ...
  bool operator==(const Atajo&) const = default;
  std::string texto() const;  // canonical text, modifiers first
};

// Parses accelerator text; the error text names what was wrong.
std::expected<Atajo, std::string> parsear_atajo(std::string_view texto);

enum class EstadoTecla { Presionada, Soltada };

// Why a registration failed: `en_uso` when the combination is held already (another program's grab
// or one of ours); otherwise `texto` says what stops it (no X11 display, a key this keyboard lacks).
struct FallaAtajo {
  bool en_uso = false;
  std::string texto;
};

class ServicioAtajos {
 public:
  virtual ~ServicioAtajos() = default;
  // Registration happens on the main thread; callers on other threads wait for the answer.
  virtual std::expected<void, FallaAtajo> registrar(const Atajo& a) = 0;
  virtual std::expected<void, std::string> desregistrar(const Atajo& a) = 0;
  virtual bool registrado(const Atajo& a) = 0;
};

}  // namespace tarvelan::host
