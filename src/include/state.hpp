// Every record of state the library keeps between calls, in one list: where
// it lives, who writes it and on which thread. Nothing else in the library
// outlives a call; a routine's working values are its locals.
//
// Per-thread records (thread_local). Each thread that runs the report path
// (the driver's thread, a porkchop worker, a server or Python thread) has
// its own and behaves as if it were its own run.
//
//   record                 lives in                   written by
//   current orbit CURORB   include/orbit.hpp          ORBFIT/ORBFND, ORBIN/URBIN, ORBSAV
//   central body CENBOD    include/cenbod.hpp         CPLANN, ORBSAV
//   trace settings TRACE   diag/trace.hpp             the trace dialogue RDTRAC, BTRACE/FTRACE
//                                                     (the global flag), trace_quiet_thread
//   trace control          diag/trace.cpp             the trace facility (detail::t_trace_control)
//   quiet errors           diag/errout.cpp            QuietErrors (t_quiet)
//   calendar reference     time/calendar.cpp          CALREF; CALNDR (which entry converts)
//   ephemeris cache        bodies/ephemeris.cpp       the ephemeris operations (t_work, the last
//                                                     state and the Sun's gm; t_cache, recent states;
//                                                     both emptied when the ephemeris choice changes)
//   orbit-store slots      search/orbit_store.cpp     ORBSAV (t_slots, 21 slots)
//   optimiser state        search/optimiser.cpp       C3MIN, C3VINF (t_opt)
//   transfer pair          search/transfer.cpp        SPARC, read by SPCTYP (t_pair)
//   scan worker            grid/atlas_scan.cpp        the workers of atlas_scan, the one scan
//                                                     (t_atlas: the grid frames, the exact path's
//                                                     first type to try, a chunk's cells when the
//                                                     scan keeps none)
//   printout unit          orbits/orbit_print.cpp     ORBUNT (t_unit)
//   namelist registry      namelist/nltable.cpp       NLOPEN, NLVAR, NLDIM, NLCLOS (t_registry)
//   namelist reader        namelist/rdinput.cpp       RDOPEN and the character input (t_reader)
//   report capture         platform/console.cpp       ReportCapture (t_capture)
//
// Process-wide records, shared by every thread.
//
//   body tables            bodies/tables.cpp          the constants-file loader, once, inside
//                                                     PLCON, before any query (g_live); read-only
//                                                     afterwards; g_generation counts the writes
//   J2 switch              bodies/tables.cpp          SETJ2 and the constants file (g_j2_off,
//                                                     atomic)
//   constants file done    bodies/constants_file.cpp  PLCON, or apply_constants_file in its place
//                                                     (g_applied, g_once)
//   fixed frames           orbits/frames.cpp          CTRANS's first call, under a lock
//                                                     (g_frames); read-only afterwards
//   ephemeris choice       bodies/ephemeris_choice.cpp select_ephemeris, before any planet state
//                                                     (g_selection, g_current; the kernel mapped
//                                                     read-only; detail::g_ephemeris_source, atomic,
//                                                     read by every state); read-only afterwards; the
//                                                     J2000 equator basis, once at the first ERFA or
//                                                     kernel state (a function-local static)
//   console units          platform/console.cpp       connect_unit/close_unit under a lock (the
//                                                     unit files and the write errors of closed
//                                                     ones); main, before any work, sets the
//                                                     batch mode, report sink and command line
//                                                     (g_batch, g_sink, g_words); the first write
//                                                     error on standard output (g_stdout_error,
//                                                     atomic)
//   protected files        platform/output_file.cpp   protect_input, forget_protected_inputs and
//                                                     every OutputFile open and close, under a
//                                                     lock: the files no output may be;
//                                                     g_force_named, a switch for tests
//   termination clean-up   platform/process.cpp       remove_on_termination, keep_on_termination,
//                                                     set_stderr_line_open (g_slots, g_line_open,
//                                                     atomics the signal handler reads)
//
// Naming: t_name for a thread's record, g_name for the process's, kName for
// a constant. Exempt: CENBOD, CURORB and TRACE, the shared records that the
// report path's routines read and write by these names; and the public
// constants used across the tree (PI, TWOPI, HALFPI, DEGRAD,
// RADDEG, SECDAY, EXCLUDED of include/constants.hpp, the table dimensions
// NBODY, NPLANET, NSATELLITE, NAMELEN of bodies/tables.hpp, the namelist's
// RD codes, PORKCHOP_MAX_CELLS ...), which keep their upper-case names; new
// constants take kName (kJ2000).
#pragma once

namespace zelk::test_support {

// Which per-thread records reset_records puts back to their start-of-run
// values.
enum Records : unsigned {
    kTrace = 1,     // the trace settings and control (a trace file stays connected)
    kCalendar = 2,  // the calendar's reference instant
    kNamelist = 4,  // the namelist reader: the alternate input is closed
    kAll = 7,
};

// For tests and fuzz targets that run several scenarios on one thread: the
// calling thread's records named in `which` as at the start of a run. The
// one reset there is; a run itself never needs it. Defined in
// driver/test_support.cpp, the floor that sees every module.
void reset_records(unsigned which = kAll);

}  // namespace zelk::test_support
