#pragma once
// Opening paths and addresses with the desktop's default handlers (GIO), and showing an item in
// the file manager. Safe from any thread: nothing here touches GTK.
#include <string>
#include <string_view>

#include "host/plataforma.h"

namespace tarvelan::shell {

// The page's opener scope: "https://*", and a mail to the support address alone with at most a
// subject and a body.
bool url_permitida(std::string_view url);

class AbridorEscritorio final : public host::Abridor {
 public:
  std::expected<void, std::string> abrir_ruta(const std::string& ruta) override;
  // org.freedesktop.FileManager1.ShowItems; without a file manager service, opens the parent.
  std::expected<void, std::string> revelar(const std::string& ruta) override;
  std::expected<std::string, std::string> canonica(const std::string& ruta) override;
  // Only https: addresses and mails with at most a subject and a body; anything else is refused
  // without starting a program.
  std::expected<void, std::string> abrir_url(const std::string& url) override;
};

}  // namespace tarvelan::shell
