#pragma once
// Introspection of the simulated 2D engine. Jobs collect operations and run
// them at FY_TDE2_EndJob; surfaces are checked against the address map when
// queued and again when run.
namespace simkit {
int TdeOpenCount();
int TdeJobsOpen();
int TdeOperationsDone();  // resizes and copies carried out
}  // namespace simkit
