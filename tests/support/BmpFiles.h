// Test pictures written byte by byte as Windows bitmap files, so the loader is
// checked against the file format itself rather than against Qt's writer.
#pragma once

#include "CString.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

enum class BmpLayout { Rgb24BottomUp, Rgb32TopDown, Rle8BottomUp };

// Quadrants: top-left red, top-right green, bottom-left blue, bottom-right yellow.
inline const QColor kQuadrantColors[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255),
                                          QColor(255, 255, 0)};
int QuadrantAt(int x, int y, int width, int height);

Bytes MakeQuadrantBmp(int width, int height, BmpLayout layout);
// A bottom-up 24-bit bitmap of one colour.
Bytes MakeSolidBmp(int width, int height, const QColor& color);
// Just the two headers, declaring whatever the caller asks.
Bytes MakeBmpHeader(std::int32_t width, std::int32_t height, std::uint16_t bitCount, std::uint32_t compression);

void WriteFile(const QString& path, const Bytes& bytes);
CString Wide(const QString& path);
