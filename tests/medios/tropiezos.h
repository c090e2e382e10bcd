#pragma once
// A slow drive for tests: reads of one chosen file stall now and then, as a USB drive or a
// network share does when it hiccups. Linked into a test program, it stands in for the system's
// read, pread and pread64 for the whole process (every other file reads as usual, through the
// next definition: the sanitizers' or the C library's).
//
//   prueba::tropezar_en(ruta, {{15, 200ms}});   // the 15th, 30th, ... read of that file waits 200 ms
//   ... play it ...
//   prueba::dejar_de_tropezar();
//
// The file is known by its device and inode, so every descriptor opened on it counts, on any
// thread. Link the object library `corvalo_prueba_tropiezos`.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corvalo::prueba {

struct Tropiezo {
  std::uint64_t cada = 0;              // every n-th read of the file (counting from 1)
  std::chrono::milliseconds demora{0};  // waits this long before it reads
};

// Starts stalling reads of `ruta` by `reglas` (a read matched by several rules waits their sum);
// the read count starts again at 0. False when the file cannot be looked at.
bool tropezar_en(const std::string& ruta, std::vector<Tropiezo> reglas);
// Every read goes straight through again.
void dejar_de_tropezar();
// Reads of the chosen file since tropezar_en, and how many of them stalled.
std::uint64_t lecturas_vistas();
std::uint64_t lecturas_demoradas();

}  // namespace corvalo::prueba
