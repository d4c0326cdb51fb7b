#include "UTabStrip.h"

namespace {

// Read and written on the UI thread only.
std::function<UTabStrip*()>& provider()
{
    static std::function<UTabStrip*()> installed;
    return installed;
}

} // namespace

UTabStrip* UTabStrip::current()
{
    return provider() ? provider()() : nullptr;
}

void UTabStrip::setProvider(std::function<UTabStrip*()> newProvider)
{
    provider() = std::move(newProvider);
}
