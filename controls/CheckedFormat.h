// Texts from a resource bundle that carry printf conversions ("(%dx%d)",
// "the file %s") are files' contents, so they are not trusted as formats: a
// text is formatted only when its conversions are exactly the ones the caller
// passes arguments for; otherwise it is shown as it stands.
#pragma once

#include "platform/CString.h"

// The conversion letters of format in order, one per conversion ("%d %d" for
// "(%dx%d)"; "%%" is no conversion). A conversion may have flags, a width and a
// precision written as digits; one with '*', a length modifier or any other
// letter makes the text unusable as a format and gives "?".
CString FormatConversions(const char* format);

// text formatted with the arguments when FormatConversions(text) equals
// expected ("%d %d", "%s", "" for none); else text unchanged.
CString FormatResourceText(const char* text, const char* expected, ...);
