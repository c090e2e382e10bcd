#pragma once
// The tests' bounded wait: what a test needs (a state, a count, a sound) is looked for again and
// again until it holds or the bound has passed, never slept for and hoped.
#include <chrono>
#include <functional>
#include <thread>

namespace corvalo::prueba {

// Waits until `condicion` holds, looking every 10 ms; false when it still does not at `plazo`.
inline bool esperar_que(const std::function<bool()>& condicion, std::chrono::milliseconds plazo) {
  const auto limite = std::chrono::steady_clock::now() + plazo;
  while (!condicion()) {
    if (std::chrono::steady_clock::now() >= limite) return condicion();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Seconds from `t` until now, on the clock the waits look at.
inline double segundos_desde(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace corvalo::prueba
