#pragma once

// The data corrections as steps of the schema procedure: the keyed migrations and backfill
// gates that `run_all` reaches at its fixed points.

#include "schema/schema.hpp"

namespace corvanta_core::schema {

// Fills each data-correction step of `hooks` that is empty (the cross-link, label, sync-channel,
// sender-rule, full-text, model-fidelity and indexing steps) with the real correction; steps the
// caller supplied and `register_functions` are left as they are. A step's failure carries the
// storage error's display text.
void add_data_correction_hooks(RunAllHooks& hooks);

}  // namespace corvanta_core::schema
