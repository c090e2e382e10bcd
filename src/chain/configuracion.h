#pragma once
// Equaliser and processor settings. (Filled in with the chain.)
namespace corvalo {
struct ConfigEq {};
struct ConfigDsp {};
}  // namespace corvalo
