#pragma once
// Meters shared between the MASTER chain and the meter commands. (Filled in with the chain.)
namespace corvalo {
struct MedidasCompartidas {};
}  // namespace corvalo
