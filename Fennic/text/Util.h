#pragma once

// The foundation's module of text, file, system and command-line functions over
// UString. Each topic has its own header; this one brings them all.
#include "UtilCommandLine.h"
#include "UtilFile.h"
#include "UtilSystem.h"
#include "UtilText.h"
