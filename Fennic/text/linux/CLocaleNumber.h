#pragma once

// The runtime library's atof as it reads in the "C" locale, whatever locale the
// process runs in: the toolkit switches the process to the user's locale, where
// the decimal mark may be ',', yet number texts in settings, properties and
// documents always use '.'.
double cLocaleAtof(const char* text);
