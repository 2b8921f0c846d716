#pragma once
// Relaunching the program in place.
#include <expected>
#include <string>
#include <vector>

namespace tarvelan::shell {

// What a relaunch starts: $APPIMAGE when the program runs from one (the updater may just have
// replaced it), else the running executable.
std::string programa_a_reiniciar();
// The running process's own arguments, program name first.
std::vector<std::string> argumentos_actuales();

// Replaces the process image with a fresh start of the program and the same arguments. Call it
// after the application's clean-up; it returns only when the exec failed, with the system's text.
// `propias` are variables the program set for itself at start: the fresh start gets the user's
// environment without them, or it would take them for the user's and hand them on to games.
std::expected<void, std::string> reiniciar(const std::vector<std::string>& propias = {});

}  // namespace tarvelan::shell
