// Control of the manual sound backend (LVX_PLATFORM=null) for tests. Undriven, the device
// consumes sound as the installed time source moves (so with a manual clock, advancing the
// clock moves device and fill threads in lock-step); once a test advances it by frames it
// is driven and moves only when told, until ManualSoundFollowClock.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr uint32_t kManualSoundPeriodFrames = 441;  // one mixer period: 10 ms

// False: opening the device fails as if there were no sound card.
void ManualSoundSetAvailable(bool available);
// Mixes n frames of the mixing format (the device is driven from now on).
void ManualSoundAdvance(uint32_t frames);
void ManualSoundFollowClock();
// While recording, every mixed frame is kept (interleaved 16-bit stereo).
void ManualSoundRecord(bool on);
std::vector<int16_t> ManualSoundTakePlayed();
// Marks every buffer lost: Play and Lock fail with DSERR_BUFFERLOST until Restore.
void ManualSoundLoseBuffers();
