#pragma once

#include "UGeometry.h"

#include <vector>

// A figure of lines and elliptic arcs for the painter to fill or outline (the
// rounded rectangles of the toolkit). Consecutive pieces of one figure are
// joined by a straight line, as a path of GDI+ joins them. Angles are in
// degrees, clockwise from the x axis (y grows downwards).
class UPath {
public:
    struct Piece {
        enum Kind { Line, Arc, Close };
        Kind kind = Line;
        // Line: from (a, b) to (c, d). Arc: the ellipse's box (a, b, c wide,
        // d high), start angle and sweep.
        double a = 0, b = 0, c = 0, d = 0;
        double start = 0, sweep = 0;
    };

    void addLine(double x1, double y1, double x2, double y2);
    void addArc(double x, double y, double width, double height, double startDegrees, double sweepDegrees);
    // Closes the current figure; the next piece starts a new one.
    void closeFigure();
    // A rectangle (x, y, width, height) whose corners are quarter arcs of
    // 2rx x 2ry boxes, from the top-left corner clockwise; the last side is
    // left open, as a filled or outlined figure needs no closing line.
    void addRoundedRect(double x, double y, double width, double height, double rx, double ry);
    bool isEmpty() const { return m_pieces.empty(); }
    const std::vector<Piece>& pieces() const { return m_pieces; }

private:
    std::vector<Piece> m_pieces;
};
