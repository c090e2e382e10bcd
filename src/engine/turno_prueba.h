#pragma once
// The bound on output tests (tone tests and file tests together) that run at once. A running
// test holds a connection to the sound server while it plays, and two threads (its own and its
// stream's). The server gives all its clients together a fixed number of connections (64 on
// PulseAudio and, by default, on PipeWire's server), which the desktop's other programs share.
// A MASTER or CUE load needs, per slot, the output that is playing, a listing and the new output:
// so tests beyond the bound are refused before they connect, and a flood of them can never take
// the connections that a load needs.
#include <optional>
#include <string>

namespace corvalo {

inline constexpr int kPruebasSimultaneas = 8;

// One running test's place. It is given back when the value goes (moved-from values hold
// nothing). Any thread; never blocks.
class TurnoPrueba {
 public:
  // A place, or none when kPruebasSimultaneas tests run already.
  static std::optional<TurnoPrueba> tomar();
  // The reason of a refusal, for the command's failure text: "ya hay 8 pruebas en curso".
  static std::string texto_sin_turno();

  TurnoPrueba(TurnoPrueba&& otro) noexcept;
  TurnoPrueba& operator=(TurnoPrueba&&) = delete;
  TurnoPrueba(const TurnoPrueba&) = delete;
  TurnoPrueba& operator=(const TurnoPrueba&) = delete;
  ~TurnoPrueba();

 private:
  TurnoPrueba() = default;
  void soltar() noexcept;
  bool tomado_ = false;
};

}  // namespace corvalo
