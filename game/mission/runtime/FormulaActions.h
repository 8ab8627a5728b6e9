// The action opcodes of mission formulas and their queries of the player
// control: messages, tasks, cameras, animations, timers, autopilot
// commands, particles, sounds, the next episode or mission.
#pragma once

class JFormula;

// Carries out one action or player-control query node.
void runFormulaAction(JFormula& node);
// Registers runFormulaAction as the formula action handler.
void registerFormulaActions();
