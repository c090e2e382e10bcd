#pragma once
// Opening a file by its path only when it is a regular file. Every command and platform
// operation that reads or writes a file by a path it was given opens it here: a FIFO, a device
// (/dev/zero, a terminal), a socket or the process's own standard input is refused without
// blocking on it, since opening or reading one could wait for ever or never end.
#include <string>

#include <fcntl.h>
#include <sys/types.h>

#include "platform/resultado.h"

namespace corvalo {

// True when something (a file, a folder, anything else) exists at the path, links followed. A
// path with a NUL byte names nothing: the system would only ever see the part before the NUL.
bool existe_ruta(const std::string& ruta);

// Opens the path with the open flags given (O_RDONLY, or O_WRONLY | O_CREAT | O_TRUNC and a mode
// for a file that may not exist yet) when, links resolved, it is a regular file or, with O_CREAT,
// nothing yet. The open cannot block and what it opened is looked at again, in case the path was
// replaced in between. Answers the descriptor, which the caller closes, or the reason: the
// system's own text for what the system refuses ("No such file or directory"; "Is a directory"
// for a folder), else the kind of file that is not regular, or the NUL byte in the path.
Resultado<int> abrir_regular(const std::string& ruta, int banderas = O_RDONLY, mode_t modo = 0);

}  // namespace corvalo
