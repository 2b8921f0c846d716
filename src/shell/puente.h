#pragma once
// The script the shell injects at document start into the windows that have the bridge: it defines
// window.__TARVELAN__ (invoke, listen, emit, canal, etiqueta).
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvelan::shell {

// Name of the script message handler.
inline constexpr const char* kManejador = "tarvelan";
// Request path prefix of raw-body calls on the embedded origin.
inline constexpr std::string_view kRutaIpc = "/__ipc/";

// `token` is the per-process secret every call carries; frames of other origins cannot read it.
std::string guion_puente(std::string_view token, std::string_view etiqueta);

// Request path prefix of byte answers waiting for the page (the key follows).
inline constexpr std::string_view kRutaRespuesta = "/__respuesta/";

// JavaScript that hands one event to the page's listeners; the payload travels as a JSON text.
std::string guion_evento(std::string_view evento, std::string_view json_compacto);
// JavaScript that settles the page's call `id`: with `json` ({"v":…}, or {"c":key} for bytes waiting
// at kRutaRespuesta) when `ok`, else rejected with `json`, a JSON string. `json` travels as a text.
std::string guion_respuesta(std::uint64_t id, bool ok, std::string_view json);
// JavaScript that tells the page whether its window is shown, sent on every change; the page's
// listeners of the event "marco:ventana|visible" hear it too.
std::string guion_visible(bool visible);
// JavaScript that hands one channel message (base64) to the page.
std::string guion_canal(std::uint64_t id, std::string_view base64);

}  // namespace tarvelan::shell
