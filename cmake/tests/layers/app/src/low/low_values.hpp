/*
 * Holds the step that high() adds without calling low().
 */
#pragma once

constexpr int kLowStep = 1;
