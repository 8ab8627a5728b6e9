// JSubClock: the game clock of a flight, a node the flight manager places
// first in its tree. Each update turns the frame's real time into game time
// at the speed factor and ticks the clients a whole number of fixed steps:
// the base step at speeds up to 1, proportionally longer steps above. Game
// time left over after the last whole step is carried to the next frame;
// at most one second is ticked per frame, the rest is dropped. While the
// clock stands still nothing is ticked, and starting it again does not
// count the time it stood.
//
// Clients are ticked by group, 0 to 3, and within a group in the order
// they joined. A client that leaves during a tick is not called again; one
// that joins during a tick is called from the next step on.
#pragma once

#include "engine/core/scene/Node.h"
#include "game/mission/clock/GameClock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The base step in milliseconds that each new game clock takes: 40 at
// program start, set to 10 by the application at start-up. A step below 1
// is refused with std::invalid_argument.
int getClockBaseStep();
void setClockBaseStep(int ms);

class JSubClock : public Brak::JNode, public IGameClock {
public:
    using IClientSC = IClockClient;
    static constexpr int kGroups = 4;
    // The most game time one update ticks.
    static constexpr int kMaxAccumulatedMs = 1000;

    // Stopped, speed 1, based on the engine clock now.
    JSubClock();
    ~JSubClock() override;

    // Ticks the whole steps of the time since the last update.
    void update() override;

    bool isRunning() const override { return running; }
    // Stores the flag and re-bases the time on the engine clock now.
    void setRunning(bool on) override;
    // Re-bases the time on the engine clock now, the flag unchanged.
    void rebase();

    float getSpeed() const override;
    void setSpeed(float factor) override { time.speed = factor; }
    void halveSpeed() override;
    void doubleSpeed() override;
    // The speed factor as set.
    float getSpeedFactor() const { return time.speed; }

    // group 0..3, else std::out_of_range.
    void addClient(IClockClient* client, int group) override;
    void removeClient(IClockClient* client, int group) override;

    // The game time of the last update in seconds.
    float getStepSeconds() const { return float(time.elapsedMs) * 0.001f; }

    struct CTimeRecord {
        // Engine clock at the last update or re-base.
        std::uint32_t referenceMs = 0;
        // Game time of the last update.
        int elapsedMs = 0;
        float elapsedSeconds = 0.0f;
        // Stored, not read.
        float reserved = 30.0f;
        float speed = 1.0f;
        // Game time in total (re-based with the engine clock).
        int totalMs = 0;
        float totalSeconds = 0.0f;
    };
    const CTimeRecord& getTimeRecord() const { return time; }
    // Game time not yet ticked.
    int getAccumulatedMs() const { return accumulatedMs; }
    int getBaseStep() const { return baseStep; }
    float getBaseStepSeconds() const { return baseStepSeconds; }

private:
    // The speed in tenths, as the time record uses it.
    int speedTenths() const;
    // Adds the engine time since the last update at the speed.
    void updateTimeRecord();
    // One step for every client, group by group.
    void tickClients(int stepMs);
    // Drops the entries of clients that left during a walk.
    void compactGroups();

    CTimeRecord time;
    int accumulatedMs = 0;
    int baseStep;
    float baseStepSeconds;
    bool running = false;
    // Clients per group in joining order; a leave during a walk leaves a
    // null entry until the walk ends.
    std::array<std::vector<IClockClient*>, kGroups> groups;
    int walking = 0;
    bool leftDuringWalk = false;
};
