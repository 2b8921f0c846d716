#pragma once

namespace tarvelan::host { class Registro; }

namespace tarvelan::review {

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::review
