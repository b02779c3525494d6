#pragma once
// The history page's pictures: each stored analysis drawn small in its cell, three across and
// eight down, the selected one framed in red.

#include <QRect>

#include "display/draw/my_graphics_draw.h"

class History;

// Draws every picture whose cell meets `clip` (the page repaints on every scroll and
// selection, so the rest is skipped) into an area of width w and height h with margin unit u.
// The pictures' text is two thirds of the settings' font size.
void draw_history(History& history, QPainter& canvas, int w, int h, int u,
                  const ViewDrawSettings& settings, const QRect& clip);
