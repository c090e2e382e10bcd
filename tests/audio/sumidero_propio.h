#pragma once
// A null sink of a test's own on the test server, so that tests that play and record can run at
// the same time without hearing each other. Loaded on construction (ready to play at once when
// it answers), unloaded on destruction.
//
//   corvalo::prueba::SumideroPropio s("float32le", 48000, 2);
//   ASSERT_TRUE(s.ok());
//   ... list devices, find "pulse:" + s.nombre(), record s.nombre() ...
#include <cstdint>
#include <string>

namespace corvalo::prueba {

class SumideroPropio {
 public:
  SumideroPropio(const std::string& formato = "s16le", std::uint32_t frecuencia = 44100,
                 std::uint16_t canales = 2);
  ~SumideroPropio();
  SumideroPropio(const SumideroPropio&) = delete;
  SumideroPropio& operator=(const SumideroPropio&) = delete;

  bool ok() const { return modulo_ >= 0; }
  const std::string& nombre() const { return nombre_; }
  std::string id() const { return "pulse:" + nombre_; }
  // Unloads it now (a device that goes away while something plays on it).
  void quitar();

 private:
  std::string nombre_;
  long modulo_ = -1;
  int oyente_ = -1;  // process id of the listener on its monitor
};

// Streams that the server plays on the sink named `sumidero` (its sink inputs); -1 when there
// is no such sink.
int flujos_en_sumidero(const std::string& sumidero);

}  // namespace corvalo::prueba
