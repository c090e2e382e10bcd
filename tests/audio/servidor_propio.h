#pragma once
// A private test server of a test's own (tests/audio/servidor_prueba.sh), for tests that suspend,
// kill or flood a server: the fixture's shared server is never disturbed. PULSE_SERVER of the
// test process points at it from construction on.
//
//   corvalo::prueba::ServidorPropio servidor;
//   ASSERT_TRUE(servidor.ok());
//   ... servidor.suspender(); ... servidor.reanudar();
#include <sys/types.h>

#include <string>

namespace corvalo::prueba {

class ServidorPropio {
 public:
  ServidorPropio();
  // Resumes it when suspended, then stops it.
  ~ServidorPropio();
  ServidorPropio(const ServidorPropio&) = delete;
  ServidorPropio& operator=(const ServidorPropio&) = delete;

  bool ok() const { return ok_ && pid_ > 0; }
  void suspender();  // SIGSTOP: it keeps its connections but answers nothing
  void reanudar();   // SIGCONT
  void matar();      // SIGKILL

 private:
  std::string dir_;
  bool ok_ = false;
  pid_t pid_ = -1;
};

}  // namespace corvalo::prueba
