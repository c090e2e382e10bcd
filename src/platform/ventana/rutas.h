#pragma once
// Path patterns and canonical paths for the file-system scopes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvalo::ventana {

// Matches a whole path against a pattern: "*" is any text within one component, "**" as a whole
// component is any number of components (none included), "?" one character, "\" escapes the next.
bool coincide_patron_ruta(std::string_view patron, std::string_view ruta);

// Matches a text (an address) against a pattern where "*" is any text at all.
bool coincide_patron_texto(std::string_view patron, std::string_view texto);

// The pattern that matches exactly this path (its special characters escaped).
std::string escapar_patron(std::string_view ruta);

// The absolute path with every symbolic link resolved (the final one too, even when its target
// does not exist yet) and "." and ".." removed, as the system itself would walk it. Nothing when
// the path is not absolute, holds a NUL, or has a loop of links.
std::optional<std::filesystem::path> ruta_canonica(std::string_view ruta);

}  // namespace corvalo::ventana
