#pragma once
#include <span>

#include "lib/tabla_comandos.h"
#include "platform/solicitud.h"

namespace corvalo {

// Matches the request's name against the command table. True when it is one of the table's
// commands, in which case the request has been answered (result, the command's message or an
// argument refusal). False when no command has that name; the request is then unanswered.
bool despachar_comando(Solicitud& solicitud, std::span<const FilaComando> tabla = tabla_comandos());

}  // namespace corvalo
