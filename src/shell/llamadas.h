#pragma once
// Hands the page's "marco:rtc|…" commands to the call engine and its events back to the pages.
#include <string>

#include "core/json.h"
#include "host/app.h"
#include "host/comandos.h"
#include "shell/plataforma_gtk.h"

namespace tarvelan::shell {

// Only the window "main" holds calls; the overlay mirrors its state and never opens a link (it may
// only ask whether the engine exists). A received screen goes only to the window that asked for it.
void delegar_rtc(host::App& app, PlataformaGtk& plataforma, const std::shared_ptr<Vista>& vista,
                 const std::string& cmd, const core::Json& args, host::Llamada llamada);

}  // namespace tarvelan::shell
