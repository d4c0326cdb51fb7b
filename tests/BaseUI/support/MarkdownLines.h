#pragma once

// A rendered markdown view read as a user reads it: line by line, top to
// bottom, the texts of the shapes on each line left to right.
#include "UGroup.h"
#include "UImage.h"
#include "UText.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ui_test {

struct MarkdownLines {
    // "" for an empty line, "[picture]" for a picture.
    std::vector<std::string> lines;
    // The text shapes in reading order.
    std::vector<UText*> texts;
};

inline MarkdownLines markdownLines(UGroup* view)
{
    std::vector<UShape*> shapes;
    for (int i = 0; i < view->getChildCount(); ++i)
        shapes.push_back(view->getChild(i));
    std::stable_sort(shapes.begin(), shapes.end(), [](UShape* a, UShape* b) {
        return a->getRect().top != b->getRect().top ? a->getRect().top < b->getRect().top
                                                    : a->getRect().left < b->getRect().left;
    });
    MarkdownLines shown;
    int top = -1;
    for (UShape* shape : shapes) {
        if (shape->getRect().top != top || shown.lines.empty()) {
            shown.lines.emplace_back();
            top = shape->getRect().top;
        }
        if (auto* text = dynamic_cast<UText*>(shape)) {
            shown.lines.back() += text->getText().str();
            shown.texts.push_back(text);
        } else if (dynamic_cast<UImage*>(shape)) {
            shown.lines.back() += "[picture]";
        }
    }
    return shown;
}

} // namespace ui_test
