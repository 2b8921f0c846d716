#pragma once
#include <string>

namespace tarvelan::host { class Registro; }

namespace tarvelan::lib {

// Computer name for a paired phone: COMPUTERNAME, HOSTNAME, then /etc/hostname; trimmed, control
// characters dropped, at most 60 characters.
std::string nombre_equipo(const char* ruta_hostname = "/etc/hostname");
bool linux_es_appimage();
bool actualizar_solo();

void registrar_hechos(host::Registro& r);

}  // namespace tarvelan::lib
