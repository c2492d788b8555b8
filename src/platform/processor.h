#pragma once

// Processor identification and placement of the calling thread.
namespace GAME::Platform
{

// Executes the processor identification instruction for a leaf (sub-leaf 0) and stores the
// registers A, B, C, D in that order. A leaf the processor does not offer, or a processor
// without the instruction, gives four zeros.
void CpuId(unsigned leaf, unsigned out[4]);

// Logical processors online, at least 1.
int LogicalProcessorCount();

// Restricts the calling thread, and only it, to the first processor it may run on.
// Failure is ignored: the thread then keeps running where it could before.
void PinCurrentThreadToFirstProcessor();

} // namespace GAME::Platform
