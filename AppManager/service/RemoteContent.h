#pragma once

#include "UString.h"

// Texts of the service's answers are outside input. An address taken from them
// is used only when it is an http or https address, and a Markdown picture in
// them may not name a file of this machine: the views show pictures by name,
// and a name is read from the theme or the disk.
namespace RemoteContent {

// The address when it is an http or https address, else an empty text.
UString webAddressOnly(const UString& address);

// The Markdown text without the pictures ("![text](address)") whose address is
// not an http or https address; everything else stays as it is.
UString withWebPicturesOnly(const UString& markdown);

} // namespace RemoteContent
