/*
 * Records a path as an ordered list of pieces without computing any curve points; the order of
 * calls decides which ends get joined.
 */
#include "UPath.h"

void UPath::addLine(double x1, double y1, double x2, double y2)
{
    m_pieces.push_back({Piece::Line, x1, y1, x2, y2, 0, 0});
}

void UPath::addArc(double x, double y, double width, double height, double startDegrees, double sweepDegrees)
{
    m_pieces.push_back({Piece::Arc, x, y, width, height, startDegrees, sweepDegrees});
}

void UPath::closeFigure()
{
    // Nothing is added to an empty path or straight after another Close, so repeated calls leave
    // one.
    if (!m_pieces.empty() && m_pieces.back().kind != Piece::Close)
        m_pieces.push_back({Piece::Close});
}

void UPath::addRoundedRect(double x, double y, double w, double h, double rx, double ry)
{
    // With x = y = 0 and rx = ry = 4, this runs from (0, 4) to (4, 0), where the top side starts.
    addArc(x, y, 2 * rx, 2 * ry, 180, 90);
    addLine(x + rx, y, x + w - rx, y);
    addArc(x + w - 2 * rx, y, 2 * rx, 2 * ry, 270, 90);
    addLine(x + w, y + ry, x + w, y + h - ry);
    addArc(x + w - 2 * rx, y + h - 2 * ry, 2 * rx, 2 * ry, 0, 90);
    addLine(x + w - rx, y + h, x + rx, y + h);
    addArc(x, y + h - 2 * ry, 2 * rx, 2 * ry, 90, 90);
    addLine(x, y + ry, x, y + h - ry);
}
