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
    if (!m_pieces.empty() && m_pieces.back().kind != Piece::Close)
        m_pieces.push_back({Piece::Close});
}
