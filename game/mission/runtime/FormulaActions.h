// The action opcodes of mission formulas and their queries of the player
// control: messages, tasks, cameras, animations, timers, autopilot
// commands, particles, sounds, the next episode or mission.
#pragma once

#include <string>

class JFormula;

// The sound file of a message key, below the sound folder: "messages\"
// and the key, ".wav". What "send-message" plays when it exists.
std::string messageSoundFile(const std::string& key);

// Carries out one action or player-control query node.
void runFormulaAction(JFormula& node);
// Registers runFormulaAction as the formula action handler.
void registerFormulaActions();
