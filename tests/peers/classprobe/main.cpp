// Prints one line per registered class: its name, its base name ("-" for
// none) and whether it has a factory. The program refers to no class of the
// units it links, so a class shows only when its registration was linked in.
#include "UClass.h"

#include <cstdio>

int main()
{
    for (const UString& name : UClass::getClassNames()) {
        const UClass* record = UClass::forName(name);
        if (!record)
            continue;
        const UString& base = record->getBaseName();
        std::printf("%s %s %s\n", name.c_str(), base.isEmpty() ? "-" : base.c_str(),
                    record->getFactory() ? "factory" : "none");
    }
    return 0;
}
