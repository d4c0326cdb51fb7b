#pragma once

// The font aliases shipped with the program ("fonts/aliases.conf" of the
// resource archive): they map the Windows faces that texts name ("Microsoft
// YaHei") onto installed ones. Installed once per process, before the first
// font is looked up; fonts made earlier keep what they found.
class UFontAliases {
public:
    // Loads the aliases into the font configuration the first time; later
    // calls answer the first one's result. False when the file is missing or
    // was refused.
    static bool install();
};
