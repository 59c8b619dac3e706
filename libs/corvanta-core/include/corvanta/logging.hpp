#pragma once

// The core's diagnostics: structured events that are dropped until the application installs the
// collector, once per process, when launching has finished.

namespace corvanta_core {

// Installs the collector: the level filter from the environment variable CORVANTA_LOG (the
// default "warn,corvanta_core=debug" when it is unset or does not parse), a standard-error sink
// and a system-log sink. The first call does the set-up (concurrent callers wait for it); every
// later call returns at once, so a changed variable takes effect only in a new process. Never
// fails.
void init_core_logging() noexcept;

}  // namespace corvanta_core
