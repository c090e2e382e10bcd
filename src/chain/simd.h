#pragma once
// Whether the chain's wide loops run eight lanes at a time (AVX) or four: chosen once from what
// the processor offers; either way every lane does the scalar arithmetic, so results are equal.
namespace corvalo {

bool usar_avx();
// Turns the eight-lane form off (or back on, where the processor has it): lets the tests check
// both forms on one machine.
void permitir_avx(bool si);

}  // namespace corvalo
