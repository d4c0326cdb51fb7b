#include "BaseUIImpl.h"

// In-window boxes, platform message boxes and the file dialogs. Until they are
// built, a box shows nothing and never answers, and a dialog chooses nothing.

void BaseUIImpl::showInfoBox(const UString&, const UString&, const std::vector<UString>&, BoxCallback, bool, UWnd*)
{
}

void BaseUIImpl::showBox(const UString&, int, BoxCallback, UWnd*)
{
}

UString BaseUIImpl::openFileDialog(const UString&, const UString&)
{
    return UString();
}

UString BaseUIImpl::saveFileDialog(const UString&, const UString&)
{
    return UString();
}

UString BaseUIImpl::browseFolderDialog()
{
    return UString();
}
