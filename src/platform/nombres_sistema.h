#pragma once
// File names and paths as text. The page, the bridge and the runner carry paths in JSON, whose
// texts are UTF-8, while a file name on this system is any bytes but "/" and NUL: a collection
// copied from an older system can hold Latin-1 names ("Canci\xF3n vieja.wav"). Such a name
// crosses as text in one reversible form, and turns back into its own bytes only where it meets
// the file system:
//
// - a byte 0x80 to 0xFF that is not part of a valid UTF-8 character becomes the character
//   U+EF00 + byte (U+EF80 to U+EFFF, in the private use area, which no character set maps to);
// - a valid character in that same range U+EF80 to U+EFFF is taken as its three bytes, each
//   marked so, so that no valid name can be mistaken for a marked one;
// - everything else, ASCII above all, is left as it is.
//
// Turning a text back maps each U+EF80 to U+EFFF to its byte and leaves the rest. It only ever
// yields bytes 0x80 to 0xFF, never "/", "." or NUL, so a text reaches exactly the path its own
// separators and components say, no other: a marked text cannot climb out of a folder or end a
// path early. The page shows the marks as the Latin-1 characters they stand for.
#include <string>
#include <string_view>

namespace corvalo {

// The bytes of a file name or path as text for the page: always valid UTF-8.
std::string texto_de_ruta(std::string_view bytes);

// The bytes that a text from the page names; the inverse of texto_de_ruta.
std::string ruta_de_texto(std::string_view texto);

}  // namespace corvalo
