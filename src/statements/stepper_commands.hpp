#pragma once
// The commands of the stepper: "@trace" (a reduction shown one step a line), "@step" (the
// same, a step at a time at the user's word, at a terminal) and "@strategy" (the strategy
// both reduce by). Their handlers are rows of the command table (statements/commands.hpp);
// the strategy lives here, the line and step bounds are those of "@limit".

#include "stepper/step.hpp"

namespace mivo {

// The strategy of "@trace" and "@step": normal order at the start.
extern Strategy trace_strategy;

}  // namespace mivo
