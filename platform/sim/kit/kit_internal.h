#pragma once
// Between the kit's core and its system unit only.
namespace simkit {
void ResetSysVb();      // power-on state of SYS and VB (Reset)
void RunUnitResets();   // every unit's reset hook (Reset, FY_MPI_SYS_Exit)
}  // namespace simkit
