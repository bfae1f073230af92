// Sprite sheets: a grid of equal frames shown one after the other, each for its own duration.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <cstdint>
#include <vector>

struct TImageAnimationParams {
  int32_t Columns = 1;
  int32_t Rows = 1;
  int32_t FrameCount = 1;
  std::vector<int32_t> Durations;  // milliseconds, one per frame
  int32_t RepeatCount = 0;         // 0 or less: endlessly
  float StartOffset = 0;           // milliseconds
};

extern const TImageAnimationParams DefaultImageAnimationParams;

// The largest number of frames a duration list is made for.
inline constexpr int32_t MaxAnimationFrames = 65536;

// Reads the ","-separated decimal integers of text into values (indices 0..highIndex; further
// pieces are only counted). Blanks and tabs before a piece are skipped. The number of pieces, or
// -(i + 1) at the first piece i that does not read.
int32_t ParseIntegerList(const WideString& text, std::vector<int32_t>& values, int32_t highIndex);
// Durations for the frame count (cut to columns x rows and to MaxAnimationFrames; frames past the
// grid never show): the listed values, the last one repeated; 100 each for an empty or bad list.
void ParseFrameDurations(const WideString& text, TImageAnimationParams& params);
bool SameAnimationParams(const TImageAnimationParams& a, const TImageAnimationParams& b);
// The rectangle of frame (column, row); columns and rows below 1 count as 1.
RECT GetAnimationFrameRect(int32_t width, int32_t height, int32_t columns, int32_t rows, int32_t column,
                           int32_t row);
