#pragma once

namespace tarvelan::host { class Registro; }

namespace tarvelan::extract {

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::extract
