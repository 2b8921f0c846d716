/*
 * Turns shortcut text into a modifier mask plus one canonical key name, and back into text.
 * parsear_atajo splits on '+', tries each part as a modifier word and otherwise passes it to
 * tecla_canonica, which returns nothing for an unknown key. Atajo::texto writes modifiers in a
 * fixed order, so different spellings of one combination compare equal and print alike.
 */
#include "host/atajos.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace tarvelan::host {

namespace {
std::string mayusculas(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Short and long spellings meet in one name: "1" and "digit1" give "Digit1", "k" and "KeyK" give
// "K".
std::optional<std::string> tecla_canonica(std::string_view t) {
  std::string u = mayusculas(t);
  if (u.size() == 1 && std::isalpha(static_cast<unsigned char>(u[0]))) return u;
  if (u.size() == 1 && std::isdigit(static_cast<unsigned char>(u[0]))) return "Digit" + u;
  if (u.starts_with("KEY") && u.size() == 4 && std::isalpha(static_cast<unsigned char>(u[3]))) return u.substr(3);
  if (u.starts_with("DIGIT") && u.size() == 6 && std::isdigit(static_cast<unsigned char>(u[5]))) return "Digit" + u.substr(5);
  if (u.size() >= 2 && u[0] == 'F') {
    std::string n = u.substr(1);
    // The two-digit limit keeps std::stoi in range, and going through the number drops a leading
    // zero: "F07" becomes "F7". "F0" and "F25" fall through to the table and end as unknown.
    if (std::ranges::all_of(n, [](unsigned char c) { return std::isdigit(c); }) && n.size() <= 2) {
      int v = std::stoi(n);
      if (v >= 1 && v <= 24) return std::string("F").append(std::to_string(v));
    }
  }
  static const std::array<std::pair<const char*, const char*>, 32> kNombres{{
      {"SPACE", "Space"},         {"ENTER", "Enter"},       {"RETURN", "Enter"},      {"TAB", "Tab"},
      {"ESCAPE", "Escape"},       {"ESC", "Escape"},        {"BACKSPACE", "Backspace"}, {"DELETE", "Delete"},
      {"INSERT", "Insert"},       {"HOME", "Home"},         {"END", "End"},           {"PAGEUP", "PageUp"},
      {"PAGEDOWN", "PageDown"},   {"UP", "ArrowUp"},        {"ARROWUP", "ArrowUp"},   {"DOWN", "ArrowDown"},
      {"ARROWDOWN", "ArrowDown"}, {"LEFT", "ArrowLeft"},    {"ARROWLEFT", "ArrowLeft"}, {"RIGHT", "ArrowRight"},
      {"ARROWRIGHT", "ArrowRight"}, {"PRINTSCREEN", "PrintScreen"}, {"PAUSE", "Pause"}, {"SCROLLLOCK", "ScrollLock"},
      {"MINUS", "Minus"},         {"EQUAL", "Equal"},       {"COMMA", "Comma"},       {"PERIOD", "Period"},
      {"SLASH", "Slash"},         {"BACKQUOTE", "Backquote"}, {"SEMICOLON", "Semicolon"}, {"QUOTE", "Quote"},
  }};
  for (const auto& [k, v] : kNombres)
    if (u == k) return std::string(v);
  return std::nullopt;
}
}  // namespace

std::expected<Atajo, std::string> parsear_atajo(std::string_view texto) {
  Atajo a;
  bool con_tecla = false;
  std::size_t inicio = 0;
  if (texto.empty()) return std::unexpected("atajo vacío");
  // The <= gives a trailing '+' its own empty part: for "Shift+", inicio reaches 6, the text's
  // size, and the empty part is refused. After a normal last part inicio is size + 1 and the loop
  // ends.
  while (inicio <= texto.size()) {
    auto fin = texto.find('+', inicio);
    if (fin == std::string_view::npos) fin = texto.size();
    std::string_view parte = texto.substr(inicio, fin - inicio);
    while (!parte.empty() && parte.front() == ' ') parte.remove_prefix(1);
    while (!parte.empty() && parte.back() == ' ') parte.remove_suffix(1);
    if (parte.empty()) return std::unexpected("atajo mal formado: \"" + std::string(texto) + "\"");
    std::string u = mayusculas(parte);
    std::uint32_t mod = 0;
    if (u == "SHIFT") mod = Atajo::Shift;
    else if (u == "CONTROL" || u == "CTRL" || u == "COMMANDORCONTROL" || u == "CMDORCTRL" || u == "CMDORCONTROL")
      mod = Atajo::Control;
    else if (u == "ALT" || u == "OPTION") mod = Atajo::Alt;
    else if (u == "SUPER" || u == "META" || u == "CMD" || u == "COMMAND") mod = Atajo::Super;
    // Modifiers may repeat, since OR sets the same bit again, but none may follow the key.
    if (mod != 0) {
      if (con_tecla) return std::unexpected("la tecla va al final del atajo: \"" + std::string(texto) + "\"");
      a.modificadores |= mod;
    } else {
      if (con_tecla) return std::unexpected("el atajo tiene más de una tecla: \"" + std::string(texto) + "\"");
      auto t = tecla_canonica(parte);
      if (!t) return std::unexpected("tecla desconocida: \"" + std::string(parte) + "\"");
      a.tecla = *t;
      con_tecla = true;
    }
    inicio = fin + 1;
  }
  // Reached by text made of modifiers alone, such as "Ctrl+Shift".
  if (!con_tecla) return std::unexpected("el atajo no tiene tecla: \"" + std::string(texto) + "\"");
  return a;
}

// Parsing "alt+ctrl+k" and printing it gives "Control+Alt+K", which parses back to an equal Atajo.
std::string Atajo::texto() const {
  std::string out;
  if (modificadores & Shift) out += "Shift+";
  if (modificadores & Control) out += "Control+";
  if (modificadores & Alt) out += "Alt+";
  if (modificadores & Super) out += "Super+";
  return out + tecla;
}

}  // namespace tarvelan::host
