#pragma once

namespace tarvelan::host { class Registro; }

namespace tarvelan::panel {

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::panel
