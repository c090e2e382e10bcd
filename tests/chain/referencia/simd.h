// Frozen copy of the MASTER chain's code as it stood before its speed work, in its own namespace:
// the bit-exactness test compares the chain against it. Not to be changed.
#pragma once
// Whether the chain's wide loops run eight lanes at a time (AVX) or four: chosen once from what
// the processor offers; either way every lane does the scalar arithmetic, so results are equal.
namespace corvalo::referencia {

bool usar_avx();
// Turns the eight-lane form off (or back on, where the processor has it): lets the tests check
// both forms on one machine.
void permitir_avx(bool si);

}  // namespace corvalo::referencia
