#pragma once
// Hands the page's "marco:rtc|…" commands to the call engine and its events back to the pages.
#include <string>

#include "core/json.h"
#include "host/app.h"
#include "host/comandos.h"

namespace tarvelan::shell {

// Only the window "main" holds calls; the overlay mirrors its state and never opens a link (it may
// only ask whether the engine exists).
void delegar_rtc(host::App& app, const std::string& etiqueta, const std::string& cmd, const core::Json& args,
                 host::Llamada llamada);

}  // namespace tarvelan::shell
