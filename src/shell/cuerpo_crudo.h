#pragma once
// The raw body of a command sent over the page's scheme, read from WebKit's stream on the main
// loop without blocking it.
#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace tarvelan::shell {

// The largest raw body any command accepts (a chat attachment); reading stops one byte past it, so
// that the command sees the body is too large without the rest being held in memory.
inline constexpr std::size_t kCuerpoCrudoMax = 60u * 1024 * 1024;

// Reads `st` to its end, or to `limite` + 1 bytes, with asynchronous reads on the thread-default
// main context; `listo` gets the bytes, or the reason reading failed (a body cut short is never
// handed over as if whole). Takes its own reference to the stream.
void leer_cuerpo_crudo(GInputStream* st, std::size_t limite,
                       std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)> listo);

}  // namespace tarvelan::shell
